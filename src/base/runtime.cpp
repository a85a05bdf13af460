#include "base/runtime.h"

#include <unordered_map>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace base {
namespace {

/// Jobs wait for the disk more than they compute, so this does not follow the number of cores.
constexpr std::size_t kPoolThreads = 8;

/// A job that has not started, and the deadline that hands it to the pool.
struct Waiting {
  Waiting(Clock& clock, Instant at, Jobs::Job work, std::function<void()> start)
      : job(std::move(work)), deadline(clock, at), on_due(deadline.token(), std::move(start)) {}

  Jobs::Job job;
  Deadline deadline;
  std::stop_callback<std::function<void()>> on_due;
};

}  // namespace

struct Runtime::Pool {
  asio::thread_pool threads{kPoolThreads};
};

Result<std::unique_ptr<Runtime>> Runtime::make() {
  try {
    return std::make_unique<Runtime>();
  } catch (const std::system_error& error) {
    return io_error(IoError::Kind::Other, "Failed building the Runtime: {}",
                    error.code().message());
  }
}

Runtime::Runtime(Clock& clock) : clock_(clock), pool_(std::make_unique<Pool>()) {}

Runtime::~Runtime() = default;

/// Shared with the pool's queue, which may still name a job after its owner has gone.
class Jobs::State : public std::enable_shared_from_this<State> {
 public:
  void add(Clock& clock, asio::thread_pool& pool, Instant at, Job job) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    const auto id = added_++;
    waiting_.try_emplace(id, clock, at, std::move(job), [this, &pool, id] {
      asio::post(pool, [self = shared_from_this(), id] { self->run(id); });
    });
  }

  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    const auto dropped = std::exchange(waiting_, {});
    idle_.wait(lock, [this] { return running_ == 0; });
    lock.unlock();
  }

 private:
  void run(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    auto due = waiting_.extract(id);
    if (!due) return;
    ++running_;
    lock.unlock();

    due.mapped().job();
    due = {};

    lock.lock();
    if (--running_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::unordered_map<std::uint64_t, Waiting> waiting_;
  std::uint64_t added_ = 0;
  std::size_t running_ = 0;
  bool closed_ = false;
};

Jobs::Jobs(Runtime& runtime) : runtime_(runtime), state_(std::make_shared<State>()) {}

void Jobs::post(Job job) { post_at(Instant::min(), std::move(job)); }

void Jobs::post_at(Instant at, Job job) {
  state_->add(runtime_.clock(), runtime_.pool_->threads, at, std::move(job));
}

void Jobs::close() { state_->close(); }

}  // namespace base
