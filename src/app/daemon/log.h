/*
 * Gives the daemon's code one shared logger, named after its namespace.
 */
#pragma once

#include "base/log.h"

namespace vantorell::daemon {

inline constexpr base::Logger kLog("vantorell::daemon");

}  // namespace vantorell::daemon
