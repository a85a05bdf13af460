/*
 * Turns the current screen into widgets, one frame at a time, and the user's presses into at most
 * one action. The ui method opens the frame, sets up a screen of a new kind, runs the draw
 * overload for it and closes the frame. The overloads do not carry anything out: they leave the
 * action in action_, which ui hands over and empties at the end, so the screen does not change
 * halfway through its own layout.
 */
#include "app/gui/screens.h"

#include "app/qr.h"
#include "base/overloaded.h"

namespace vantorell::gui {
namespace {

using figures::Emblem;

// Serves as the caption, the field's name and the name that enter gives the focus to, so all three
// must stay the same text.
constexpr const char* kIdentity = "Vantorell identity";
constexpr const char* kFolder = "Folder";

constexpr Choice kCacheModes[] = {
    {"Online only", "off"},
    {"On demand", "on-demand"},
    {"Keep all offline", "pinned"},
};

constexpr TextStyle kCaption = {.face = Face::Medium};
constexpr TextStyle kMessage = {.face = Face::Medium, .centred = true};

constexpr float kHalf = 0.5F;
constexpr float kFolderShare = 0.72F;

}  // namespace

std::optional<Action> Screens::ui(const Screen& screen, Form& form, Key key) {
  widgets_.begin_frame(key);
  // Only the kind of screen is compared, so new contents within one kind do not run enter again.
  // It comes after begin_frame, so a Tab pressed on the old screen cannot shift the focus chosen
  // for the new one.
  if (shown_ != screen.index()) enter(screen);
  // The form is edited in place, while the screen is constant, so its case draws the caller's form
  // instead of the alternative itself.
  std::visit(base::Overloaded{[&](const screen::Form&) { draw(form); },
                              [&](const auto& other) { draw(other); }},
             screen);
  widgets_.end_frame();
  return std::exchange(action_, std::nullopt);
}

void Screens::enter(const Screen& screen) {
  shown_ = screen.index();
  // Screens come unasked, so none begins on a button, which a stray key would press.
  widgets_.focus(std::holds_alternative<screen::Form>(screen) ? kIdentity : "");
  // The texture lives as long as its pairing screen is shown. Its draw overload relies on this and
  // uses qr_ without a check.
  qr_.reset();
  if (const auto* pairing = std::get_if<screen::Pairing>(&screen)) qr_.emplace(pairing->image);
}

void Screens::draw(Form& form) {
  widgets_.space(3);
  widgets_.emblem(Emblem::Product);
  widgets_.space();
  widgets_.label(kIdentity, kCaption);
  widgets_.field(kIdentity, form.identity);
  widgets_.space();

  widgets_.label(kFolder, kCaption);
  widgets_.field(kFolder, form.folder, kFolderShare);
  Widgets::same_row();
  if (widgets_.button("Browse…")) action_ = action::Browse{};
  widgets_.space();

  widgets_.checkbox("Keep after restart", form.persistent);
  widgets_.space();
  if (form.persistent) widgets_.combo("Cache", kCacheModes, form.mode);
  widgets_.space();

  // Enter connects from anywhere in the form, but only if no widget above has taken it: a focused
  // Browse button or an open list of choices uses it first. This therefore has to come after them.
  if (widgets_.button("Connect", Emphasis::Primary) || widgets_.take(Key::Enter)) {
    action_ = action::Connect{};
  }
  if (form.error) widgets_.label(*form.error, {.colour = theme::Colour::Error});
}

void Screens::draw(const screen::Pairing& pairing) {
  widgets_.centre_vertically();
  widgets_.pixel_image(qr_->id(), pairing.image.modules, pairing.image.scale);
  widgets_.space();
  if (widgets_.link("Approve in browser")) action_ = action::Open{pairing.url};
  widgets_.space();
  widgets_.label(fmt::format("Verification code: {}", qr::group(pairing.code)),
                 {.face = Face::Large, .centred = true});
  widgets_.space();
  widgets_.busy("Waiting for approval…");
  widgets_.space(2);
  if (widgets_.button("Cancel")) action_ = action::Cancel{};
}

void Screens::draw(const screen::Connecting&) {
  widgets_.centre_vertically();
  widgets_.busy("Connecting…");
}

void Screens::draw(const screen::Mounted& mounted) {
  widgets_.centre_vertically();
  widgets_.emblem(Emblem::Success);
  widgets_.label(mounted.label, kMessage);
  widgets_.space(2);
  if (widgets_.button("Open folder", Emphasis::Primary, kHalf)) {
    action_ = action::Open{mounted.folder};
  }
  Widgets::same_row();
  // Either button fills what the first one, at half the width, leaves of the row.
  if (mounted.temporary) {
    if (widgets_.button("Unmount")) action_ = action::Send{Cmd::Unmount};
  } else {
    if (widgets_.button("Close")) action_ = action::Close{};
  }
}

void Screens::draw(const screen::Draining&) {
  widgets_.centre_vertically();
  widgets_.busy("Waiting for uploads to finish…");
  widgets_.space(2);
  if (widgets_.button("Stop waiting")) action_ = action::Send{Cmd::StopWaiting};
}

void Screens::draw(const screen::Unsynced& unsynced) {
  widgets_.centre_vertically();
  widgets_.emblem(Emblem::Warning);
  widgets_.label("These files could not be uploaded and exist only in this session:", kMessage);
  widgets_.space();
  widgets_.list(unsynced.list);
  widgets_.space();
  if (widgets_.button("Retry", Emphasis::Primary, kHalf)) action_ = action::Send{Cmd::Retry};
  Widgets::same_row();
  if (widgets_.button("Discard and close")) action_ = action::Send{Cmd::Discard};
}

}  // namespace vantorell::gui
