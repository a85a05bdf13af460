#include "platform/linux/placeholders/backing.h"

#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "base/units.h"

namespace platform::placeholders {
namespace {

constexpr const char* kRecordAttribute = "user.vantorell";
/// What a replacement is called, in the root, just before it takes its place.
constexpr const char* kSwapName = ".vantorell-swap.7c1e52d9";
/// With its file's other attributes, a record has to fit into one block of the file system.
constexpr std::size_t kLongestRecord = 3 * base::kKiB;
constexpr std::size_t kScanBytes = 64 * base::kKiB;
constexpr int kSafely = O_NOFOLLOW | O_CLOEXEC;
/// How long writing a record may take, and how often it is tried, for its stamp to hold.
constexpr std::chrono::milliseconds kStampMargin{1};
constexpr int kStampAttempts = 3;

/// Gives the owner every permission on a file or folder until the end of the scope.
class FullAccess {
 public:
  FullAccess(int folder, const char* name)
      : item_(*name == '\0' ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0)
                            : ::openat(folder, name, O_PATH | kSafely)) {
    struct stat status{};
    if (::fstat(item_.handle(), &status) == -1 || (status.st_mode & S_IRWXU) == S_IRWXU) return;
    if (::chmod(proc_path(item_).c_str(), status.st_mode | S_IRWXU) == 0) before_ = status.st_mode;
  }

  ~FullAccess() {
    if (before_) ::chmod(proc_path(item_).c_str(), *before_);
  }

 private:
  File item_;
  std::optional<mode_t> before_;
};

auto insist(int folder, const char* name, const auto& call) {
  if (auto result = call(); !failed_with(result, EACCES)) return result;
  const FullAccess access(folder, name);
  return call();
}

/// Puts the folder's time back at the end of the scope: to programs, a swap changes nothing.
auto keep_time(const Folder& folder) {
  struct stat before{};
  before.st_mtim.tv_nsec = UTIME_OMIT;
  ::fstat(folder.file().handle(), &before);
  return base::ScopeExit([&folder, time = before.st_mtim] {
    const std::array<timespec, 2> times{{{.tv_nsec = UTIME_OMIT}, time}};
    ::utimensat(folder.file().handle(), ".", times.data(), 0);
  });
}

SysResult<struct statx> status_of(int folder, const char* name) {
  struct statx status{};
  TRY(succeeded(::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH,
                        STATX_BASIC_STATS | STATX_BTIME, &status)));
  return status;
}

timespec timespec_of(const statx_timestamp& time) { return {time.tv_sec, time.tv_nsec}; }

timespec latest(const timespec& a, const timespec& b) { return is_later(b, a) ? b : a; }

timespec after(timespec time, std::chrono::nanoseconds span) {
  const auto nanoseconds = time.tv_nsec + span.count();
  time.tv_sec += static_cast<time_t>(nanoseconds / std::nano::den);
  time.tv_nsec = static_cast<long>(nanoseconds % std::nano::den);
  return time;
}

/// A folder's real change time moves with every swap that passes through it. What programs do to
/// its items moves its modification time, which no swap does.
Entry plain_entry(const struct statx& status) {
  // The time of birth tells an inode from an earlier one that had its number.
  const auto inode =
      fingerprint({status.stx_ino, static_cast<std::uint64_t>(status.stx_btime.tv_sec),
                   status.stx_btime.tv_nsec});
  return {.type = static_cast<mode_t>(status.stx_mode & S_IFMT),
          .permissions = static_cast<mode_t>(status.stx_mode & ALLPERMS),
          .owner = status.stx_uid,
          .group = status.stx_gid,
          .size = status.stx_size,
          .modified = timespec_of(status.stx_mtime),
          .accessed = timespec_of(status.stx_atime),
          .changed = timespec_of(S_ISDIR(status.stx_mode) ? status.stx_mtime : status.stx_ctime),
          .touched = timespec_of(status.stx_ctime),
          .number = inode,
          .inode = inode};
}

