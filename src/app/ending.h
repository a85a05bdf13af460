#pragma once

#include <stop_token>
#include <utility>

#include "app/failure.h"
#include "platform/signals.h"

namespace vantorell {

/// While it lives, the process outlasts the closing of its console and the system's request to
/// shut down, so that it can stop its mounts in order. Ctrl-C has a listener of its own:
///
///   auto ctrl_c = TRY(platform::SignalListener::make({platform::Signal::CtrlC}));
///   auto ending = TRY(Ending::make());
///   ending.recv(ctrl_c.token());
class Ending {
 public:
  static Result<Ending> make();

  /// Waits for an ending, which may have come before the call, and uses it up. False if `stop`
  /// came instead.
  bool recv(std::stop_token stop);

 private:
  explicit Ending(platform::SignalListener signals) : signals_(std::move(signals)) {}

  platform::SignalListener signals_;
};

}  // namespace vantorell
