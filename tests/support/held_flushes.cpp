/*
 * Replaces fsync and fdatasync so that a flush below a chosen folder waits at a global gate.
 * `HeldFlushes` closes it by setting `folder`, `await` sees from `held` that a flush has arrived,
 * and `release` clears `folder` and wakes the waiting threads, which then do their real flush.
 */
#include "support/held_flushes.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/eventually.h"

namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> folder;  ///< With a trailing slash, while flushes are held.
  int held = 0;
};

Gate gate;

bool is_below(int handle, const std::string& folder) {
  std::error_code unnamed;
  // A descriptor that cannot be resolved gives an empty path, which is below no folder, so its
  // flush goes on.
  const auto path = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", handle), unnamed);
  return path.native().starts_with(folder);
}

int flush_when_let(int handle, long call) {
  {
    std::unique_lock lock(gate.mutex);
    if (gate.folder && is_below(handle, *gate.folder)) {
      ++gate.held;
      gate.changed.notify_all();
      // Waiting gives up the mutex, without which neither `await` nor `release` could get in.
      gate.changed.wait(lock, [] { return !gate.folder; });
      --gate.held;
    }
  }
  return static_cast<int>(::syscall(call, handle));
}

}  // namespace

// These stand in front of the C library's.
extern "C" int fsync(int handle) { return flush_when_let(handle, SYS_fsync); }
extern "C" int fdatasync(int handle) { return flush_when_let(handle, SYS_fdatasync); }

namespace support {

HeldFlushes::HeldFlushes(const base::Path& folder) {
  const std::scoped_lock lock(gate.mutex);
  if (gate.folder) throw std::logic_error("flushes are held already");
  // The slash keeps /t/ab/x from counting as below /t/a. Links are resolved because /proc shows
  // resolved paths.
  gate.folder = std::filesystem::canonical(folder).native() + '/';
}

bool HeldFlushes::await() const {
  std::unique_lock lock(gate.mutex);
  return gate.changed.wait_for(lock, kPatience, [] { return gate.held > 0; });
}

void HeldFlushes::release() {
  const std::scoped_lock lock(gate.mutex);
  gate.folder.reset();
  gate.changed.notify_all();
}

}  // namespace support
