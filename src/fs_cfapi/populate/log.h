/*
 * Gives the code of this namespace one shared, tagged logger.
 */
#pragma once

#include "base/log.h"

namespace vantorell_desktop_fs_cfapi::populate {

inline constexpr base::Logger kLog("vantorell_desktop_fs_cfapi::populate");

}  // namespace vantorell_desktop_fs_cfapi::populate
