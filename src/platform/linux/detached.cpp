#include "platform/detached.h"

#include "platform/linux/spawn.h"

namespace platform {

base::Result<void> start_detached(const base::Path& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  TRY(spawn(std::move(arguments)));
  return {};
}

}  // namespace platform
