#include "platform/linux/placeholders/requests.h"

#include <cstdio>
#include <span>

#include <fcntl.h>
#include <sys/statvfs.h>

#include "base/units.h"

namespace platform::placeholders {
namespace {

/// Every change is made known to the kernel, so it may believe what it was told for long.
constexpr double kCacheSeconds = 24 * 60 * 60;
constexpr blksize_t kBestTransfer = 128 * base::kKiB;
constexpr std::uint64_t kStatBlock = 512;

using Step = std::move_only_function<void(SysResult<void>)>;

FileSystem& fs(fuse_req_t request) { return *static_cast<FileSystem*>(fuse_req_userdata(request)); }

struct stat stat_of(const Found& found) {
  const Entry& entry = found.entry;
  struct stat status{};
  status.st_ino = entry.number;
  status.st_mode = entry.type | entry.permissions;
  status.st_nlink = found.has_name ? 1 : 0;
  status.st_uid = entry.owner;
  status.st_gid = entry.group;
  status.st_size = static_cast<off_t>(entry.size);
  status.st_blksize = kBestTransfer;
  // An archiver takes a file without a single block for one big hole, and stores zeros.
  const auto stored = entry.has_data ? entry.size : std::min(entry.size, kStatBlock);
  status.st_blocks = static_cast<blkcnt_t>((stored + kStatBlock - 1) / kStatBlock);
  status.st_atim = entry.accessed;
  status.st_mtim = entry.modified;
  status.st_ctim = entry.changed;
  return status;
}

fuse_entry_param entry_of(const Found& found) {
  return {.ino = found.id,
          .attr = stat_of(found),
          .attr_timeout = kCacheSeconds,
          .entry_timeout = kCacheSeconds};
}

void reply(fuse_req_t request, SysResult<void> outcome) {
  fuse_reply_err(request, outcome ? 0 : outcome.error().number);
}

/// Replies with the error of `result`, if it has one.
template <class T>
bool refused(fuse_req_t request, const SysResult<T>& result) {
  if (!result) fuse_reply_err(request, result.error().number);
  return !result;
}

void reply_entry(fuse_req_t request, const SysResult<Found>& found) {
  if (refused(request, found)) return;
  const auto entry = entry_of(*found);
  fuse_reply_entry(request, &entry);
}

Access access_of(const fuse_file_info& info) {
  const bool writes = (info.flags & O_ACCMODE) != O_RDONLY || (info.flags & O_TRUNC) != 0;
  return writes ? Access::Write : Access::Read;
}

fuse_file_info handle_of(Access access, Cache cache) {
  fuse_file_info handle{};
  handle.fh = std::to_underlying(access);
  handle.keep_cache = cache == Cache::Keep;
  // Nothing is left to do at a close, and a process that dies must not wait for an answer.
  handle.noflush = true;
  return handle;
}

/// Puts the request aside until the open file has its data or the program is interrupted.
void await_data(fuse_req_t request, NodeId id, Step next) {
  fuse_req_interrupt_func(
      request, [](fuse_req_t waiting, void*) { fs(waiting).downloads.abandon(waiting); }, nullptr);
  fs(request).files.await_data(id, {request, std::move(next)},
                               [request] { return fuse_req_interrupted(request) != 0; });
}

void on_init(void*, fuse_conn_info* connection) {
  // A read that runs in the background cannot be interrupted, and a few stalled ones would use up
  // the places for such requests. Clearing set-id bits is left to the kernel.
  connection->want &= ~(FUSE_CAP_ASYNC_READ | FUSE_CAP_ASYNC_DIO | FUSE_CAP_HANDLE_KILLPRIV |
                        FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_SPLICE_READ);
  connection->want |= connection->capable & FUSE_CAP_SPLICE_WRITE;
  // This caps reads too. A larger one would not fit in a pipe, and be copied through the heap.
  connection->max_write = 512 * base::kKiB;
}

void on_lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  reply_entry(request, fs(request).tree.look_up(parent, name));
}

void on_forget(fuse_req_t request, fuse_ino_t id, std::uint64_t lookups) {
  fs(request).tree.forget(id, lookups);
  fuse_reply_none(request);
}

void on_getattr(fuse_req_t request, fuse_ino_t id, fuse_file_info*) {
  const auto found = fs(request).tree.describe(id);
  if (refused(request, found)) return;
  const auto status = stat_of(*found);
  fuse_reply_attr(request, &status, kCacheSeconds);
}

SysResult<Attributes> attributes_of(FileSystem& system, NodeId id, const struct stat& wanted,
                                    int fields) {
  if ((fields & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
    const auto entry = TRY(system.tree.describe(id)).entry;
    if (((fields & FUSE_SET_ATTR_UID) != 0 && wanted.st_uid != entry.owner) ||
        ((fields & FUSE_SET_ATTR_GID) != 0 && wanted.st_gid != entry.group)) {
      return failure(EPERM);
    }
  }
  Attributes attributes;
  if ((fields & FUSE_SET_ATTR_MODE) != 0) attributes.permissions = wanted.st_mode & ALLPERMS;
  // The kernel fills in the time also where the program asked for "now".
  if ((fields & FUSE_SET_ATTR_ATIME) != 0) attributes.accessed = wanted.st_atim;
  if ((fields & FUSE_SET_ATTR_MTIME) != 0) attributes.modified = wanted.st_mtim;
  if (attributes.permissions || attributes.accessed || attributes.modified) {
    attributes.changed = now();
  }
  return attributes;
}

/// Truncates a file that need not be open, then goes on with `next`.
void truncate(fuse_req_t request, NodeId id, std::uint64_t size, Step next) {
  OpenFiles& files = fs(request).files;
  if (refused(request, files.open(id, Access::Write))) return;
  Step finish = [&files, id, size, next = std::move(next)](SysResult<void> outcome) mutable {
    if (outcome) outcome = files.truncate(id, size);
    files.close(id, Access::Write);
    next(outcome);
  };
  size == 0 ? finish({}) : await_data(request, id, std::move(finish));
}

void on_setattr(fuse_req_t request, fuse_ino_t id, struct stat* wanted, int fields,
                fuse_file_info*) {
  const auto attributes = attributes_of(fs(request), id, *wanted, fields);
  if (refused(request, attributes)) return;
  Step finish = [request, id, change = *attributes](SysResult<void> outcome) {
    if (outcome && change.changed) {
      outcome = fs(request).files.set_attributes(id, change);
    }
    if (!refused(request, outcome)) on_getattr(request, id, nullptr);
  };
  if ((fields & FUSE_SET_ATTR_SIZE) == 0) return finish({});
  truncate(request, id, wanted->st_size, std::move(finish));
}

void on_mknod(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
  reply_entry(request,
              S_ISREG(mode) ? fs(request).tree.create(parent, name, mode) : failure(EPERM));
}

void on_mkdir(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode) {
  reply_entry(request, fs(request).tree.create(parent, name, S_IFDIR | mode));
}

template <mode_t Type>
void on_remove(fuse_req_t request, fuse_ino_t parent, const char* name) {
  fs(request).change_queue.post([request, item = Name{parent, name}] {
    reply(request, fs(request).changes.remove(item, Type));
  });
}

void on_rename(fuse_req_t request, fuse_ino_t parent, const char* name, fuse_ino_t new_parent,
               const char* new_name, unsigned flags) {
  if ((flags & ~RENAME_NOREPLACE) != 0) return reply(request, failure(EINVAL));
  fs(request).change_queue.post([request, from = Name{parent, name},
                                 to = Name{new_parent, new_name},
                                 on_clash = flags == 0 ? OnClash::Replace : OnClash::Fail] {
    reply(request, fs(request).changes.rename(from, to, on_clash));
  });
}

void on_open(fuse_req_t request, fuse_ino_t id, fuse_file_info* info) {
  OpenFiles& files = fs(request).files;
  const auto access = access_of(*info);
  const auto cache = files.open(id, access);
  if (refused(request, cache)) return;

  Step finish = [request, &files, id, access, cache = *cache](SysResult<void> outcome) {
    if (!outcome) files.close(id, access);
    const auto handle = handle_of(access, cache);
    if (!refused(request, outcome)) fuse_reply_open(request, &handle);
  };
  if ((info->flags & O_TRUNC) != 0) return finish(files.truncate(id, 0));
  // A write holds the kernel's lock on the file. While it waited for a download, a delete of the
  // file would queue up behind it with the lock on the whole folder. So a writer waits here, unless
  // it asks not to, as programs do that only mean to set the time or the size.
  if (access == Access::Read || (info->flags & O_NONBLOCK) != 0) return finish({});
  await_data(request, id, std::move(finish));
}

void on_create(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode,
               fuse_file_info* info) {
  const auto found = fs(request).tree.create(parent, name, mode);
  if (refused(request, found)) return;
  const auto access = access_of(*info);
  const auto cache = fs(request).files.open(found->id, access);
  if (!cache) fs(request).tree.forget(found->id, 1);
  if (refused(request, cache)) return;
  const auto entry = entry_of(*found);
  const auto handle = handle_of(access, *cache);
  fuse_reply_create(request, &entry, &handle);
}

void on_read(fuse_req_t request, fuse_ino_t id, std::size_t size, off_t offset, fuse_file_info*) {
  await_data(request, id, [=](SysResult<void> outcome) {
    if (refused(request, outcome)) return;
    const auto data = fs(request).files.data(id);
    if (refused(request, data)) return;
    fuse_bufvec source{.count = 1,
                       .buf = {{.size = size,
                                .flags = static_cast<fuse_buf_flags>(
                                    FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY),
                                .fd = (*data)->handle(),
                                .pos = offset}}};
    fuse_reply_data(request, &source, {});
  });
}

void on_write(fuse_req_t request, fuse_ino_t id, const char* data, std::size_t size, off_t offset,
              fuse_file_info*) {
  const auto finish = [request, size](SysResult<void> outcome) {
    if (!refused(request, outcome)) fuse_reply_write(request, size);
  };
  const auto written = fs(request).files.write(id, offset, {data, size});
  if (!failed_with(written, ENODATA)) return finish(written);
  await_data(request, id, [=, bytes = std::string(data, size)](SysResult<void> outcome) {
    finish(outcome ? fs(request).files.write(id, offset, bytes) : outcome);
  });
}

void on_fallocate(fuse_req_t request, fuse_ino_t id, int mode, off_t offset, off_t length,
                  fuse_file_info*) {
  const auto allocate = [=] { return fs(request).files.allocate(id, mode, offset, length); };
  const auto allocated = allocate();
  if (!failed_with(allocated, ENODATA)) return reply(request, allocated);
  await_data(request, id,
             [=](SysResult<void> outcome) { reply(request, outcome ? allocate() : outcome); });
}

void on_release(fuse_req_t request, fuse_ino_t id, fuse_file_info* info) {
  fs(request).files.close(id, static_cast<Access>(info->fh));
  reply(request, {});
}

void on_fsync(fuse_req_t request, fuse_ino_t id, int, fuse_file_info*) {
  reply(request, fs(request).files.flush(id));
}

void on_opendir(fuse_req_t request, fuse_ino_t id, fuse_file_info*) {
  auto handle = handle_of(Access::Read, fs(request).tree.open_listing(id));
  handle.cache_readdir = true;
  fuse_reply_open(request, &handle);
}

void on_readdirplus(fuse_req_t request, fuse_ino_t id, std::size_t size, off_t offset,
                    fuse_file_info*) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::size_t filled = 0;
  const auto add = [&](const ListedName& listed, const Found& found) {
    const auto entry = entry_of(found);
    const auto needed = fuse_add_direntry_plus(request, buffer.get() + filled, size - filled,
                                               listed.name.c_str(), &entry, listed.next);
    if (needed > size - filled) return false;
    filled += needed;
    return true;
  };
  const auto shortest = fuse_add_direntry_plus(request, nullptr, 0, ".", nullptr, 0);
  const auto listed = fs(request).tree.list(id, offset, size / shortest, add);
  // What has been added counts as looked up, so it goes out. The error comes again.
  if (filled > 0 || !refused(request, listed)) fuse_reply_buf(request, buffer.get(), filled);
}

void on_releasedir(fuse_req_t request, fuse_ino_t id, fuse_file_info*) {
  fs(request).tree.close_listing(id);
  reply(request, {});
}

void on_statfs(fuse_req_t request, fuse_ino_t) {
  const int root = fs(request).state.volume.lock()->root().file().handle();
  struct statvfs status{};
  if (!refused(request, succeeded(::fstatvfs(root, &status)))) fuse_reply_statfs(request, &status);
}

/// No link is made, and one that was put there while disconnected leads nowhere.
constexpr auto kNoLinks = [](fuse_req_t request, auto...) { reply(request, failure(EPERM)); };

}  // namespace

// Where there is no handler, the kernel either does the work itself (locks) or says that it is not
// supported (extended attributes).
const fuse_lowlevel_ops& request_handlers() {
  static constexpr fuse_lowlevel_ops kHandlers = {.init = on_init,
                                                  .lookup = on_lookup,
                                                  .forget = on_forget,
                                                  .getattr = on_getattr,
                                                  .setattr = on_setattr,
                                                  .readlink = kNoLinks,
                                                  .mknod = on_mknod,
                                                  .mkdir = on_mkdir,
                                                  .unlink = on_remove<S_IFREG>,
                                                  .rmdir = on_remove<S_IFDIR>,
                                                  .symlink = kNoLinks,
                                                  .rename = on_rename,
                                                  .link = kNoLinks,
                                                  .open = on_open,
                                                  .read = on_read,
                                                  .write = on_write,
                                                  .release = on_release,
                                                  .fsync = on_fsync,
                                                  .opendir = on_opendir,
                                                  .releasedir = on_releasedir,
                                                  .fsyncdir = on_fsync,
                                                  .statfs = on_statfs,
                                                  .create = on_create,
                                                  .fallocate = on_fallocate,
                                                  .readdirplus = on_readdirplus};
  return kHandlers;
}

}  // namespace platform::placeholders
