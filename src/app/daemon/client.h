#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "app/failure.h"
#include "base/clock.h"
#include "core/control/ipc.h"

namespace vantorell::daemon {

namespace ipc = vantorell_desktop_core::ipc;

/// Sends one request to the daemon, which is started if none answers, and waits for the reply for
/// as long as that takes. A refusal by the daemon is a failure with the daemon's text.
Result<std::string> request(const ipc::Request& message, std::stop_token stop = {});

/// Starts a daemon without waiting for it.
using Starter = std::function<Result<void>()>;

/// The same, with `start` in place of running this executable in the background.
Result<std::string> request(const ipc::Request& message, const Starter& start, base::Clock& clock,
                            std::stop_token stop);

}  // namespace vantorell::daemon
