/*
 * Waits for the process's ending or the caller's stop, whichever comes first.
 */
#include "app/ending.h"

#include "base/threading.h"

namespace vantorell {

using platform::Signal;

Result<Ending> Ending::make() {
  return Ending(TRY(platform::SignalListener::make({Signal::ConsoleClose, Signal::Shutdown})));
}

bool Ending::recv(std::stop_token stop) {
  const auto ended = signals_.token();
  const base::EitherStop either(ended, stop);
  base::wait_for_stop(either.token());

  // If both have come, the ending wins. Rearming lets a later call wait afresh.
  if (!ended.stop_requested()) return false;
  signals_.rearm();
  return true;
}

}  // namespace vantorell
