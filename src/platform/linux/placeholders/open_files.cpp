#include "platform/linux/placeholders/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/scope_exit.h"

namespace platform::placeholders {
namespace {

using cloud_files::Event;
using Mark = LiveFile::Mark;

SysResult<void> check_access(const Node& node, const Entry& entry, Access access) {
  if (!entry.is_file()) return failure(ESTALE);
  const bool writes = access == Access::Write;
  if (writes && entry.placeholder && entry.placeholder->read_only) return failure(EACCES);
  // The program means whatever has the name now, and nobody would see what it wrote here.
  if (node.is_orphan() &&
      (node.file->orphan->name_is_cached || (writes && !node.is_open_for_writing()))) {
    return failure(ESTALE);
  }
  return {};
}

/// Makes sure that the node holds its data, if there is any, in a way that allows `access`.
SysResult<void> hold_data(Volume& volume, Node& node, const Entry& entry, Access access) {
  const bool writes = access == Access::Write;
  std::shared_ptr<const File> opened;
  if (entry.has_data && !node.is_orphan() &&
      (!node.file || (writes && !node.file->data_is_writable))) {
    const auto slot = TRY(volume.root().slot(TRY(path_of(node))));
    opened = std::make_shared<File>(TRY(slot.open(writes ? O_RDWR : O_RDONLY)));
  }
  if (!node.file) node.file = std::make_unique<LiveFile>(LiveFile{.number = entry.number});
  if (opened) {
    node.file->data = std::move(opened);
    node.file->data_is_writable = writes;
  }
  return {};
}

SysResult<void> fill_with_nothing(Volume& volume, Node& node, Entry entry) {
  entry.size = 0;
  return volume.fill(node, std::move(entry), TRY(volume.root().create_unnamed_file()));
}

SysResult<void> set_orphan_attributes(LiveFile& file, const Attributes& attributes) {
  Entry& entry = file.orphan->entry;
  entry.permissions = attributes.permissions.value_or(entry.permissions);
  entry.modified = attributes.modified.value_or(entry.modified);
  entry.accessed = attributes.accessed.value_or(entry.accessed);
  entry.changed = attributes.changed.value_or(entry.changed);
  if (!file.data || !attributes.modified) return {};
  return set_times(*file.data, {.modified = attributes.modified});
}

}  // namespace

SysResult<Cache> OpenFiles::open(NodeId id, Access access) {
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(id);
  auto entry = TRY(volume->read(node));
  TRY(check_access(node, entry, access));
  if (!entry.has_data && entry.size == 0) {
    // The kernel never reads from an empty file, so no download would ever start.
    TRY(fill_with_nothing(*volume, node, entry));
    downloads_.cancel(*volume, node, {});
    entry.has_data = true;
  }
  TRY(hold_data(*volume, node, entry, access));

  ++node.references;
  ++node.file->handles;
  if (access == Access::Write) ++node.file->writers;
  return std::exchange(node.cache_is_stale, false) ? Cache::Drop : Cache::Keep;
}

void OpenFiles::close(NodeId id, Access access) {
  std::unique_ptr<LiveFile> closing;  // Closed once the lock is free.
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(id);
  // Once the last writer is gone, the provider may mark the file in sync again.
  if (access == Access::Write && --node.file->writers == 0) node.file->mark = Mark::Unknown;
  if (--node.file->handles == 0) {
    downloads_.cancel_unwanted(*volume, node);
    announce_close(*volume, node);
    if (!node.is_orphan()) closing = std::move(node.file);
  }
  volume->nodes().release(node);
}

void OpenFiles::await_data(NodeId id, Waiter waiter, const std::function<bool()>& gave_up) {
  SysResult<void> outcome;
  {
    const auto volume = state_.volume.lock();
    Node& node = volume->nodes().at(id);
    if (!node.file->data) {
      if (!gave_up()) return downloads_.await(*volume, node, std::move(waiter));
      outcome = failure(EINTR);
    }
  }
  waiter.done(outcome);
}

SysResult<std::shared_ptr<const File>> OpenFiles::data(NodeId id) {
  auto data = state_.volume.lock()->nodes().at(id).file->data;
  if (!data) return failure(ENODATA);
  return data;
}

SysResult<void> OpenFiles::change_data(NodeId id, const auto& change) {
  const auto data = TRY(begin_change(id));
  base::ScopeExit ended([&] { end_change(id); });
  TRY(take_out_of_sync(id, *data));
  return change(*data);
}

/// The file's data, from which point on a change of it is under way, so that no copy that the
/// provider takes meanwhile passes for a state of the file.
SysResult<std::shared_ptr<const File>> OpenFiles::begin_change(NodeId id) {
  const auto volume = state_.volume.lock();
  const LiveFile& file = *volume->nodes().at(id).file;
  if (!file.data) return failure(ENODATA);
  volume->begin_change(file.number);
  return file.data;
}

/// Counted when it is over, so that a revision never vouches for data that was still to come. A
/// change that failed may have been made in part.
void OpenFiles::end_change(NodeId id) {
  SysResult<SubPath> path;
  {
    const auto volume = state_.volume.lock();
    const Node& node = volume->nodes().at(id);
    volume->end_change(node.file->number);
    path = path_of(node);
  }
  if (path) state_.report(Event::Kind::Modify, *path);
}

SysResult<void> OpenFiles::write(NodeId id, std::uint64_t offset, std::string_view bytes) {
  return change_data(id, [&](const File& data) { return write_all(data, offset, bytes); });
}

SysResult<void> OpenFiles::truncate(NodeId id, std::uint64_t size) {
  if (size == 0) TRY(empty_without_download(id));
  return change_data(id, [&](const File& data) {
    return succeeded(::ftruncate(data.handle(), static_cast<off_t>(size)));
  });
}

SysResult<void> OpenFiles::allocate(NodeId id, int mode, std::uint64_t offset,
                                    std::uint64_t length) {
  return change_data(id, [&](const File& data) {
    return succeeded(
        ::fallocate(data.handle(), mode, static_cast<off_t>(offset), static_cast<off_t>(length)));
  });
}

SysResult<void> OpenFiles::set_attributes(NodeId id, const Attributes& attributes) {
  SubPath path;
  {
    const auto volume = state_.volume.lock();
    const Node& node = volume->nodes().at(id);
    if (node.is_orphan()) return set_orphan_attributes(*node.file, attributes);
    path = TRY(path_of(node));
    TRY(volume->set_attributes(path, attributes));
  }
  state_.report(Event::Kind::Modify, path);
  return {};
}

SysResult<void> OpenFiles::flush(NodeId id) {
  std::shared_ptr<const File> item;
  {
    const auto volume = state_.volume.lock();
    const Node& node = volume->nodes().at(id);
    item = node.file ? node.file->data
                     : std::make_shared<File>(
                           TRY(TRY(volume->root().slot(TRY(path_of(node)))).open(O_RDONLY)));
  }
  return item ? succeeded(::fsync(item->handle())) : SysResult<void>();
}

/// Returns once it is on the disk that the file is not in sync. Otherwise a crash could leave an
/// edit in a file that passes for a copy of the remote one, and is dropped as that.
SysResult<void> OpenFiles::take_out_of_sync(NodeId id, const File& data) {
  {
    const auto volume = state_.volume.lock();
    const Node& node = volume->nodes().at(id);
    LiveFile& file = *node.file;
    if (file.mark == Mark::Flushed || node.is_orphan()) return {};
    if (file.mark == Mark::Unknown) {
      auto entry = TRY(volume->read(node));
      if (!entry.in_sync()) {
        file.mark = Mark::Flushed;
        return {};
      }
      entry.placeholder->in_sync = false;
      TRY(volume->store(TRY(path_of(node)), entry));
      file.mark = Mark::Written;
    }
  }
  TRY(succeeded(::fsync(data.handle())));
  state_.volume.lock()->nodes().at(id).file->mark = Mark::Flushed;
  return {};
}

SysResult<void> OpenFiles::empty_without_download(NodeId id) {
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(id);
  if (node.file->data) return {};
  auto entry = TRY(volume->read(node));
  entry.placeholder->in_sync = false;
  TRY(fill_with_nothing(*volume, node, std::move(entry)));
  downloads_.cancel(*volume, node, {});
  return {};
}

void OpenFiles::announce_close(Volume& volume, const Node& node) {
  const auto path = last_path_of(node);
  const auto entry = volume.read(node);
  if (!path || !entry) return;
  notices_.post([this, path = *path, entry = *entry, deleted = node.is_orphan()] {
    if (!deleted) state_.report(Event::Kind::Access, path);
    if (entry.placeholder) callbacks_.closed(state_.request(path, entry), {.deleted = deleted});
  });
}

}  // namespace platform::placeholders
