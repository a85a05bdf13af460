#pragma once

#include <functional>
#include <vector>

#include "platform/linux/placeholders/root_state.h"

namespace platform::placeholders {

/// Takes some of the paths whose pin state has changed, a folder before what it holds.
using PinReport = std::function<void(std::vector<SubPath>)>;

/// Gives the root or placeholder at `path`, and every placeholder below it, the state `pin`. An
/// item that fails does not keep it from the others. It takes the volume lock for one item at a
/// time.
SysResult<void> pin_tree(RootState& state, const SubPath& path, cloud_files::PinState pin,
                         const PinReport& report);

}  // namespace platform::placeholders
