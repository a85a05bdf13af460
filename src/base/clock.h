#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/threading.h"
#include "base/time.h"

namespace base {

/// The time, and all waiting for it to pass. Safe to use from any thread; outlives its users.
class Clock {
 public:
  /// The real clock.
  static Clock& system();

  virtual ~Clock() = default;

  virtual Instant now() const = 0;
  virtual SystemTime wall_time() const = 0;

  /// Waits for `duration`. False if `stop` was requested.
  [[nodiscard]] bool sleep(Duration duration, std::stop_token stop);

 protected:
  /// Called when a new deadline has become the earliest one.
  virtual void next_deadline_changed() = 0;

  /// The earliest deadline that has not expired and is not before `from`.
  std::optional<Instant> next_deadline(Instant from = Instant::min()) const;

  /// Expires every deadline up to `now()`.
  void expire_deadlines();

 private:
  friend class Deadline;
  using Key = std::pair<Instant, std::uint64_t>;

  Key schedule(Instant at, std::stop_source source);
  void cancel(Key key);

  mutable std::mutex mutex_;
  std::map<Key, std::stop_source> deadlines_;
  std::uint64_t scheduled_ = 0;
};

/// Puts a time limit on any call that takes a stop token:
///
///   const Deadline deadline(clock, 10s, stop);
///   const auto revoked = client.self_revoke(deadline.token());
///   if (!revoked && deadline.expired()) ...
class Deadline {
 public:
  Deadline(Clock& clock, Instant at, std::stop_token outer = {});
  Deadline(Clock& clock, Duration limit, std::stop_token outer = {});
  ~Deadline();

  /// Requests a stop once the time is up, or when `outer` does.
  std::stop_token token() const { return source_.get_token(); }
  bool expired() const;

 private:
  Clock& clock_;
  std::stop_source source_;
  StopLink outer_;
  Clock::Key key_;
};

}  // namespace base
