#pragma once

#include <optional>

#include "base/path.h"

namespace platform {

/// The XDG base directory that `variable` names, else `fallback` in the home folder.
std::optional<base::Path> xdg_folder(const char* variable, const base::Path& fallback);

}  // namespace platform
