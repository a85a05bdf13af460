#include "platform/signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <semaphore.h>

#include "base/threading.h"
#include "platform/linux/system_call.h"

namespace platform {
namespace {

int number_of(Signal signal) {
  switch (signal) {
    case Signal::CtrlC: return SIGINT;
    case Signal::ConsoleClose: return SIGHUP;
    case Signal::Shutdown: return SIGTERM;
  }
  std::unreachable();
}

using Alarm = base::Guarded<std::stop_source>;

/// Carries signals from their handler, which may do next to nothing, to a thread that raises the
/// listeners' alarms.
class Dispatcher {
 public:
  static Dispatcher& instance() {
    static Dispatcher dispatcher;
    return dispatcher;
  }

  base::Result<void> add(int number, Alarm& alarm) {
    const auto routes = routes_.lock();
    auto& route = (*routes)[number];
    if (route.alarms.empty()) route.before = TRY(take_over(number));
    route.alarms.insert(&alarm);
    return {};
  }

  void remove(Alarm& alarm) {
    const auto routes = routes_.lock();
    for (auto& [number, route] : *routes) {
      if (route.alarms.erase(&alarm) != 0 && route.alarms.empty()) {
        ::sigaction(number, &route.before, nullptr);
      }
    }
  }

 private:
  using Action = struct sigaction;

  struct Route {
    std::set<Alarm*> alarms;
    Action before{};
  };

  Dispatcher() {
    ::sem_init(&wake_, 0, 0);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }

  /// Installs the handler and gives what was there before.
  static base::Result<Action> take_over(int number) {
    Action before{};
    TRY(checked(::sigaction(number, nullptr, &before)));
    // Whoever ran us under nohup(1) wants us to go on without a console.
    if (number == SIGHUP && before.sa_handler == SIG_IGN) return before;

    Action action{};
    action.sa_handler = [](int arrived) { instance().note(arrived); };
    action.sa_flags = SA_RESTART;
    TRY(checked(::sigaction(number, &action, nullptr)));
    return before;
  }

  void note(int number) {
    arrived_[number] = true;
    ::sem_post(&wake_);
  }

  void run(std::stop_token stop) {
    const std::stop_callback wake(stop, [this] { ::sem_post(&wake_); });
    while (!stop.stop_requested()) {
      ::sem_wait(&wake_);
      for (const auto& source : sources_to_stop()) source.request_stop();
    }
  }

  /// Copies, so that stop callbacks run without a lock and may use the listeners.
  std::vector<std::stop_source> sources_to_stop() {
    std::vector<std::stop_source> sources;
    const auto routes = routes_.lock();
    for (const auto& [number, route] : *routes) {
      if (!arrived_[number].exchange(false)) continue;
      for (Alarm* alarm : route.alarms) sources.push_back(*alarm->lock());
    }
    return sources;
  }

  std::array<std::atomic<bool>, NSIG> arrived_{};
  sem_t wake_{};
  base::Guarded<std::map<int, Route>> routes_;
  std::jthread thread_;
};

}  // namespace

class SignalListener::State {
 public:
  ~State() { Dispatcher::instance().remove(alarm); }

  Alarm alarm;
};

base::Result<SignalListener> SignalListener::make(std::initializer_list<Signal> signals) {
  auto state = std::make_unique<State>();
  for (const Signal signal : signals) {
    TRY(Dispatcher::instance().add(number_of(signal), state->alarm));
  }
  return SignalListener(std::move(state));
}

SignalListener::SignalListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
SignalListener::SignalListener(SignalListener&&) noexcept = default;
SignalListener::~SignalListener() = default;

std::stop_token SignalListener::token() const { return state_->alarm.lock()->get_token(); }

void SignalListener::rearm() {
  const auto source = state_->alarm.lock();
  if (source->stop_requested()) *source = std::stop_source();
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
