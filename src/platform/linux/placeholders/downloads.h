#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux/placeholders/kernel_cache.h"
#include "platform/linux/placeholders/root_state.h"
#include "platform/linux/placeholders/work_queue.h"

namespace platform::placeholders {

/// Somebody who needs the data of a file.
struct Waiter {
  const void* key = nullptr;  ///< What `Downloads::abandon` knows it by.
  /// Called once, without any lock, when the data is there or will not come.
  std::move_only_function<void(SysResult<void>)> done;
};

/// A waiter for a thread that waits itself, once it has let go of the volume lock.
class Awaited {
 public:
  Waiter waiter() {
    return {.done = [promise = std::move(promise_)](SysResult<void> outcome) mutable {
      promise.set_value(outcome);
    }};
  }

  /// Waits until the waiter has been told.
  SysResult<void> get() { return outcome_.get(); }

 private:
  std::promise<SysResult<void>> promise_;
  std::future<SysResult<void>> outcome_ = promise_.get_future();
};

/// Fetches the data of placeholders: each file once however many wait for it, on a thread of its
/// own, into an unnamed file that takes the placeholder's place when it is whole and flushed.
class Downloads {
 public:
  Downloads(RootState& state, cloud_files::Callbacks& callbacks, KernelCache& kernel);
  ~Downloads();

  /// Starts the download of a file without data, or joins it.
  void await(Volume& volume, Node& node, Waiter waiter);
  /// The same for the file at `path`. Fails at once after `close`, when nobody may be left to tell
  /// the waiter.
  SysResult<void> await(Volume& volume, const SubPath& path, Waiter waiter);

  /// Fails the waiter with EINTR, if it still waits. The last one cancels the download.
  void abandon(const void* key);

  /// Cancels the file's download if nobody waits for it.
  void cancel_unwanted(Volume& volume, Node& node);

  /// Cancels the file's download, if there is one, and gives its waiters `outcome`.
  void cancel(Volume& volume, Node& node, SysResult<void> outcome);

  /// Cancels all downloads and waits for their end. Later waiters fail.
  void close();

  /// Waits until every waiter has been told. None may come after this.
  void finish() { errands_.close(); }

 private:
  class Fetch;

  struct Download {
    std::shared_ptr<Fetch> fetch;
    std::vector<Waiter> waiters;
  };

  SysResult<std::shared_ptr<Fetch>> start(Volume& volume, Node& node);
  void run(NodeId id, Fetch& fetch);
  SysResult<void> install(Volume& volume, Node& node, Fetch& fetch);
  Download take(Volume& volume, Node& node);
  void tell_later(Waiter waiter, SysResult<void> outcome);

  RootState& state_;
  cloud_files::Callbacks& callbacks_;
  KernelCache& kernel_;

  // These are under the volume lock.
  std::map<NodeId, Download> downloads_;
  std::map<std::uint64_t, std::jthread> threads_;  ///< By fetch, cancelled ones too.
  std::uint64_t last_fetch_ = 0;
  bool closed_ = false;

  WorkQueue errands_;  ///< What cannot be done under the volume lock.
};

}  // namespace platform::placeholders
