#pragma once

#include <string>

#include "app/daemon/state.h"

namespace vantorell::daemon {

/// One line for each saved mount: its id, mode, account, mountpoint and state, between tabs. The
/// last line has no line feed.
std::string status(const Daemon& daemon);

}  // namespace vantorell::daemon
