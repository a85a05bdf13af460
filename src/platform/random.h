#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace platform {

/// Fills `bytes` from the system's source of randomness, which is fit for keys.
base::Result<void> fill_random(std::span<std::uint8_t> bytes);

}  // namespace platform
