#pragma once

#include <cmath>
#include <cstdint>

// The colours and measures of the window.
namespace vantorell::gui::theme {

/// As in 0xRRGGBB.
enum class Colour : std::uint32_t {
  Window = 0xF6F7F9,
  Surface = 0xFFFFFF,
  SurfaceHovered = 0xF0F2F6,
  SurfacePressed = 0xE4E8EE,
  Border = 0xCDD3DC,
  Text = 0x1B2330,
  QuietText = 0x566173,
  Accent = 0x2F5FD0,
  AccentHovered = 0x2852B8,
  AccentPressed = 0x21459C,
  AccentTint = 0xD5E0F8,
  Success = 0x1E9460,
  Warning = 0xDB8A0E,
  Error = 0xFF0000,
};

/// The colour as the toolkit takes it.
std::uint32_t ink(Colour colour);

// In points.
inline constexpr float kMargin = 32;
inline constexpr float kWidestColumn = 480;
inline constexpr float kSpace = 8;
inline constexpr float kControlHeight = 40;
inline constexpr float kPadding = 12;
inline constexpr float kRounding = 8;
inline constexpr float kFontSize = 18;
inline constexpr float kLargeFontSize = 22;

/// Turns points into the display's pixels, whole ones, so that edges stay sharp.
struct Scale {
  float operator()(float points) const { return std::round(points * factor); }

  float factor = 1;
};

/// Styles what the toolkit draws by itself.
void apply(Scale px);

}  // namespace vantorell::gui::theme
