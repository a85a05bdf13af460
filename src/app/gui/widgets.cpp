/*
 * Lays out each frame as one column of controls and paints most of their looks itself, over
 * invisible items that the toolkit tracks. Between begin_frame and end_frame, a widget measures
 * its text, reserves a rectangle and draws into it. The frame's key waits in key_ until a widget
 * takes it, so the order of calls decides who gets it. That order is also the one in which
 * controls enlist for the next frame's Tab. Heights that are known only after layout are kept for
 * the following frame.
 */
#include "app/gui/widgets.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

namespace vantorell::gui {
namespace {

using theme::Colour;
using theme::ink;
using theme::kControlHeight;
using theme::kMargin;
using theme::kPadding;
using theme::kRounding;
using theme::kSpace;

constexpr float kEmblemSide = 64;
constexpr float kMarkSide = 20;  ///< Of a checkbox and a spinner.
constexpr float kMarkRounding = 5;
constexpr float kLineGap = 4;
constexpr float kRingWidth = 2;
// Opening, querying and beginning the popup must use this same name at the same level of the
// toolkit's ID stack.
constexpr const char* kChoicesPopup = "choices";
constexpr Key kDismissingKeys[] = {Key::Tab, Key::BackTab, Key::Enter, Key::Space, Key::Escape};

/// The colours of a control at rest, under the pointer and held down.
struct Shades {
  Colour plain, hovered, held;
};

constexpr Shades kSurface = {Colour::Surface, Colour::SurfaceHovered, Colour::SurfacePressed};
constexpr Shades kAccent = {Colour::Accent, Colour::AccentHovered, Colour::AccentPressed};

ImRect last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// The side is the area's height: a checkbox 160 wide and 20 high has its mark in the leftmost 20
// by 20.
ImRect left_square(const ImRect& area) {
  return {area.Min, {area.Min.x + area.GetHeight(), area.Max.y}};
}

ImRect right_square(const ImRect& area) {
  return {{area.Max.x - area.GetHeight(), area.Min.y}, area.Max};
}

ImRect indented(ImRect area, float indent) {
  area.Min.x += indent;
  return area;
}

void centre_next(float width) {
  const float spare = ImGui::GetContentRegionAvail().x - width;
  // Rounding down keeps the item on whole pixels, so that its edges stay sharp.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor(spare / 2));
}

ImRect place_centred(float width, float height) {
  centre_next(width);
  ImGui::Dummy({width, height});
  return last_item();
}

void box(const ImRect& area, Colour fill, Colour border, float rounding) {
  auto& canvas = *ImGui::GetWindowDrawList();
  canvas.AddRectFilled(area.Min, area.Max, ink(fill), rounding);
  canvas.AddRect(area.Min, area.Max, ink(border), rounding);
}

}  // namespace

struct Widgets::Control {
  Colour shade(const Shades& shades) const {
    // A control that is held is usually under the pointer as well, so this is asked first.
    if (held) return shades.held;
    return hovered ? shades.hovered : shades.plain;
  }

  ImRect area;
  bool pressed = false;  ///< By a click, or by the space bar.
  bool hovered = false;
  bool held = false;
  bool focused = false;
};

Widgets::Widgets(theme::Scale px) : px_(px), fonts_(px) { theme::apply(px); }

void Widgets::begin_frame(Key key) {
  // The atlas has to be rebuilt before NewFrame, which locks it and expects it to be complete.
  fonts_.update();
  ImGui::NewFrame();
  key_ = key;
  animated_ = false;

  // A click anywhere gives up the keyboard focus, and a clicked field takes it back later in the
  // frame. This comes before Focus::begin, which clears the mark of a move, so a click does not
  // reach ClearActiveID below.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) focus_.move_to({});
  focus_.begin(key);
  // After a Tab, the text field that was being edited would otherwise go on receiving what is
  // typed.
  if (focus_.moved()) ImGui::ClearActiveID();

  const ImVec2 window = ImGui::GetIO().DisplaySize;
  // The column is at most 480 points wide: at a factor of 1, a window of 800 gets sides of 160.
  // Below 544 the margin of 32 takes over and the column narrows.
  const float side = std::max(px_(kMargin), std::floor((window.x - px_(theme::kWidestColumn)) / 2));
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(window);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {side, px_(kMargin)});
  ImGui::Begin("column", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  // Begin has read the padding by now. Left in place, it would also apply to child windows.
  ImGui::PopStyleVar();
  column_top_ = ImGui::GetCursorPosY();
}

void Widgets::end_frame() {
  column_height_ = ImGui::GetCursorPosY() - column_top_;
  ImGui::End();
  ImGui::Render();
}

// Uses the key up, so that one press does one thing in a frame. The first widget to ask for it
// gets it.
bool Widgets::take(Key key) {
  if (key_ != key) return false;
  key_ = Key::None;
  return true;
}

void Widgets::centre_vertically() {
  // Works with the height of the frame before, so a new screen settles one frame late. A column of
  // 400 in a window of 600 starts at 100, and one too tall stays at the top margin. Moving
  // column_top_ as well keeps the offset out of the height that end_frame measures. Call it before
  // the screen's other widgets.
  column_top_ = std::max(column_top_, std::floor((ImGui::GetWindowHeight() - column_height_) / 2));
  ImGui::SetCursorPosY(column_top_);
}

void Widgets::space(int count) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + static_cast<float>(count) * px_(kSpace));
}

