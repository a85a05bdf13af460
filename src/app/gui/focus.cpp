/*
 * Moves the keyboard focus round the names enlisted in the last frame, then empties the round for
 * the coming frame to fill.
 */
#include "app/gui/focus.h"

#include <algorithm>

namespace vantorell::gui {

void Focus::begin(Key key) {
  moved_ = false;
  if ((key == Key::Tab || key == Key::BackTab) && !round_.empty()) {
    if (key == Key::BackTab) std::ranges::reverse(round_);
    const auto here = std::ranges::find(round_, current_);
    // The last name, or one that is not in the round, leads to the first: of a, b and c, b gives c
    // and c gives a.
    move_to(round_.end() - here > 1 ? here[1] : round_.front());
  }
  round_.clear();
}

void Focus::move_to(std::string_view name) {
  current_ = name;
  moved_ = true;
}

}  // namespace vantorell::gui
