#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/gui/messages.h"
#include "app/gui/qr_image.h"

namespace vantorell::gui {

/// What the user has filled in. It outlasts the screen that shows it.
struct Form {
  std::string identity;
  std::string folder;
  std::string mode = "on-demand";
  bool persistent = false;
  std::optional<std::string> error;
};

namespace screen {

struct Form {};
struct Pairing {
  QrImage image;
  std::string url;
  std::string code;
};
struct Connecting {};
struct Mounted {
  std::string label;
  Path folder;
  bool temporary = false;
};
struct Draining {};
struct Unsynced {
  std::vector<std::string> list;
};
/// The window has done its job, and goes.
struct Closed {};

}  // namespace screen

using Screen = std::variant<screen::Form, screen::Pairing, screen::Connecting, screen::Mounted,
                            screen::Draining, screen::Unsynced, screen::Closed>;

namespace action {

struct Browse {};
struct Connect {};
struct Cancel {};
struct Open {
  std::string target;  ///< A folder or an address.
};
struct Close {};
struct Send {
  Cmd command;
};

}  // namespace action

/// What the user can do on a screen.
using Action = std::variant<action::Browse, action::Connect, action::Cancel, action::Open,
                            action::Close, action::Send>;

/// The state of the window, and every way in which it changes. One thread drives it. Once a
/// temporary mount is approved, only its worker can bring the window to `Closed`.
class App {
 public:
  /// Does the work of a Connect, on a thread that `App` owns. Never two at a time.
  using Work = std::function<void(const Worker&, const Order&)>;

  App(Work work, Wake wake);

  Form& form() { return form_; }
  const Screen& screen() const { return screen_; }

  template <class Kind>
  bool shows() const {
    return std::holds_alternative<Kind>(screen_);
  }

  /// Follows the events that have arrived.
  void logic();

  /// Only `Browse` waits, for the user or for `stop`.
  void perform(const Action& action, std::stop_token stop = {});

  /// The user wants the window closed.
  void request_close();

  /// The process is to end, and there may be nobody to ask. A temporary mount still pushes its
  /// changes, and leaves in its folder the files that it cannot push.
  void request_end();

  /// Ctrl-C: `request_end` at first. After that it stops the wait for changes.
  void interrupt();

  /// Cancels the worker and waits for it, as the destructor does.
  void join();

 private:
  Screen after(const event::Code& code);
  Screen after(const event::Approved&);
  Screen after(const event::Done& done);
  Screen after(const event::Failed& failed);
  Screen after(const event::Mounted& mounted);
  Screen after(const event::Unsynced& unsynced);
  static Screen after(const event::Draining&) { return screen::Draining{}; }
  static Screen after(const event::Exit&) { return screen::Closed{}; }

  void browse(std::stop_token stop);
  Result<Order> read_form() const;
  void connect();
  void start_worker();
  void cancel_worker();
  void send(Cmd command);

  const Work work_;
  const Wake wake_;

  Form form_;
  Screen screen_;
  Order order_;                 ///< Of the last Connect that was accepted.
  bool approved_ = false;       ///< Its pairing.
  bool close_pending_ = false;  ///< The window was to close while its mount was starting.
  bool ending_ = false;

  std::shared_ptr<Channels> channels_;  ///< None while no worker is listened to.
  std::jthread worker_;
};

}  // namespace vantorell::gui