void Widgets::same_row() { ImGui::SameLine(); }

void Widgets::label(std::string_view text, const TextStyle& style) {
  const ImFont& font = *fonts_.for_text(style.face, text);
  const float line_height = font.FontSize + px_(kLineGap);
  const auto lines = wrap(text, font, width());
  // One item covers all the lines, so the toolkit's item spacing does not come between them.
  ImGui::Dummy({width(), line_height * static_cast<float>(lines.size())});

  ImRect area = last_item();
  area.Max.y = area.Min.y + line_height;
  for (const auto line : lines) {
    write(line, area, style);
    area.TranslateY(line_height);
  }
}

void Widgets::emblem(figures::Emblem kind) {
  figures::emblem(kind, place_centred(px_(kEmblemSide), px_(kEmblemSide)));
  space(2);
}

void Widgets::busy(std::string_view text) {
  const float indent = px_(kMarkSide + kPadding);
  const float text_width = width_of(text, *fonts_.for_text(Face::Regular, text));
  const ImRect area = place_centred(indent + text_width, px_(kMarkSide));
  figures::spinner(left_square(area));
  write(text, indented(area, indent), {.colour = Colour::QuietText});
  // Makes the caller ask for the next frame without waiting for input, or the spinner would stand
  // still.
  animated_ = true;
}

void Widgets::pixel_image(void* texture, int cells, int cell_points) {
  // The cell is rounded to pixels before it is multiplied, which keeps all cells equal: at a
  // factor of 1.1, 8 points become 9 pixels, and 33 cells take 297.
  const float side = static_cast<float>(cells) * px_(static_cast<float>(cell_points));
  const float edge = px_(kSpace);
  ImRect area = place_centred(side + 2 * edge, side + 2 * edge);
  box(area, Colour::Surface, Colour::Border, px_(kPadding));
  area.Expand(-edge);
  ImGui::GetWindowDrawList()->AddImage(texture, area.Min, area.Max);
}

void Widgets::list(std::span<const std::string> texts) {
  const float row = px_(kControlHeight);
  const float above = ImGui::GetCursorPosY() - column_top_;
  // What is left after both margins, a space above and below the list, the widgets above it and
  // one row of buttons: with a window of 600 and 150 above, 600 - 80 - 150 - 40 = 330.
  const float room = ImGui::GetWindowHeight() - 2 * px_(kMargin + kSpace) - above - row;
  // As high as its texts were in the last frame, but within the room there is, and never less than
  // a row.
  const float height = std::max(row, std::min(list_height_, room));
  ImGui::BeginChild("list", {0, height}, true);
  // The keys are handled inside the child window, so it is the list that scrolls. A page moves by
  // one row less than the height, which keeps a row of the old page in sight.
  for (const auto& [key, distance] : {std::pair{Key::Up, -row},
                                      {Key::Down, row},
                                      {Key::PageUp, row - height},
                                      {Key::PageDown, height - row}}) {
    if (take(key)) ImGui::SetScrollY(std::max(0.0F, ImGui::GetScrollY() + distance));
  }
  for (const auto& text : texts) label(text);
  // Has to be read before EndChild, while the cursor is still that of the list's contents.
  list_height_ = ImGui::GetCursorPosY();
  ImGui::EndChild();
}

