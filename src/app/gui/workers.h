#pragma once

#include "app/gui/messages.h"
#include "base/runtime.h"

// The long work behind a Connect. A failure ends either worker with one `Failed`, unless it was
// cancelled.
namespace vantorell::gui {

/// Pairs unless a key is stored, and hands the mount to the daemon. Ends with `Done`.
void persistent(const Worker& worker, const Order& order, base::Clock& clock);

/// Pairs, and runs a temporary mount until it is told to unmount. Ends with `Exit`. If it is
/// cancelled it closes the mount without waiting for changes, which stay on this machine.
void temporary(const Worker& worker, const Order& order, base::Runtime& runtime);

}  // namespace vantorell::gui
