#include "app/gui/gui.h"

#include <cstdlib>

#include "app/gui/app.h"
#include "app/gui/screens.h"
#include "app/gui/window.h"
#include "app/gui/workers.h"
#include "base/say.h"
#include "base/scope_exit.h"
#include "platform/desktop.h"
#include "platform/signals.h"

namespace vantorell::gui {
namespace {

using platform::Signal;
using platform::SignalListener;

/// Whether the listener has heard a signal since it was last asked.
bool take_signal(SignalListener& listener) {
  if (!listener.token().stop_requested()) return false;
  listener.rearm();
  return true;
}

/// Keeps the state up with its worker, the user and the signals, until it is closed.
class Loop {
 public:
  Loop(Window& window, base::Runtime& runtime, SignalListener ctrl_c, SignalListener ending)
      : window_(window),
        screens_(window.scale()),
        app_(std::bind_front(work, std::ref(runtime)), [this] { wake(); }),
        ctrl_c_(std::move(ctrl_c)),
        ending_(std::move(ending)) {}

  void run() {
    turn_until_closed([this](std::stop_token signal) { show(signal); });
    window_.hide();
  }

  /// Winds the work down without using the display.
  void end_unseen() {
    app_.logic();
    app_.request_end();
    turn_until_closed([this](std::stop_token signal) { woken_.wait(signal); });
    app_.join();
  }

 private:
  static void work(base::Runtime& runtime, const Worker& worker, const Order& order) {
    if (order.persistent) return persistent(worker, order, runtime.clock());
    temporary(worker, order, runtime);
  }

  void wake() {
    woken_.notify();
    Window::wake();
  }

  /// `idle` returns when there may be news, and at the latest when its token tells of a signal.
  void turn_until_closed(const std::function<void(std::stop_token)>& idle) {
    while (!app_.shows<screen::Closed>()) {
      const base::EitherStop signal(ctrl_c_.token(), ending_.token());
      idle(signal.token());

      app_.logic();
      if (window_.take_close_request()) app_.request_close();
      if (take_signal(ctrl_c_)) app_.interrupt();
      if (take_signal(ending_)) app_.request_end();
    }
  }

  void show(std::stop_token signal) {
    window_.draw([&](Key key) {
      const auto action = screens_.ui(app_.screen(), app_.form(), key);
      if (action) app_.perform(*action, signal);
    });
    if (app_.shows<screen::Closed>()) return;
    const std::stop_callback on_signal(signal, Window::wake);
    Window::wait(screens_.animated() ? Window::Until::NextFrame : Window::Until::Input);
  }

  Window& window_;
  Screens screens_;
  base::Notify woken_;
  App app_;
  // Destroyed before `app_` waits for its worker, so that a signal can end the process if that is
  // stuck in the keyring.
  SignalListener ctrl_c_;
  SignalListener ending_;
};

}  // namespace

Result<void> run(base::Runtime& runtime) {
  const auto window = TRY(Window::open());
  auto ctrl_c = TRY(SignalListener::make({Signal::CtrlC}));
  auto ending = TRY(SignalListener::make({Signal::ConsoleClose, Signal::Shutdown}));
  Loop loop(*window, runtime, std::move(ctrl_c), std::move(ending));

  platform::desktop::on_display_lost([&] {
    loop.end_unseen();
    base::say("error: the display was lost");
    // The toolkit's libraries are in no state to be cleaned up.
    std::_Exit(EXIT_FAILURE);
  });
  const base::ScopeExit forget([] { platform::desktop::on_display_lost({}); });
  loop.run();
  return {};
}

}  // namespace vantorell::gui