Entry entry_of_link(Entry link, std::string_view target) {
  auto record = decode(target);
  if (!record) return link;
  link.type = S_IFREG;
  link.permissions = record->permissions & ALLPERMS;
  link.size = record->size;
  link.modified = record->modified;
  link.accessed = record->accessed;
  link.changed = record->changed;
  link.number = record->number != 0
                    ? record->number
                    : fingerprint({link.inode, std::hash<std::string_view>()(target)});
  link.has_data = false;
  link.placeholder = std::move(record->placeholder);
  return link;
}

/// Whether a program has changed the file since our own last act on it. It may have put size and
/// time back, but not the real change time, which every act of ours leaves in the stamp.
bool is_edited(const Entry& item, const Record& record) {
  if (item.size != record.size || !same_time(item.modified, record.modified)) return true;
  return item.is_file() && record.is_stamped() && is_later(item.touched, record.stamp);
}

Entry entry_with_record(Entry item, std::optional<Record> record) {
  if (!record || record->inode != item.inode) return item;
  const bool edited = is_edited(item, *record);
  item.placeholder = std::move(record->placeholder);
  item.accessed = record->accessed;
  // Each of our records keeps the change time that was shown before it. What a program has done
  // since has moved the real times: a file's change time, or else a folder's modification time.
  if (!edited) {
    item.changed = record->changed;
  } else if (item.is_folder()) {
    item.changed = latest(record->changed, item.modified);
  }
  if (item.is_file() && edited) item.placeholder->in_sync = false;
  if (record->number != 0) item.number = record->number;
  return item;
}

SysResult<std::string> record_of(const Entry& entry, const timespec& stamp = {}) {
  auto bytes = encode({.placeholder = *entry.placeholder,
                       .permissions = entry.permissions,
                       .size = entry.size,
                       .modified = entry.modified,
                       .accessed = entry.accessed,
                       .changed = entry.changed,
                       .stamp = stamp,
                       .number = entry.number == entry.inode && entry.has_data ? 0 : entry.number,
                       .inode = entry.has_data ? entry.inode : 0});
  if (bytes.size() > kLongestRecord) return failure(E2BIG);
  return bytes;
}

/// Gives an unnamed file the times, record and permissions of `entry`, which it then stands for.
/// Taking its place moves its change time, so the record has no stamp until it is there.
SysResult<Entry> dress(const File& data, Entry entry) {
  TRY(set_times(data, {entry.accessed, entry.modified}));
  const auto actual = plain_entry(TRY(status_of(data.handle(), "")));
  entry.modified = actual.modified;  // The file system may have rounded it.
  entry.inode = actual.inode;
  entry.has_data = true;
  const auto record = TRY(record_of(entry));
  TRY(succeeded(::fsetxattr(data.handle(), kRecordAttribute, record.data(), record.size(), 0)));
  TRY(succeeded(::fchmod(data.handle(), entry.permissions)));
  return entry;
}

}  // namespace

std::string proc_path(const File& file) { return fmt::format("/proc/self/fd/{}", file.handle()); }

SysResult<void> set_times(const File& file, const Times& times) {
  const auto wanted = times.as_array();
  return succeeded(::futimens(file.handle(), wanted.data()));
}