void Widgets::field(const char* name, std::string& text, float share) {
  focus_.enlist(name);
  // This acts on the next item, so it must come before InputText. It is asked for only in the
  // frame of the move, not for as long as the field has the focus.
  if (focus_.moved() && focus_.is_on(name)) ImGui::SetKeyboardFocusHere();
  ImGui::PushID(name);
  ImGui::PushFont(fonts_.for_text(Face::Regular, text));
  ImGui::SetNextItemWidth(width(share));
  // The toolkit replaces characters beyond U+FFFF as soon as it has the focus, so it gets a copy.
  std::string copy = text;
  ImGui::InputText("", &copy);
  // The copy is taken over only after an edit by the user. What the toolkit replaces on gaining
  // the focus thus does not change the text by itself.
  if (const auto* state = ImGui::GetInputTextState(ImGui::GetItemID()); state && state->Edited) {
    text = std::move(copy);
  }
  ImGui::PopFont();
  ImGui::PopID();

  if (ImGui::IsItemClicked()) focus_.move_to(name);
  const ImRect area = last_item();
  ImGui::GetWindowDrawList()->AddRect(area.Min, area.Max, ink(Colour::Border), px_(kRounding));
  if (focus_.is_on(name)) ring(area, -px_(kRingWidth), px_(kRounding));
}

bool Widgets::button(const char* text, Emphasis emphasis, float share) {
  const Control button = control(text, width(share), px_(kControlHeight));
  const bool primary = emphasis == Emphasis::Primary;
  const Colour fill = button.shade(primary ? kAccent : kSurface);
  box(button.area, fill, primary ? fill : Colour::Border, px_(kRounding));
  write(
      text, button.area,
      {.face = Face::Medium, .colour = primary ? Colour::Surface : Colour::Text, .centred = true});
  if (button.focused) ring(button.area, px_(kRingWidth), px_(kRounding));
  // Enter is taken only by a focused button; otherwise it stays for widgets laid out later. The
  // space bar is already part of pressed.
  return button.pressed || (button.focused && take(Key::Enter));
}

