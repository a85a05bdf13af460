#include "platform/linux/placeholders/session.h"

#include <array>
#include <cstdlib>

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include "base/scope_exit.h"
#include "platform/linux/placeholders/mounts.h"
#include "platform/linux/system_call.h"

namespace platform::placeholders {
namespace {

/// They wait for the disk at most, however many downloads are stalled.
constexpr int kWorkers = 8;

fuse_session* new_session(const fuse_lowlevel_ops& handlers, void* user_data) {
  std::string program(kMountSubtype);
  auto options = fmt::format("-odefault_permissions,fsname={0},subtype={0}", kMountSubtype);
  std::array words{program.data(), options.data()};
  fuse_args arguments{.argc = words.size(), .argv = words.data()};
  const base::ScopeExit free_arguments([&] { fuse_opt_free_args(&arguments); });
  return fuse_session_new(&arguments, &handlers, sizeof handlers, user_data);
}

Result<void> wait_also_for(const File& events, int handle) {
  epoll_event wanted{.events = EPOLLIN};
  return checked(::epoll_ctl(events.handle(), EPOLL_CTL_ADD, handle, &wanted));
}

}  // namespace

Session::Session(const fuse_lowlevel_ops& handlers, void* user_data)
    : session_(new_session(handlers, user_data)) {}

Session::~Session() {
  if (session_ != nullptr) fuse_session_destroy(session_);
}

Result<void> Session::mount(const Path& folder) {
  if (session_ == nullptr || fuse_session_mount(session_, folder.c_str()) != 0) {
    return base::io_error(base::IoError::Kind::Other,
                          "FUSE refused the mount; it needs /dev/fuse, fusermount3 and write "
                          "access to the folder");
  }
  mounted_ = true;

  // Nothing but the end of the mount would wake a thread that blocks on the device, and a program
  // with an open file can put that off for ever.
  const int device = fuse_session_fd(session_);
  TRY(checked(::fcntl(device, F_SETFL, O_NONBLOCK)));
  events_ = File(TRY(system_call([] { return ::epoll_create1(EPOLL_CLOEXEC); })));
  stopping_ = File(TRY(system_call([] { return ::eventfd(0, EFD_CLOEXEC); })));
  TRY(wait_also_for(*events_, device));
  TRY(wait_also_for(*events_, stopping_->handle()));
  for (int i = 0; i < kWorkers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { serve(stop); });
  }
  return {};
}

void Session::stop() {
  for (auto& worker : workers_) worker.request_stop();
  if (stopping_) ::eventfd_write(stopping_->handle(), 1);
  workers_.clear();
}

void Session::unmount() {
  if (std::exchange(mounted_, false)) fuse_session_unmount(session_);
}

void Session::serve(std::stop_token stop) {
  fuse_buf buffer{};
  const base::ScopeExit free_buffer([&] { std::free(buffer.mem); });
  while (!stop.stop_requested()) {
    const int received = fuse_session_receive_buf(session_, &buffer);
    if (received > 0) {
      fuse_session_process_buf(session_, &buffer);
    } else if (received == -EAGAIN || received == -EINTR) {
      epoll_event event{};
      ::epoll_wait(events_->handle(), &event, 1, -1);
    } else {
      return;  // Somebody has unmounted the folder.
    }
  }
}

}  // namespace platform::placeholders
