/*
 * Replaces fsync and fdatasync for the whole program: a call notes the name of the file under a
 * lock, then does a real flush. `take_flushed` empties the list.
 */
#include "support/flushes.h"

#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/threading.h"

namespace {

base::Guarded<std::vector<std::string>> flushed;

int note_and_flush(int handle) {
  const auto path = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", handle));
  flushed.lock()->push_back(path.filename());
  // Straight to the kernel, since a call to fsync would come back here without end.
  return static_cast<int>(::syscall(SYS_fsync, handle));
}

}  // namespace

// These stand in front of the C library's.
extern "C" int fsync(int handle) { return note_and_flush(handle); }
extern "C" int fdatasync(int handle) { return note_and_flush(handle); }

std::vector<std::string> support::take_flushed() { return std::exchange(*flushed.lock(), {}); }
