#include "platform/linux/placeholders/work_queue.h"

#include <utility>

namespace platform::placeholders {

void WorkQueue::post(Job job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  posted_.notify_one();
}

void WorkQueue::close() { thread_ = {}; }

void WorkQueue::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (posted_.wait(lock, stop, [this] { return !jobs_.empty(); })) {
    auto batch = std::exchange(jobs_, {});
    lock.unlock();
    for (; !batch.empty(); batch.pop_front()) batch.front()();
    lock.lock();
  }
}

}  // namespace platform::placeholders
