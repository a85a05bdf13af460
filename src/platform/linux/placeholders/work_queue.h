#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::placeholders {

/// Runs jobs in order on a thread of its own, so they may block. Safe to use from any thread.
class WorkQueue {
 public:
  using Job = std::move_only_function<void()>;

  void post(Job job);

  /// Finishes the jobs that were posted, and drops any that are posted later.
  void close();

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any posted_;
  std::deque<Job> jobs_;
  std::jthread thread_{[this](std::stop_token stop) { run(stop); }};
};

}  // namespace platform::placeholders
