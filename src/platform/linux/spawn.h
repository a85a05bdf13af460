#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "base/result.h"
#include "platform/file.h"

namespace platform {

/// Starts a program as `start_detached` describes, in a session and process group of its own. The
/// first of `arguments` is its path, or a name to look up in PATH. Its standard output goes to
/// `output`, if given. The caller must `reap` it.
Result<pid_t> spawn(std::vector<std::string> arguments, const File* output = nullptr);

/// Waits for the child's end. True if it reports success.
bool reap(pid_t child);

}  // namespace platform
