#pragma once

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fuse_lowlevel.h>

#include "platform/file.h"

namespace platform::placeholders {

/// One mount, and the threads that take the kernel's requests for it.
class Session {
 public:
  /// `user_data` is not touched before `mount`.
  Session(const fuse_lowlevel_ops& handlers, void* user_data);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  fuse_session* handle() const { return session_; }

  Result<void> mount(const Path& folder);

  /// Takes no more requests, and waits for the handlers that are running.
  void stop();

  /// Fails whatever programs still ask, and uncovers the folder. No reply may be sent after this.
  void unmount();

 private:
  void serve(std::stop_token stop);
  /// Waits for the next request. False if none will come.
  bool receive(fuse_buf& request, std::stop_token stop);

  fuse_session* session_;
  bool mounted_ = false;
  std::mutex turn_;  ///< Held by the one worker that listens to the kernel.
  std::optional<File> stopping_;
  std::vector<std::jthread> workers_;
};

}  // namespace platform::placeholders
