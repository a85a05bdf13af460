/*
 * Gives the code for temporary mounts one logger to share.
 */
#pragma once

#include "base/log.h"

namespace vantorell::temp {

inline constexpr base::Logger kLog("vantorell::temp");

}  // namespace vantorell::temp
