#include "app/gui/focus.h"

#include <algorithm>

namespace vantorell::gui {

void Focus::begin(Key key) {
  moved_ = false;
  if ((key == Key::Tab || key == Key::BackTab) && !round_.empty()) {
    if (key == Key::BackTab) std::ranges::reverse(round_);
    auto next = std::ranges::find(round_, current_);
    if (next == round_.end() || ++next == round_.end()) next = round_.begin();
    move_to(*next);
  }
  round_.clear();
}

void Focus::move_to(std::string_view name) {
  current_ = name;
  moved_ = true;
}

}  // namespace vantorell::gui
