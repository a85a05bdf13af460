/*
 * Hands the window's colours and measures to the toolkit. Colours are packed into its 32-bit form,
 * and lengths are scaled to whole pixels and written to its global style, so a toolkit context
 * must exist first.
 */
#include "app/gui/theme.h"

#include <utility>

#include <imgui.h>

namespace vantorell::gui::theme {
namespace {

constexpr std::pair<ImGuiCol, Colour> kToolkitColours[] = {
    {ImGuiCol_WindowBg, Colour::Window},
    {ImGuiCol_ChildBg, Colour::Surface},
    {ImGuiCol_PopupBg, Colour::Surface},
    {ImGuiCol_FrameBg, Colour::Surface},
    {ImGuiCol_Border, Colour::Border},
    {ImGuiCol_Text, Colour::Text},
    {ImGuiCol_TextSelectedBg, Colour::AccentTint},
    {ImGuiCol_ScrollbarGrab, Colour::Border},
    {ImGuiCol_ScrollbarGrabHovered, Colour::QuietText},
    {ImGuiCol_ScrollbarGrabActive, Colour::QuietText},
};

}  // namespace

std::uint32_t ink(Colour colour) {
  const auto rgb = std::to_underlying(colour);
  // 0x2F5FD0 splits into 0x2F, 0x5F and 0xD0, with full opacity added. Red needs no mask, because
  // the colours leave the top byte zero.
  return IM_COL32(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

void apply(Scale px) {
  auto& style = ImGui::GetStyle();
  for (const auto& [part, colour] : kToolkitColours) style.Colors[part] = ImColor(ink(colour));
  style.Colors[ImGuiCol_ScrollbarBg] = style.Colors[ImGuiCol_NavHighlight] = {};

  style.WindowBorderSize = 0;
  style.WindowPadding = {px(kPadding), px(kSpace)};
  style.ItemSpacing = {px(kSpace), px(kSpace)};
  // Text and padding together make up a control's height: at a factor of 1, (40 - 18) / 2 = 11
  // above and below. This gives the toolkit's text fields the height of the buttons.
  style.FramePadding = {px(kPadding), (px(kControlHeight) - px(kFontSize)) / 2};
  style.FrameRounding = style.ChildRounding = style.PopupRounding = px(kRounding);
  style.ScrollbarSize = px(kPadding);

  // It would have the window redrawn twice a second, for ever.
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
}

}  // namespace vantorell::gui::theme
