#pragma once

#include <string>
#include <vector>

#include "base/path.h"
#include "base/result.h"

namespace platform {

/// Starts a program that outlives this process and its console, and does not wait for it. It gets
/// the environment and nothing else: no open file, no working folder, no blocked or ignored
/// signal. Its standard streams lead nowhere. A bare name is looked up in PATH.
base::Result<void> start_detached(const base::Path& program, std::vector<std::string> arguments);

}  // namespace platform
