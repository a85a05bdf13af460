#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/gui/figures.h"
#include "app/gui/focus.h"
#include "app/gui/fonts.h"
#include "app/gui/theme.h"

namespace vantorell::gui {

struct TextStyle {
  Face face = Face::Regular;
  theme::Colour colour = theme::Colour::Text;
  bool centred = false;
};

enum class Emphasis { Primary, Secondary };

struct Choice {
  const char* label;
  std::string_view value;
};

/// One column of widgets that fills the window, drawn anew in each frame from top to bottom. A
/// control is named by its text, which must be a literal. A `share` is of the width that is left
/// in the row.
class Widgets {
 public:
  explicit Widgets(theme::Scale px);

  /// `key` was pressed for this frame.
  void begin_frame(Key key);
  void end_frame();

  /// Whether the frame showed something that moves.
  bool animated() const { return animated_; }

  /// Puts the keyboard on a control of this frame, or on none.
  void focus(std::string_view name) { focus_.move_to(name); }

  /// Whether `key` was pressed and no control has used it yet.
  bool take(Key key);

  // Layout.

  /// Call it first, to have the column in the middle of the window and not at its top.
  void centre_vertically();
  void space(int count = 1);
  /// The next widget goes beside the last one.
  static void same_row();

  // What is only shown.

  void label(std::string_view text, const TextStyle& style = {});
  void emblem(figures::Emblem kind);
  /// A spinner with a label beside it.
  void busy(std::string_view text);
  /// A square of `cells` on a side, each of which takes the same whole number of pixels.
  void pixel_image(void* texture, int cells, int cell_points);
  /// It scrolls if that is the only way to leave room for a row of buttons below.
  void list(std::span<const std::string> texts);

  // Controls. Those that give a flag tell whether they were pressed.

  void field(const char* name, std::string& text, float share = 1);
  bool button(const char* text, Emphasis emphasis = Emphasis::Secondary, float share = 1);
  bool link(const char* text);
  void checkbox(const char* text, bool& ticked);
  void combo(const char* text, std::span<const Choice> choices, std::string& value);

 private:
  struct Control;

  float width(float share = 1) const;
  Control control(const char* name, float width, float height);
  void write(std::string_view text, const ImRect& area, const TextStyle& style);
  void ring(ImRect area, float gap, float rounding) const;
  void choices_popup(const ImRect& face, std::span<const Choice> choices, std::string& value);

  const theme::Scale px_;
  Fonts fonts_;
  Focus focus_;
  Key key_ = Key::None;
  bool animated_ = false;
  float column_top_ = 0;

  // What is drawn can be measured only afterwards, so these are of the frame before.
  float column_height_ = 0;
  float list_height_ = 0;
};

}  // namespace vantorell::gui