timespec now() {
  timespec time{};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

SysResult<void> write_all(const File& file, std::uint64_t offset, std::string_view bytes) {
  const auto written = file.write_at(offset, bytes);
  if (written) return {};
  const auto code = written.error().code();
  return failure(code ? code.value() : EIO);
}

auto Slot::in_folder(const auto& call) const { return insist(at(), "", call); }

auto Slot::on_item(const auto& call) const {
  return in_folder([&] { return insist(at(), name_.c_str(), call); });
}

SysResult<Folder> Folder::open_root(const Path& path) {
  return Folder(TRY(returned(::open(path.c_str(), O_PATH | O_DIRECTORY | kSafely))));
}

SysResult<Folder> Folder::folder(std::string_view path) const {
  Folder reached = *this;
  while (!path.empty()) {
    const Slot next(reached, pop_name(path));
    reached = Folder(TRY(next.in_folder([&] {
      return returned(::openat(next.at(), next.name_.c_str(), O_PATH | O_DIRECTORY | kSafely));
    })));
  }
  return reached;
}

SysResult<Slot> Folder::slot(std::string_view path) const {
  if (name_of(path) == kSwapName) return failure(ENOENT);
  return Slot(TRY(folder(parent_of(path))), path.empty() ? "." : name_of(path));
}

SysResult<ino_t> Folder::id() const { return TRY(status_of(file_->handle(), "")).stx_ino; }

SysResult<std::vector<ListedName>> Folder::list(off_t offset, std::size_t bytes) const {
  const auto listing = TRY(Slot(*this, ".").open(O_RDONLY));
  TRY(returned(::lseek(listing.handle(), offset, SEEK_SET)));
  const auto buffer = std::make_unique_for_overwrite<char[]>(bytes + sizeof(dirent64));
  std::vector<ListedName> names;
  while (names.empty()) {
    const auto filled = TRY(returned(::getdents64(listing.handle(), buffer.get(), bytes)));
    if (filled == 0) break;
    for (ssize_t at = 0; at < filled;) {
      const auto* found = reinterpret_cast<const dirent64*>(&buffer[at]);
      const std::string_view name = found->d_name;
      if (name != kSwapName) names.push_back({std::string(name), found->d_off});
      at += found->d_reclen;
    }
  }
  return names;
}

SysResult<std::vector<std::string>> Folder::names() const {
  std::vector<std::string> names;
  for (off_t offset = 0;;) {
    auto batch = TRY(list(offset, kScanBytes));
    if (batch.empty()) return names;
    offset = batch.back().next;
    for (auto& listed : batch) {
      if (!listed.is_dots()) names.push_back(std::move(listed.name));
    }
  }
}

SysResult<bool> Folder::is_empty() const {
  return std::ranges::all_of(TRY(list(0, 2 * sizeof(dirent64))), &ListedName::is_dots);
}

SysResult<File> Folder::create_unnamed_file() const {
  const int at = file_->handle();
  return File(TRY(insist(at, "", [&] {
    return returned(::openat(at, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
  })));
}

void Folder::remove_leftover() const { std::ignore = Slot(*this, kSwapName).remove({}); }

Result<void> Folder::check_suitable() const {
  const auto unsuitable = [](std::string_view what, const base::IoError& cause) {
    return base::io_error(cause.kind(), "the folder cannot hold placeholders: no {} ({})", what,
                          cause);
  };
  const auto probe = create_unnamed_file();
  if (!probe) return unsuitable("unnamed temporary files", probe.error());
  const auto dressed = dress(*probe, {.placeholder = Placeholder()});
  if (!dressed) return unsuitable("extended attributes", dressed.error());
  return {};
}

SysResult<Entry> Slot::read() const {
  auto entry = plain_entry(TRY(in_folder([&] { return status_of(at(), name_.c_str()); })));
  if (entry.type == S_IFLNK) return entry_of_link(entry, TRY(read_link()));
  if (entry.is_file() || entry.is_folder()) return entry_with_record(entry, read_record());
  return entry;
}

SysResult<File> Slot::open(int access) const {
  // Whatever has been put there, opening it must not wait. Reading leaves the access time, which
  // only a program sets: another user's item does not allow that, and is read as it is.
  const auto open_with = [&](int flags) {
    return on_item([&] { return returned(::openat(at(), name_.c_str(), flags)); });
  };
  const int flags = access | O_NONBLOCK | kSafely;
  auto opened = open_with(flags | O_NOATIME);
  if (failed_with(opened, EPERM)) opened = open_with(flags);
  return File(TRY(opened));
}

SysResult<void> Slot::create_file(mode_t permissions) const {
  const File file(TRY(in_folder([&] {
    return returned(::openat(at(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | kSafely, 0));
  })));
  return succeeded(::fchmod(file.handle(), permissions));  // Our own umask has no say.
}

SysResult<void> Slot::create_folder(mode_t permissions) const {
  TRY(in_folder([&] { return succeeded(::mkdirat(at(), name_.c_str(), S_IRWXU)); }));
  return set_permissions(permissions);
}

SysResult<void> Slot::create_link(const Entry& entry) const {
  const auto target = TRY(record_of(entry));
  return in_folder([&] { return succeeded(::symlinkat(target.c_str(), at(), name_.c_str())); });
}

SysResult<void> Slot::swap_in(const Folder& root, const auto& create) const {
  const auto root_time = keep_time(root);
  const auto folder_time = keep_time(folder_);
  const Slot spare(root, kSwapName);
  TRY(create(spare));
  auto moved = spare.move_to(*this, 0);
  if (!moved) root.remove_leftover();
  return moved;
}

SysResult<void> Slot::replace_with_link(const Folder& root, const Entry& entry) const {
  return swap_in(root, [&](const Slot& spare) { return spare.create_link(entry); });
}

SysResult<void> Slot::replace_with_file(const Folder& root, const Entry& entry,
                                        const File& data) const {
  const auto dressed = TRY(dress(data, entry));
  const auto source = placeholders::proc_path(data);
  TRY(swap_in(root, [&](const Slot& spare) {
    return spare.in_folder([&] {
      return succeeded(
          ::linkat(AT_FDCWD, source.c_str(), spare.at(), kSwapName, AT_SYMLINK_FOLLOW));
    });
  }));
  return write_record(dressed);
}

SysResult<void> Slot::write_record(const Entry& entry) const {
  const auto path = proc_path();
  if (!entry.placeholder) {
    auto removed =
        on_item([&] { return succeeded(::lremovexattr(path.c_str(), kRecordAttribute)); });
    return failed_with(removed, ENODATA) ? SysResult<void>() : removed;
  }
  const auto write = [&](const timespec& stamp) -> SysResult<void> {
    const auto record = TRY(record_of(entry, stamp));
    return on_item([&] {
      return succeeded(
          ::lsetxattr(path.c_str(), kRecordAttribute, record.data(), record.size(), 0));
    });
  };
  if (!entry.is_file() || !entry.has_data) return write({});

  // Writing the record moves the change time too, to a moment that the stamp must not precede. It
  // is a little later than that, lest it miss the mark; a program that puts size and time back
  // within that little while goes unseen.
  auto stamp = after(now(), kStampMargin);
  for (int attempt = 0; attempt < kStampAttempts; ++attempt) {
    TRY(write(stamp));
    const auto changed =
        timespec_of(TRY(in_folder([&] { return status_of(at(), name_.c_str()); })).stx_ctime);
    if (!is_later(changed, stamp)) return {};
    stamp = after(latest(changed, now()), kStampMargin);
  }
  // Only size and time can tell an edit of a file whose record is written so slowly.
  return write({});
}

SysResult<void> Slot::set_permissions(mode_t permissions) const {
  return in_folder(
      [&] { return succeeded(::fchmodat(at(), name_.c_str(), permissions, AT_SYMLINK_NOFOLLOW)); });
}

SysResult<void> Slot::set_times(const Times& times) const {
  const auto wanted = times.as_array();
  return in_folder([&] {
    return succeeded(::utimensat(at(), name_.c_str(), wanted.data(), AT_SYMLINK_NOFOLLOW));
  });
}

SysResult<void> Slot::remove(const Entry& entry) const {
  const int flags = entry.is_folder() ? AT_REMOVEDIR : 0;
  return in_folder([&] { return succeeded(::unlinkat(at(), name_.c_str(), flags)); });
}

SysResult<void> Slot::move_to(const Slot& target, unsigned flags) const {
  return on_item([&] {
    return target.in_folder([&] {
      return succeeded(::renameat2(at(), name_.c_str(), target.at(), target.name_.c_str(), flags));
    });
  });
}

std::string Slot::proc_path() const { return join(placeholders::proc_path(folder_.file()), name_); }

SysResult<std::string> Slot::read_link() const {
  std::array<char, PATH_MAX> target;
  const auto size = TRY(in_folder(
      [&] { return returned(::readlinkat(at(), name_.c_str(), target.data(), target.size())); }));
  return std::string(target.data(), size);
}

std::optional<Record> Slot::read_record() const {
  const auto path = proc_path();
  std::array<char, kLongestRecord> bytes;
  const auto size = on_item([&] {
    return returned(::lgetxattr(path.c_str(), kRecordAttribute, bytes.data(), bytes.size()));
  });
  if (!size) return std::nullopt;
  return decode(std::string_view(bytes.data(), *size));
}

}  // namespace platform::placeholders
