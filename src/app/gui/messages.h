#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/mailbox.h"
#include "base/path.h"
#include "base/threading.h"

// What passes between the window and the worker of one Connect.
namespace vantorell::gui {

/// What the user has asked for.
struct Order {
  std::string identity;
  base::Path folder;  ///< Canonical, and empty when it was given.
  bool persistent = false;
  std::string mode;  ///< The cache mode, if the mount is persistent.
};

namespace event {

/// A pairing waits for approval.
struct Code {
  std::string payload;
  std::string url;
  std::string code;
};
struct Approved {};
/// The daemon has taken the mount.
struct Done {
  std::string reply;
};
struct Failed {
  std::string error;
};
/// The temporary mount runs.
struct Mounted {
  std::string label;
};
struct Draining {};
struct Unsynced {
  std::vector<std::string> list;
};
/// The temporary mount is closed.
struct Exit {};

}  // namespace event

using Event = std::variant<event::Code, event::Approved, event::Done, event::Failed, event::Mounted,
                           event::Draining, event::Unsynced, event::Exit>;

/// What the window tells a temporary mount.
enum class Cmd { Unmount, Retry, Discard, StopWaiting };

struct Channels {
  base::Mailbox<Event> events;
  base::Mailbox<Cmd> commands;
};

/// Has the window look at its events. Called from any thread.
using Wake = std::function<void()>;

/// The worker's side of the window.
class Worker {
 public:
  Worker(std::shared_ptr<Channels> channels, Wake wake, std::stop_token cancel)
      : channels_(std::move(channels)), wake_(std::move(wake)), cancel_(std::move(cancel)) {}

  void send(Event event) const {
    channels_->events.send(std::move(event));
    wake_();
  }

  void code(std::string payload, std::string url, std::string code) const {
    send(event::Code{std::move(payload), std::move(url), std::move(code)});
  }

  /// Waits for a command. None if the worker is cancelled, or if `stop` came.
  std::optional<Cmd> next_command(std::stop_token stop = {}) const {
    const base::EitherStop either(cancel_, stop);
    return channels_->commands.receive(either.token());
  }

  /// Requests a stop once the window neither listens nor commands any more.
  std::stop_token cancel() const { return cancel_; }

 private:
  std::shared_ptr<Channels> channels_;
  Wake wake_;
  std::stop_token cancel_;
};

}  // namespace vantorell::gui
