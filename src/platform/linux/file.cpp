#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "base/text.h"
#include "base/units.h"
#include "platform/linux/system_call.h"

namespace platform {
namespace {

using base::IoError;

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;
constexpr std::size_t kCopyPiece = 128 * base::kKiB;

int open_flags(File::Mode mode) {
  switch (mode) {
    // The access time is the programs' to move, and what we stage or compare may be their file.
    case File::Mode::Read: return O_RDONLY | O_NOATIME;
    case File::Mode::Write: return O_RDWR | O_CREAT | O_NOFOLLOW;
    case File::Mode::Truncate: return O_RDWR | O_CREAT | O_NOFOLLOW | O_TRUNC;
  }
  std::unreachable();
}

Result<void> flush_folder_of(const Path& path) {
  return TRY(File::open(path.has_parent_path() ? path.parent_path() : ".")).flush();
}

/// Copies inside the kernel, which may share the blocks, and tells how far that got.
std::uint64_t copy_in_kernel(const File& from, const File& to) {
  constexpr std::size_t kMostPerCall = 1024 * base::kMiB;
  off_t read = 0;
  off_t written = 0;
  while (::copy_file_range(from.handle(), &read, to.handle(), &written, kMostPerCall, 0) > 0) {
  }
  return written;
}

}  // namespace

Result<File> File::open(const Path& path, Mode mode) {
  const auto open_with = [&](int flags) {
    return system_call([&] { return ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFile); });
  };
  const int flags = open_flags(mode);
  auto opened = open_with(flags);
  // Only its owner may leave a file's access time as it is. Another user's file is read as any
  // program reads it.
  if ((flags & O_NOATIME) != 0 && !opened &&
      opened.error().code() == std::errc::operation_not_permitted) {
    opened = open_with(flags & ~O_NOATIME);
  }
  return File(TRY(opened));
}

File::~File() {
  if (handle_ != kClosed) ::close(handle_);
}

Result<std::uint64_t> File::size() const {
  struct stat status{};
  TRY(checked(::fstat(handle_, &status)));
  return status.st_size;
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto rest = buffer.subspan(filled);
    const auto at = static_cast<off_t>(offset + filled);
    const auto count =
        TRY(system_call([&] { return ::pread(handle_, rest.data(), rest.size(), at); }));
    if (count == 0) break;
    filled += count;
  }
  return filled;
}

Result<void> File::write_at(std::uint64_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    const auto at = static_cast<off_t>(offset);
    const auto count =
        TRY(system_call([&] { return ::pwrite(handle_, bytes.data(), bytes.size(), at); }));
    if (count == 0) return base::io_error(IoError::Kind::WriteZero, "failed to write whole buffer");
    bytes.remove_prefix(count);
    offset += count;
  }
  return {};
}

Result<void> File::flush() const { return checked(::fsync(handle_)); }

Result<void> File::try_lock() const { return checked(::flock(handle_, LOCK_EX | LOCK_NB)); }

Result<std::string> read_file(const Path& path) {
  const auto file = TRY(File::open(path));
  // One byte more than the size, so that the first read usually meets the end. Files that the
  // kernel makes up report no size at all.
  std::string bytes(TRY(file.size()) + 1, '\0');
  std::size_t filled = 0;
  while ((filled += TRY(file.read_at(filled, std::span(bytes).subspan(filled)))) == bytes.size()) {
    bytes.resize(bytes.size() + kCopyPiece);
  }
  bytes.resize(filled);
  return bytes;
}

Result<std::string> read_text_file(const Path& path) {
  auto text = read_file(path);
  if (text && !base::is_utf8(*text)) {
    return base::io_error(IoError::Kind::InvalidData, "stream did not contain valid UTF-8");
  }
  return text;
}

Result<File> copy_file(const Path& from, const Path& to) {
  const auto source = TRY(File::open(from));
  auto copy = TRY(File::open(to, File::Mode::Truncate));

  // The kernel does not copy between all file systems. Whatever stopped it, plain reads and
  // writes either finish the work or meet the error again.
  auto offset = copy_in_kernel(source, copy);
  const auto piece = std::make_unique_for_overwrite<char[]>(kCopyPiece);
  while (const auto count = TRY(source.read_at(offset, {piece.get(), kCopyPiece}))) {
    TRY(copy.write_at(offset, {piece.get(), count}));
    offset += count;
  }
  return copy;
}

Result<void> rename_path(const Path& from, const Path& to) {
  return checked(::rename(from.c_str(), to.c_str()));
}

Result<void> rename_durably(const Path& from, const Path& to) {
  TRY(rename_path(from, to));
  return flush_folder_of(to);
}

Result<void> write_durably(const Path& path, std::string_view bytes) {
  const Path temporary = Path(path) += ".tmp";
  std::ignore = remove_file(temporary);  // A leftover would keep its own access rights.
  const auto file = TRY(File::open(temporary, File::Mode::Truncate));
  base::ScopeExit discard([&] { std::ignore = remove_file(temporary); });
  TRY(file.write_at(0, bytes));
  TRY(file.flush());
  TRY(rename_durably(temporary, path));
  discard.dismiss();
  return {};
}

Result<void> create_private_folders(const Path& path) {
  if (is_folder(path)) return {};
  if (path.has_parent_path() && path.has_relative_path()) {
    TRY(create_private_folders(path.parent_path()));
  }
  auto created = checked(::mkdir(path.c_str(), kPrivateFolder));
  if (!created && is_folder(path)) return {};  // Somebody else was quicker.
  return created;
}

Result<std::vector<Path>> list_folder(const Path& path) {
  std::vector<Path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path, error); !error && entry != end(entry);
       entry.increment(error)) {
    entries.push_back(entry->path());
  }
  if (error) return std::unexpected(IoError(error));
  return entries;
}

bool path_exists(const Path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

bool is_file(const Path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

bool is_folder(const Path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

Result<void> remove_file(const Path& path) { return checked(::unlink(path.c_str())); }

Result<void> remove_empty_folder(const Path& path) { return checked(::rmdir(path.c_str())); }

Result<void> remove_tree(const Path& path) {
  std::error_code error;
  const auto removed = std::filesystem::remove_all(path, error);
  if (error) return std::unexpected(IoError(error));
  if (removed == 0) return system_error(ENOENT);
  return {};
}

}  // namespace platform
