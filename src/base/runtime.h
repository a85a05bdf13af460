#pragma once

#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/result.h"

namespace base {

/// The pool of threads that all timers and short jobs of a process share. Work reaches it through
/// `Jobs`, all of which it must outlive.
class Runtime {
 public:
  /// Fails, where the constructor throws, if the system has no threads to spare.
  static Result<std::unique_ptr<Runtime>> make();

  explicit Runtime(Clock& clock = Clock::system());
  ~Runtime();

  Clock& clock() const { return clock_; }

 private:
  friend class Jobs;
  struct Pool;

  Clock& clock_;
  std::unique_ptr<Pool> pool_;
};

/// One owner's jobs on the runtime. They may run side by side and in any order. Declare it after
/// whatever the jobs use. Safe to use from any thread, its own jobs included.
class Jobs {
 public:
  using Job = std::move_only_function<void()>;

  explicit Jobs(Runtime& runtime);
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  ~Jobs() { close(); }

  void post(Job job);
  void post_at(Instant at, Job job);

  /// Drops the jobs that have not started, and any posted later, and waits for the running ones.
  /// A job must not call this.
  void close();

 private:
  class State;

  Runtime& runtime_;
  std::shared_ptr<State> state_;
};

}  // namespace base
