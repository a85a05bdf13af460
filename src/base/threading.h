#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <utility>

namespace base {

/// A value that can be reached only while its mutex is held.
///
///   rooms_.lock()->clear();
template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  template <class Value>
  class [[nodiscard]] Locked {
   public:
    Locked(Mutex& mutex, Value& value) : lock_(mutex), value_(&value) {}

    Value& operator*() const { return *value_; }
    Value* operator->() const { return value_; }

   private:
    std::unique_lock<Mutex> lock_;
    Value* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  Locked<T> lock() { return {mutex_, value_}; }
  Locked<const T> lock() const { return {mutex_, value_}; }

 private:
  mutable Mutex mutex_;
  T value_{};
};

/// A mutex that serves its waiters in order of arrival, so that a busy loop starves nobody.
class FairMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t turn_ = 0;
};

/// Wakes one waiter. While nobody waits, one notification is remembered.
class Notify {
 public:
  void notify();

  /// Waits for a notification and uses it up. False if `stop` came instead.
  bool wait(std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool notified_ = false;
};

/// While it lives, a stop request on `from` is passed on to `to`.
class StopLink {
 public:
  StopLink(std::stop_token from, std::stop_source to) : callback_(from, Forward{std::move(to)}) {}

 private:
  struct Forward {
    void operator()() const { to.request_stop(); }
    std::stop_source to;
  };

  std::stop_callback<Forward> callback_;
};

/// One token for two reasons to stop.
class EitherStop {
 public:
  EitherStop(std::stop_token one, std::stop_token other)
      : one_(std::move(one), source_), other_(std::move(other), source_) {}

  /// Requests a stop once either of the two does, for as long as this object lives.
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  StopLink one_;
  StopLink other_;
};

/// Blocks until `stop` is requested.
void wait_for_stop(std::stop_token stop);

}  // namespace base
