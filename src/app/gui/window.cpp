#include "app/gui/window.h"

#include <algorithm>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include "base/scope_exit.h"

namespace vantorell::gui {
namespace {

constexpr const char* kTitle = "Vantorell";
constexpr int kWidth = 420;
constexpr int kHeight = 560;
constexpr double kFrameSeconds = 1.0 / 30;

/// A change takes the toolkit some frames: the focus moves, glyphs are added, sizes are measured.
/// They cost next to nothing, because only the last is painted.
constexpr int kFramesToSettle = 4;

std::unexpected<Failure> toolkit_error() {
  const char* text = nullptr;
  glfwGetError(&text);
  return fail("{}", text != nullptr ? text : "cannot open a window");
}

Key control_key(int code, int modifiers) {
  switch (code) {
    case GLFW_KEY_TAB: return (modifiers & GLFW_MOD_SHIFT) != 0 ? Key::BackTab : Key::Tab;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_UP: return Key::Up;
    case GLFW_KEY_DOWN: return Key::Down;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    default: return Key::None;
  }
}

/// A key that is held down repeats, unless that would press a button over and over.
bool counts(int code, int action) {
  if (code == GLFW_KEY_UNKNOWN || action == GLFW_RELEASE) return false;
  const Key key = control_key(code, 0);
  return action == GLFW_PRESS || (key != Key::Enter && key != Key::Space);
}

/// GLFW numbers keys by where they are on a US keyboard, but Ctrl-A goes by the letter.
int by_layout(int code) {
  const char* name = glfwGetKeyName(code, 0);
  const bool is_letter = name != nullptr && *name >= 'a' && *name <= 'z';
  return is_letter ? GLFW_KEY_A + (*name - 'a') : code;
}

void hold(int code, int modifiers) {
  auto& io = ImGui::GetIO();
  io.KeysDown[code] = true;
  io.KeyCtrl = (modifiers & GLFW_MOD_CONTROL) != 0;
  io.KeyShift = (modifiers & GLFW_MOD_SHIFT) != 0;
}

void release_keys() {
  auto& io = ImGui::GetIO();
  std::ranges::fill(io.KeysDown, false);
  io.KeyCtrl = io.KeyShift = false;
}

}  // namespace

Result<std::unique_ptr<Window>> Window::open() {
  if (glfwInit() != GLFW_TRUE) return toolkit_error();
  base::ScopeExit undo(glfwTerminate);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  GLFWwindow* native = glfwCreateWindow(kWidth, kHeight, kTitle, nullptr, nullptr);
  if (native == nullptr) return toolkit_error();
  undo.dismiss();
  return std::unique_ptr<Window>(new Window(native));
}

Window::Window(GLFWwindow* native) : native_(native) {
  glfwMakeContextCurrent(native_);
  // Waiting for the display could take for ever while the window is out of sight.
  glfwSwapInterval(0);

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(native_, true);
  ImGui_ImplOpenGL2_Init();
  listen();
}

Window::~Window() {
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwTerminate();
}

theme::Scale Window::scale() const {
  int width = 0;
  int pixels = 0;
  float factor = 1;
  glfwGetWindowSize(native_, &width, nullptr);
  glfwGetFramebufferSize(native_, &pixels, nullptr);
  glfwGetWindowContentScale(native_, &factor, nullptr);
  // Some desktops do the scaling themselves, by giving a window more pixels than its size.
  return {factor * static_cast<float>(width) / static_cast<float>(pixels)};
}

void Window::draw(const Frame& frame) {
  play({}, frame);
  for (const Input& input : std::exchange(inputs_, {})) play(input, frame);
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(native_);
}

void Window::wait(Until until) {
  if (until == Until::NextFrame) {
    glfwWaitEventsTimeout(kFrameSeconds);
  } else {
    glfwWaitEvents();
  }
}

void Window::wake() { glfwPostEmptyEvent(); }

bool Window::take_close_request() {
  const bool requested = glfwWindowShouldClose(native_) == GLFW_TRUE;
  glfwSetWindowShouldClose(native_, GLFW_FALSE);
  return requested;
}

void Window::hide() { glfwHideWindow(native_); }

Window& Window::of(GLFWwindow* native) {
  return *static_cast<Window*>(glfwGetWindowUserPointer(native));
}

/// The toolkit looks at keyboard and mouse once a frame, and so would lose or reorder what comes
/// quickly. It gets the input from us, one piece at a time.
void Window::listen() {
  glfwSetWindowUserPointer(native_, this);
  glfwSetKeyCallback(native_, [](GLFWwindow* source, int code, int, int action, int modifiers) {
    if (!counts(code, action)) return;
    of(source).inputs_.emplace_back(Keystroke{by_layout(code), modifiers});
  });
  glfwSetCharCallback(native_, [](GLFWwindow* source, unsigned character) {
    of(source).inputs_.emplace_back(char32_t{character});
  });
  glfwSetCursorPosCallback(native_, [](GLFWwindow* source, double x, double y) {
    of(source).pointer_ = {static_cast<float>(x), static_cast<float>(y)};
  });
  glfwSetMouseButtonCallback(native_, [](GLFWwindow* source, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    of(source).inputs_.emplace_back(Click{of(source).pointer_, action == GLFW_PRESS});
  });
}

void Window::play(const Input& input, const Frame& frame) {
  auto& io = ImGui::GetIO();
  Key key = Key::None;
  if (const auto* stroke = std::get_if<Keystroke>(&input)) {
    key = control_key(stroke->code, stroke->modifiers);
    if (key == Key::None) hold(stroke->code, stroke->modifiers);
  }
  if (const auto* character = std::get_if<char32_t>(&input)) io.AddInputCharacter(*character);
  const auto* click = std::get_if<Click>(&input);
  if (click != nullptr) button_down_ = click->down;

  for (int count = 0; count < kFramesToSettle; ++count) {
    ImGui_ImplGlfw_NewFrame();
    io.MouseDown[ImGuiMouseButton_Left] = button_down_;
    if (click != nullptr) io.MousePos = {click->at.x, click->at.y};
    frame(std::exchange(key, Key::None));
    release_keys();
  }
}

}  // namespace vantorell::gui
