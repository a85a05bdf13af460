#pragma once

#include "app/failure.h"
#include "base/runtime.h"

namespace vantorell::gui {

/// Shows the pairing window until it has closed and its work has ended. Fails if it cannot be
/// opened. Call it on the main thread.
///
/// A signal to end, or the loss of the display, closes it without a question, once a temporary
/// mount has pushed its changes. After the loss of the display the process ends there and then.
Result<void> run(base::Runtime& runtime);

}  // namespace vantorell::gui
