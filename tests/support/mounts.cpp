#include "support/mounts.h"

#include <csignal>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/threading.h"
#include "platform/linux/placeholders/mounts.h"
#include "support/must.h"

namespace support {
namespace {

using base::Path;

/// The first way is open to root, the second to the owner of the mount.
void abort_connection(const Path& mount) {
  if (::umount2(mount.c_str(), MNT_FORCE | MNT_DETACH) == 0) return;
  struct statx status{};
  if (::statx(AT_FDCWD, mount.c_str(), AT_STATX_DONT_SYNC, 0, &status) == -1) return;
  std::ofstream(fmt::format("/sys/fs/fuse/connections/{}/abort", status.stx_dev_minor)) << 1;
  std::ignore = platform::placeholders::detach_mount(mount);
}

/// A mutex that tells another process when the thread that holds it has died. The end of a pipe
/// would not do: it closes only with the last thread.
pthread_mutex_t* new_lifeline() {
  void* shared = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::system_error(errno, std::system_category());
  pthread_mutexattr_t kind;
  ::pthread_mutexattr_init(&kind);
  ::pthread_mutexattr_setpshared(&kind, PTHREAD_PROCESS_SHARED);
  ::pthread_mutexattr_setrobust(&kind, PTHREAD_MUTEX_ROBUST);
  auto* lifeline = static_cast<pthread_mutex_t*>(shared);
  ::pthread_mutex_init(lifeline, &kind);
  return lifeline;
}

/// It is nobody's child and in no group of ours, so whatever kills this process spares it.
void start_watchdog(pthread_mutex_t* lifeline, const Path& folder) {
  if (const pid_t child = ::fork(); child != 0) {
    ::waitpid(child, nullptr, 0);
    return;
  }
  ::setsid();
  ::close_range(0, ~0U, 0);
  if (::fork() == 0 && ::pthread_mutex_lock(lifeline) == EOWNERDEAD) unmount_under(folder);
  ::raise(SIGKILL);  // No exit handler of the test or of a sanitizer is to run.
}

}  // namespace

std::vector<Path> mounts_under(const Path& folder) {
  auto mounts = must(platform::placeholders::mount_points());
  std::erase_if(mounts, [&](const Path& mount) { return !base::path_below(folder, mount); });
  return mounts;
}

void unmount_under(const Path& folder) {
  for (const auto& mount : mounts_under(folder)) abort_connection(mount);
}

MountWatchdog::MountWatchdog(const Path& folder) {
  auto* lifeline = new_lifeline();
  std::promise<void> holding;
  auto held = holding.get_future();
  sentinel_ = std::jthread([lifeline, holding = std::move(holding)](std::stop_token stop) mutable {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ::pthread_mutex_lock(lifeline);
    holding.set_value();
    base::wait_for_stop(stop);
    ::pthread_mutex_unlock(lifeline);
    ::munmap(lifeline, sizeof *lifeline);
  });
  held.wait();
  start_watchdog(lifeline, folder);
}

}  // namespace support
