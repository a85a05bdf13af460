#include "platform/detached.h"

#include <thread>

#include "platform/linux/spawn.h"

namespace platform {

base::Result<void> start_detached(const base::Path& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  const pid_t child = TRY(spawn(std::move(arguments)));
  // If it ends before we do, it must not linger as a zombie. The thread shares nothing with the
  // rest of the process, and so may be left waiting at the exit.
  std::thread(reap, child).detach();
  return {};
}

}  // namespace platform
