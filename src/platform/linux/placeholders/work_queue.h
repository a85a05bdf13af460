#pragma once

#include <functional>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/mailbox.h"

namespace platform::placeholders {

/// Runs jobs in order on a thread of its own, so they may block. Safe to use from any thread.
class WorkQueue {
 public:
  using Job = std::move_only_function<void()>;

  void post(Job job) { jobs_.send(std::move(job)); }

  /// Finishes the jobs that were posted. Any that are posted later never run.
  void close() { thread_ = {}; }

 private:
  base::Mailbox<Job> jobs_;
  std::jthread thread_{[this](std::stop_token stop) {
    while (auto job = jobs_.receive(stop)) (*job)();
  }};
};

}  // namespace platform::placeholders
