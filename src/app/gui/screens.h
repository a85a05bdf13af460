#pragma once

#include <cstddef>
#include <optional>

#include "app/gui/app.h"
#include "app/gui/qr_texture.h"
#include "app/gui/widgets.h"

namespace vantorell::gui {

/// What each screen shows. The window must outlive it.
class Screens {
 public:
  explicit Screens(theme::Scale px) : widgets_(px) {}

  /// Lays out one frame, in which the user may edit `form` and do one thing more.
  std::optional<Action> ui(const Screen& screen, Form& form, Key key);

  /// Whether that frame showed something that moves.
  bool animated() const { return widgets_.animated(); }

 private:
  void enter(const Screen& screen);

  void draw(Form& form);
  void draw(const screen::Pairing& pairing);
  void draw(const screen::Connecting&);
  void draw(const screen::Mounted& mounted);
  void draw(const screen::Draining&);
  void draw(const screen::Unsynced& unsynced);
  static void draw(const screen::Closed&) {}

  Widgets widgets_;
  std::optional<std::size_t> shown_;  ///< Which kind of screen.
  std::optional<QrTexture> qr_;
  std::optional<Action> action_;
};

}  // namespace vantorell::gui
