/*
 * Runs the window as a state machine. User actions enter through `perform`, and events from the
 * worker through `logic`, where an `after` overload turns each into the next screen. Commands go
 * back to the worker over the same channels. Closing often changes no screen at once: it sends a
 * command or sets a flag, and a later event from the worker finishes it.
 */
#include "app/gui/app.h"

#include "app/user_paths.h"
#include "base/overloaded.h"
#include "base/text.h"
#include "platform/desktop.h"
#include "platform/folders.h"

namespace vantorell::gui {

App::App(Work work, Wake wake) : work_(std::move(work)), wake_(std::move(wake)) {
  form_.folder = fmt::format("{}", platform::home_folder().value_or(Path()) / "Vantorell");
}

void App::logic() {
  // Checked again for each event, because handling one may close the window or drop the channels.
  while (channels_ && !shows<screen::Closed>()) {
    const auto event = channels_->events.try_receive();
    if (!event) return;
    screen_ = std::visit([this](const auto& kind) { return this->after(kind); }, *event);
  }
}

Screen App::after(const event::Code& code) {
  auto image = QrImage::make(code.payload);
  if (image) return screen::Pairing{*std::move(image), code.url, code.code};
  // Without a code to show, the pairing cannot go on. Dropping the channels also keeps later
  // events of this worker from replacing the form.
  cancel_worker();
  form_.error = image.error().text();
  return screen::Form{};
}

Screen App::after(const event::Approved&) {
  approved_ = true;
  return screen::Connecting{};
}

Screen App::after(const event::Done& done) {
  return screen::Mounted{.label = done.reply, .folder = order_.folder, .temporary = false};
}

Screen App::after(const event::Failed& failed) {
  // The mount never came up, so nothing is left to unmount before closing.
  if (close_pending_) return screen::Closed{};
  form_.error = failed.error;
  return screen::Form{};
}

Screen App::after(const event::Mounted& mounted) {
  if (close_pending_) {
    send(Cmd::Unmount);
    return screen::Draining{};
  }
  return screen::Mounted{.label = mounted.label, .folder = order_.folder, .temporary = true};
}

Screen App::after(const event::Unsynced& unsynced) {
  // Nobody may be there to answer, so the question is settled at once.
  if (ending_) send(Cmd::Discard);
  return screen::Unsynced{unsynced.list};
}

void App::perform(const Action& action, std::stop_token stop) {
  std::visit(
      base::Overloaded{
          [&](const action::Browse&) { browse(stop); },
          [&](const action::Connect&) { connect(); },
          [&](const action::Cancel&) {
            cancel_worker();
            screen_ = screen::Form{};
          },
          [&](const action::Open& open) { std::ignore = platform::desktop::open(open.target); },
          [&](const action::Close&) { request_close(); },
          [&](const action::Send& message) { send(message.command); },
      },
      action);
}

void App::request_close() {
  // The unmount is already under way, or waits for the user's decision.
  if (shows<screen::Draining>() || shows<screen::Unsynced>()) return;
  if (shows<screen::Mounted>() && !order_.persistent) {
    send(Cmd::Unmount);
  } else if (shows<screen::Connecting>() && !order_.persistent && approved_) {
    // There is no mount to unmount yet. The worker's next `Mounted` or `Failed` event carries the
    // close out.
    close_pending_ = true;
  } else {
    screen_ = screen::Closed{};
  }
}

void App::request_end() {
  ending_ = true;
  // This has to be sent here, as `request_close` does nothing on that screen.
  if (shows<screen::Unsynced>()) send(Cmd::Discard);
  request_close();
}

void App::interrupt() {
  // Tested before `request_end` sets the flag, so that the first Ctrl-C does not cut the wait
  // short.
  if (ending_) send(Cmd::StopWaiting);
  request_end();
}

void App::join() {
  cancel_worker();
  // Assigning an empty thread joins the old one, which in turn has joined any before it.
  worker_ = {};
}

void App::browse(std::stop_token stop) {
  const auto picked = platform::desktop::pick_folder(stop);
  if (picked) form_.folder = fmt::format("{}", *picked);
}

Result<Order> App::read_form() const {
  const std::string identity(base::trim(form_.identity));
  if (identity.empty()) return fail("Enter your Vantorell identity.");
  const auto folder = TRY(prepare_folder(base::trim(form_.folder)));
  return Order{identity, folder, form_.persistent, form_.mode};
}

void App::connect() {
  auto order = read_form();
  if (!order) {
    form_.error = order.error().text();
    return;
  }
  form_.error.reset();
  order_ = *std::move(order);
  approved_ = false;
  start_worker();
  screen_ = screen::Connecting{};
}

void App::start_worker() {
  cancel_worker();
  // Each worker gets its own channels, so a cancelled one cannot send events into its successor's
  // run.
  channels_ = std::make_shared<Channels>();
  // The old thread moves into the new one, which waits for it there, so the window does not
  // freeze. It was asked to stop beforehand, since `worker_` no longer refers to it after the
  // move.
  worker_ = std::jthread([this, order = order_, channels = channels_,
                          previous = std::move(worker_)](std::stop_token cancel) mutable {
    // One that was cancelled as its approval came has a mount to close, and we can have only one.
    if (previous.joinable()) previous.join();
    work_(Worker(channels, wake_, cancel), order);
  });
}

void App::cancel_worker() {
  worker_.request_stop();
  channels_.reset();
}

void App::send(Cmd command) {
  if (channels_) channels_->commands.send(command);
}

}  // namespace vantorell::gui
