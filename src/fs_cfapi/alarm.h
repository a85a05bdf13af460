#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "base/runtime.h"
#include "base/threading.h"

namespace vantorell_desktop_fs_cfapi {

/// Runs one piece of work on the runtime when its time has come, and never twice at once, so that
/// any number of waiting things cost one timer and one thread. Safe to use from any thread.
class Alarm {
 public:
  Alarm(base::Runtime& runtime, std::function<void()> work)
      : clock_(runtime.clock()), work_(std::move(work)), jobs_(runtime) {}

  base::Instant now() const { return clock_.now(); }

  /// Has the work run at `at`, unless it is to run sooner. Then it must ask again by itself.
  void set(base::Instant at);

  /// Waits for the work, which will not run again.
  void close() { jobs_.close(); }

 private:
  struct State {
    std::optional<base::Instant> at;
    bool ringing = false;
  };

  void schedule(const State& state);
  void ring(base::Instant at);

  base::Clock& clock_;
  std::function<void()> work_;
  base::Guarded<State> state_;
  base::Jobs jobs_;
};

}  // namespace vantorell_desktop_fs_cfapi
