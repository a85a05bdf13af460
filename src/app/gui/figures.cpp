/*
 * Draws the window's pictures as filled shapes and stroked paths on the draw list of the toolkit's
 * current window. Each function makes short-lived pens from a square and a colour and gives them
 * places as fractions of that square, so one set of numbers serves any size. Where shapes overlap,
 * the ground goes first and the mark over it. A pen looks up the draw list when it is made, so
 * these functions must run while a toolkit window is begun.
 */
#include "app/gui/figures.h"

#include <initializer_list>
#include <numbers>

#include <imgui.h>
#include <imgui_internal.h>

namespace vantorell::gui::figures {
namespace {

using theme::Colour;
using theme::ink;

constexpr float kTurn = 2 * std::numbers::pi_v<float>;
constexpr int kCircleSegments = 64;

/// Draws in one colour. Places and lengths are fractions of the square's side.
class Pen {
 public:
  Pen(const ImRect& square, Colour colour) : square_(square), ink_(ink(colour)) {}

  void disc(ImVec2 centre, float radius) const {
    canvas_.AddCircleFilled(at(centre), length(radius), ink_, kCircleSegments);
  }

  void block(ImVec2 from, ImVec2 to, float rounding) const {
    canvas_.AddRectFilled(at(from), at(to), ink_, length(rounding));
  }

  // Stroking empties the toolkit's path, so the next line starts afresh instead of joining this
  // one.
  void line(std::initializer_list<ImVec2> points, float thickness) const {
    for (const ImVec2 point : points) canvas_.PathLineTo(at(point));
    canvas_.PathStroke(ink_, ImDrawFlags_None, length(thickness));
  }

  /// Along the square's inner circle. The angles are in turns.
  void arc(float from, float to, float thickness) const {
    // The radius is half of what the thickness leaves, so the stroke's outer edge just touches the
    // square: 0.14 gives a radius of 0.43, and 0.43 + 0.07 is 0.5.
    canvas_.PathArcTo(square_.GetCenter(), length(1 - thickness) / 2, from * kTurn, to * kTurn,
                      kCircleSegments);
    canvas_.PathStroke(ink_, ImDrawFlags_None, length(thickness));
  }

 private:
  ImVec2 at(ImVec2 place) const { return ImLerp(square_.Min, square_.Max, place); }
  float length(float fraction) const { return fraction * square_.GetWidth(); }

  ImDrawList& canvas_ = *ImGui::GetWindowDrawList();
  ImRect square_;
  ImU32 ink_;
};

void cloud(const Pen& pen) {
  // The rounding is half the height of 0.24, which makes both ends semicircles. All three shapes
  // share one opaque colour, so their overlaps do not show.
  pen.block({0.19F, 0.45F}, {0.81F, 0.69F}, 0.12F);
  pen.disc({0.44F, 0.45F}, 0.16F);
  pen.disc({0.61F, 0.49F}, 0.115F);
}

void exclamation_mark(const Pen& pen) {
  pen.block({0.465F, 0.26F}, {0.535F, 0.58F}, 0.035F);
  pen.disc({0.5F, 0.7F}, 0.048F);
}

}  // namespace

void emblem(Emblem kind, const ImRect& square) {
  switch (kind) {
    case Emblem::Product:
      Pen(square, Colour::Accent).block({0, 0}, {1, 1}, 0.25F);
      return cloud(Pen(square, Colour::Surface));
    case Emblem::Success:
      Pen(square, Colour::Success).disc({0.5F, 0.5F}, 0.5F);
      return Pen(square, Colour::Surface)
          .line({{0.3F, 0.51F}, {0.44F, 0.65F}, {0.71F, 0.37F}}, 0.07F);
    case Emblem::Warning:
      Pen(square, Colour::Warning).disc({0.5F, 0.5F}, 0.5F);
      return exclamation_mark(Pen(square, Colour::Surface));
  }
}

void tick(const ImRect& square, Colour colour) {
  Pen(square, colour).line({{0.25F, 0.51F}, {0.43F, 0.69F}, {0.76F, 0.33F}}, 0.11F);
}

void chevron(const ImRect& square) {
  Pen(square, Colour::QuietText).line({{0.38F, 0.45F}, {0.5F, 0.57F}, {0.62F, 0.45F}}, 0.045F);
}

void spinner(const ImRect& square) {
  constexpr float kThickness = 0.14F;
  // The fraction of the current second is the angle in turns, so the arc goes round once a second:
  // at 12.25 s it runs from 0.25 to 0.55.
  const auto start = static_cast<float>(std::fmod(ImGui::GetTime(), 1));
  Pen(square, Colour::AccentTint).arc(0, 1, kThickness);
  Pen(square, Colour::Accent).arc(start, start + 0.3F, kThickness);
}

}  // namespace vantorell::gui::figures
