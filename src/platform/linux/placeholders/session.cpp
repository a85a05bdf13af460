#include "platform/linux/placeholders/session.h"

#include <array>
#include <cstdlib>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>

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

/// Each file that any program has open takes a descriptor of ours.
void allow_many_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == -1) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

/// Whether the request needs no more than the volume lock. Waking another worker to listen
/// meanwhile would cost more than such a request does.
bool is_quick(const fuse_buf& request) {
  const auto* header = static_cast<const fuse_in_header*>(request.mem);
  const auto* open = reinterpret_cast<const fuse_open_in*>(header + 1);
  switch (header->opcode) {
    case FUSE_OPEN: return (open->flags & O_TRUNC) == 0;
    case FUSE_LOOKUP:
    case FUSE_GETATTR:
    case FUSE_CREATE:
    case FUSE_RELEASE:
    case FUSE_OPENDIR:
    case FUSE_READDIRPLUS:
    case FUSE_RELEASEDIR:
    case FUSE_UNLINK:
    case FUSE_RENAME: return true;
    default: return false;
  }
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
  allow_many_descriptors();

  // Nothing but the end of the mount would wake a thread that blocks on the device, and a program
  // with an open file can put that off for ever.
  TRY(checked(::fcntl(fuse_session_fd(session_), F_SETFL, O_NONBLOCK)));
  stopping_ = File(TRY(system_call([] { return ::eventfd(0, EFD_CLOEXEC); })));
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
  std::unique_lock turn(turn_);
  while (receive(buffer, stop)) {
    if (!is_quick(buffer)) turn.unlock();
    fuse_session_process_buf(session_, &buffer);
    if (!turn) turn.lock();
  }
}

bool Session::receive(fuse_buf& request, std::stop_token stop) {
  while (!stop.stop_requested()) {
    const int received = fuse_session_receive_buf(session_, &request);
    // Any other error means that somebody has unmounted the folder.
    if (received != -EAGAIN && received != -EINTR) return received > 0;
    std::array<pollfd, 2> wakers{{{.fd = fuse_session_fd(session_), .events = POLLIN},
                                  {.fd = stopping_->handle(), .events = POLLIN}}};
    ::poll(wakers.data(), wakers.size(), -1);
  }
  return false;
}

}  // namespace platform::placeholders