bool Widgets::link(const char* text) {
  const float padded = width_of(text, *fonts_.for_text(Face::Medium, text)) + px_(kPadding);
  centre_next(padded);
  const Control link = control(text, padded, px_(kMarkSide + kLineGap));
  const Colour colour = link.shade(kAccent);
  write(text, link.area, {.face = Face::Medium, .colour = colour, .centred = true});

  ImRect underline = link.area;
  // The area is wider than the text by the padding, half on each side. A text of 120 has an area
  // of 132, and taking 6 off each side makes the underline 120 again.
  underline.Expand({-px_(kPadding / 2), -px_(2)});
  underline.Min.y = underline.Max.y - px_(1);
  ImGui::GetWindowDrawList()->AddRectFilled(underline.Min, underline.Max, ink(colour));

  if (link.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (link.focused) ring(link.area, px_(kRingWidth), px_(kMarkRounding));
  return link.pressed || (link.focused && take(Key::Enter));
}

void Widgets::checkbox(const char* text, bool& ticked) {
  const float indent = px_(kMarkSide + kPadding);
  const float text_width = width_of(text, *fonts_.for_text(Face::Regular, text));
  const Control checkbox = control(text, indent + text_width, px_(kMarkSide));
  // Switched before drawing, so this frame already shows the new state. Enter is not taken here
  // and stays available to the form.
  if (checkbox.pressed) ticked = !ticked;

  const ImRect mark = left_square(checkbox.area);
  const Colour fill = checkbox.shade(ticked ? kAccent : kSurface);
  box(mark, fill, ticked ? fill : Colour::QuietText, px_(kMarkRounding));
  if (ticked) figures::tick(mark, Colour::Surface);
  write(text, indented(checkbox.area, indent), {});
  if (checkbox.focused) ring(mark, px_(kRingWidth), px_(kMarkRounding));
}

void Widgets::combo(const char* text, std::span<const Choice> choices, std::string& value) {
  const Control row = control(text, width(), px_(kControlHeight));
  const auto chosen = std::ranges::find(choices, value, &Choice::value);
  // With a value that is not among the choices, the face stays blank and the arrow keys are left
  // alone, as there is no neighbour to go to.
  const bool known = chosen != choices.end();

  const float text_width = width_of(text, *fonts_.for_text(Face::Medium, text));
  const ImRect face = indented(row.area, text_width + px_(2 * kSpace));
  write(text, row.area, {.face = Face::Medium});
  box(face, row.shade(kSurface), Colour::Border, px_(kRounding));
  write(known ? chosen->label : "", indented(face, px_(kPadding)), {});
  figures::chevron(right_square(face));
  if (row.focused) ring(face, -px_(kRingWidth), px_(kRounding));

  // Read before OpenPopup below, so the press that opens the list does not close it in the same
  // frame.
  const bool open = ImGui::IsPopupOpen(kChoicesPopup);
  if (known && (row.focused || open)) {
    if (take(Key::Up) && chosen != choices.begin()) value = chosen[-1].value;
    if (take(Key::Down) && chosen + 1 != choices.end()) value = chosen[1].value;
  }
  if (!open && row.pressed) ImGui::OpenPopup(kChoicesPopup);
  const auto pressed = [this](Key key) { return take(key); };
  // The key that closes the list is used up, so Enter does not go on to a widget laid out later.
  // The list is closed from outside it, where CloseCurrentPopup would not apply.
  if (open && (row.pressed || std::ranges::any_of(kDismissingKeys, pressed))) {
    ImGui::ClosePopupToLevel(0, true);
  }
  choices_popup(face, choices, value);
}

void Widgets::choices_popup(const ImRect& face, std::span<const Choice> choices,
                            std::string& value) {
  const float edge = px_(kLineGap);
  ImGui::SetNextWindowPos({face.Min.x, face.Max.y + edge});
  ImGui::SetNextWindowSize({face.GetWidth(), 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {edge, edge});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  if (ImGui::BeginPopup(kChoicesPopup, ImGuiWindowFlags_NoMove)) {
    for (const Choice& choice : choices) {
      // The width here is that of the popup's contents, since it is the current window now.
      if (ImGui::InvisibleButton(choice.label, {width(), px_(kControlHeight) - edge})) {
        value = choice.value;
        ImGui::CloseCurrentPopup();
      }
      Colour fill = ImGui::IsItemHovered() ? Colour::SurfaceHovered : Colour::Surface;
      // The chosen row keeps its tint under the pointer too. A click has already set the value
      // above, so the tint follows at once.
      if (choice.value == value) fill = Colour::AccentTint;
      box(last_item(), fill, fill, px_(kMarkRounding));
      // The popup's own padding is taken off, so labels line up with the one on the face: 4 + 8 =
      // 12 at a factor of 1.
      write(choice.label, indented(last_item(), px_(kPadding) - edge), {});
    }
    ImGui::EndPopup();
  }
  // Outside the condition, because both styles were pushed whether or not the popup is open.
  ImGui::PopStyleVar(2);
}

float Widgets::width(float share) const {
  const float gap = px_(kSpace);
  // Counts one gap with each share, so that shares adding up to 1 fill the row exactly: of 392
  // with a gap of 8, a half is 400 / 2 - 8 = 192, and 192 + 8 + 192 = 392. The lower bound matters
  // in tiny windows, as the toolkit refuses an invisible button without width.
  return std::max(1.0F, std::floor((ImGui::GetContentRegionAvail().x + gap) * share - gap));
}

Widgets::Control Widgets::control(const char* name, float width, float height) {
  focus_.enlist(name);
  // The name is both the toolkit's ID and the focus name, so it must be unique within a frame. The
  // queries below are about the last item, so no other item may come between.
  const bool clicked = ImGui::InvisibleButton(name, {width, height});
  const bool focused = focus_.is_on(name);
  // Brings a control reached by Tab into view, only in the frame of the move, so that the user can
  // scroll away afterwards.
  if (focused && focus_.moved()) ImGui::ScrollToItem();
  return {.area = last_item(),
          .pressed = clicked || (focused && take(Key::Space)),
          .hovered = ImGui::IsItemHovered(),
          .held = ImGui::IsItemActive(),
          .focused = focused};
}

/// One line, halfway up the area.
void Widgets::write(std::string_view text, const ImRect& area, const TextStyle& style) {
  // Lines scrolled out of view are skipped before they are measured again.
  if (text.empty() || !ImGui::IsRectVisible(area.Min, area.Max)) return;
  const ImFont* font = fonts_.for_text(style.face, text);
  const float indent = style.centred ? (area.GetWidth() - width_of(text, *font)) / 2 : 0;
  const ImVec2 corner(area.Min.x + indent, area.GetCenter().y - font->FontSize / 2);
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, corner, ink(style.colour), text.begin(),
                                      text.end());
}

/// Marks the control that has the keyboard. With a negative gap it lies inside the area.
void Widgets::ring(ImRect area, float gap, float rounding) const {
  const float thickness = px_(kRingWidth);
  // The stroke is centred on its path, hence the half thickness. With a width of 2, a gap of 2
  // puts the ring from 2 to 4 pixels outside the area, and a gap of -2 puts it within the
  // outermost 2 pixels. The rounding grows by the same amount, so the corners stay parallel.
  const float outset = gap + thickness / 2;
  // The toolkit draws an outline half a pixel further in, which suits only odd thicknesses.
  area.Expand(outset + 0.5F);
  ImGui::GetWindowDrawList()->AddRect(area.Min, area.Max, ink(Colour::Accent), rounding + outset,
                                      ImDrawFlags_None, thickness);
}

}  // namespace vantorell::gui
