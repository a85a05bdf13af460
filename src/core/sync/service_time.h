#pragma once

#include <optional>
#include <string_view>

#include "base/time.h"

namespace vantorell_desktop_core::tree {

/// Reads an RFC 3339 time, from the year 1601 on. It goes by position and takes any separators; a
/// day or second beyond its month or minute rolls over.
std::optional<base::SystemTime> parse_time(std::string_view text);

}  // namespace vantorell_desktop_core::tree
