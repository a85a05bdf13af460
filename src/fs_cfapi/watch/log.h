/*
 * Defines the logger that the watch code shares for its messages.
 */
#pragma once

#include "base/log.h"

namespace vantorell_desktop_fs_cfapi::watch {

inline constexpr base::Logger kLog("vantorell_desktop_fs_cfapi::watch");

}  // namespace vantorell_desktop_fs_cfapi::watch
