#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/linux/placeholders/downloads.h"
#include "platform/linux/placeholders/root_state.h"
#include "platform/linux/placeholders/work_queue.h"

namespace platform::placeholders {

enum class Access { Read, Write };

/// What the kernel is to do with what it has cached of an item that is being opened.
enum class Cache { Keep, Drop };

/// What programs do to files: opening, writing, closing, and setting attributes. Where the data of
/// a file is needed and not there, a call fails with ENODATA; `await_data` then brings it.
class OpenFiles {
 public:
  /// `notices` carries the calls of `Callbacks::closed`.
  OpenFiles(RootState& state, cloud_files::Callbacks& callbacks, Downloads& downloads,
            WorkQueue& notices)
      : state_(state), callbacks_(callbacks), downloads_(downloads), notices_(notices) {}

  SysResult<Cache> open(NodeId id, Access access);
  void close(NodeId id, Access access);

  // These take a file that is open.
  /// The waiter fails at once if `gave_up` says so; from then on `Downloads::abandon` finds it.
  void await_data(NodeId id, Waiter waiter, const std::function<bool()>& gave_up);
  SysResult<std::shared_ptr<const File>> data(NodeId id);
  SysResult<void> write(NodeId id, std::uint64_t offset, std::string_view bytes);
  SysResult<void> truncate(NodeId id, std::uint64_t size);
  /// Reserves, punches or zeroes a range as `fallocate` does with `mode`.
  SysResult<void> allocate(NodeId id, int mode, std::uint64_t offset, std::uint64_t length);

  // These take any item.
  SysResult<void> set_attributes(NodeId id, const Attributes& attributes);
  SysResult<void> flush(NodeId id);

 private:
  SysResult<void> change_data(NodeId id, const auto& change);
  SysResult<std::shared_ptr<const File>> begin_change(NodeId id);
  void end_change(NodeId id);
  SysResult<void> take_out_of_sync(NodeId id, const File& data);
  SysResult<void> empty_without_download(NodeId id);
  void announce_close(Volume& volume, const Node& node);

  RootState& state_;
  cloud_files::Callbacks& callbacks_;
  Downloads& downloads_;
  WorkQueue& notices_;
};

}  // namespace platform::placeholders
