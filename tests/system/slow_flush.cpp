// Preloaded into the daemon, so that flushing a file below one folder takes as long as on a slow
// disk. The test names the folder in SLOW_FLUSH_FOLDER and the delay in SLOW_FLUSH_MILLISECONDS;
// the daemon's database and staged copies lie elsewhere, and keep their speed.

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

/// Whether the file lies below the folder. A file without a name, as one that is being filled, has
/// its folder's path too.
bool is_slowed(int handle) {
  const char* const folder = std::getenv("SLOW_FLUSH_FOLDER");
  if (folder == nullptr || *folder == '\0') return false;
  char path[PATH_MAX];
  const auto length =
      ::readlink(("/proc/self/fd/" + std::to_string(handle)).c_str(), path, sizeof path);
  if (length <= 0) return false;
  const std::string_view name(path, static_cast<std::size_t>(length));
  const std::string below = std::string(folder) + '/';
  return name.starts_with(below);
}

void wait_if_slowed(int handle) {
  if (!is_slowed(handle)) return;
  const char* const delay = std::getenv("SLOW_FLUSH_MILLISECONDS");
  if (delay == nullptr) return;
  const int saved = errno;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
  errno = saved;
}

}  // namespace

// These stand in front of the C library's.
extern "C" int fsync(int handle) {
  wait_if_slowed(handle);
  return static_cast<int>(::syscall(SYS_fsync, handle));
}

extern "C" int fdatasync(int handle) {
  wait_if_slowed(handle);
  return static_cast<int>(::syscall(SYS_fdatasync, handle));
}
