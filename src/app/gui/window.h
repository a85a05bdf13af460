#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "app/failure.h"
#include "app/gui/focus.h"
#include "app/gui/theme.h"

struct GLFWwindow;

namespace vantorell::gui {

/// The native window, with the toolkit ready to draw in it. A process has at most one, which only
/// its main thread uses.
class Window {
 public:
  /// Lays out one frame, for which `key` was pressed.
  using Frame = std::function<void(Key key)>;

  static Result<std::unique_ptr<Window>> open();

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  theme::Scale scale() const;

  /// Runs the input so far through as many frames as it takes, and shows the last.
  void draw(const Frame& frame);

  enum class Until { Input, NextFrame };

  /// Waits for input or `wake`.
  static void wait(Until until);

  /// Safe to use from any thread while the window lives.
  static void wake();

  /// Whether the user has asked to close it since the last call.
  bool take_close_request();

  void hide();

 private:
  struct Keystroke {
    int code = 0;  ///< As GLFW numbers keys and modifiers.
    int modifiers = 0;
  };
  struct Point {
    float x = 0;
    float y = 0;
  };
  struct Click {
    Point at;
    bool down = false;
  };
  using Input = std::variant<std::monostate, Keystroke, char32_t, Click>;

  explicit Window(GLFWwindow* native);

  static Window& of(GLFWwindow* native);
  void listen();
  void play(const Input& input, const Frame& frame);

  GLFWwindow* const native_;
  std::vector<Input> inputs_;  ///< Not played yet.
  Point pointer_;
  bool button_down_ = false;  ///< As far as the input has been played.
};

}  // namespace vantorell::gui
