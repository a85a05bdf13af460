#pragma once

#include <initializer_list>
#include <memory>
#include <stop_token>

#include "base/result.h"

namespace platform {

/// The ways in which a process is asked to end. One that nobody listens for ends it at once.
enum class Signal {
  CtrlC,
  ConsoleClose,
  Shutdown,
};

/// While it lives, its signals request a stop and no longer end the process. Several listeners
/// for one signal all hear it. Safe to use from any thread.
class SignalListener {
 public:
  static base::Result<SignalListener> make(std::initializer_list<Signal> signals);

  SignalListener(SignalListener&&) noexcept;
  ~SignalListener();

  /// Requests a stop once a signal has come since `make` or the last `rearm`.
  std::stop_token token() const;

  /// Forgets the signals so far, so that the next `token` waits for another one.
  void rearm();

 private:
  class State;

  explicit SignalListener(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

/// From now on, writing to a pipe or socket that nobody reads is an error like any other and does
/// not end the process.
void ignore_broken_pipes();

}  // namespace platform
