#pragma once

#include <string_view>
#include <vector>

namespace vantorell::gui {

/// A key that moves between controls or works one. The keys that edit text are the toolkit's.
enum class Key { None, Tab, BackTab, Enter, Space, Escape, Up, Down, PageUp, PageDown };

/// Which control has the keyboard. The toolkit's own Tab would stop at text fields only. Controls
/// go by their names, which must outlive this.
class Focus {
 public:
  /// Begins a frame. Tab and BackTab go round the controls of the frame before.
  void begin(Key key);

  /// Adds a control to this frame's round.
  void enlist(std::string_view name) { round_.push_back(name); }

  bool is_on(std::string_view name) const { return current_ == name; }

  /// Whether the focus has moved in this frame.
  bool moved() const { return moved_; }

  /// The empty name is that of no control.
  void move_to(std::string_view name);

 private:
  std::vector<std::string_view> round_;
  std::string_view current_;
  bool moved_ = false;
};

}  // namespace vantorell::gui
