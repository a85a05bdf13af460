#include "platform/process.h"

#include <cstdlib>

#include <unistd.h>

namespace platform {

std::uint32_t process_id() { return ::getpid(); }

std::string user_id() { return std::to_string(::geteuid()); }

base::Result<base::Path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(base::IoError(error));
  return path;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

}  // namespace platform
