#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/path.h"
#include "base/result.h"

// What this process knows about itself.
namespace platform {

std::uint32_t process_id();

/// The system's identifier of the user whom the process runs as.
std::string user_id();

base::Result<base::Path> executable_path();

/// The variable's bytes, which need not be UTF-8; none if it is unset.
std::optional<std::string> environment_variable(const char* name);

}  // namespace platform
