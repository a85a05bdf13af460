/*
 * Keeps the toolkit's glyph atlas in step with the characters that texts need, and measures and
 * wraps text. Asking for a font notes the characters that are new and marks the atlas as stale;
 * the next update then rebuilds all fonts and the texture. That has to happen between frames,
 * because the toolkit locks the atlas during one. A rebuild replaces the font objects, so a font
 * pointer holds only until the next update.
 */
#include "app/gui/fonts.h"

#include <cfloat>
#include <utility>

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include "base/text.h"
#include "platform/desktop.h"

namespace vantorell::gui {
namespace {

using platform::desktop::find_font;
using platform::desktop::FontWeight;

constexpr ImWchar kLastLatin = 0xFF;
constexpr ImWchar kEllipsis = U'…';

// Characters past the toolkit's limit must stay out, since the cast to ImWchar in ranges_with
// could turn them into others.
bool is_extra(char32_t character) {
  return character > kLastLatin && character != kEllipsis && character <= IM_UNICODE_CODEPOINT_MAX;
}

/// The first and the last character of each range, and a zero at the end.
std::vector<ImWchar> ranges_with(const std::set<char32_t>& extra) {
  // Each extra character becomes a range of its own: U+0416 alone gives 20, FF, 2026, 2026, 416,
  // 416, 0 in hexadecimal.
  std::vector<ImWchar> ranges = {U' ', kLastLatin, kEllipsis, kEllipsis};
  for (const char32_t character : extra) {
    ranges.insert(ranges.end(), 2, static_cast<ImWchar>(character));
  }
  ranges.push_back(0);
  return ranges;
}

/// How many bytes of `text` go on its first line.
std::size_t first_line(std::string_view text, const ImFont& font, float width) {
  // The newline counts towards its line, so even a blank line has a byte for wrap to step over.
  if (const auto end = text.find('\n'); end != text.npos) text = text.substr(0, end + 1);
  const char* rest = nullptr;
  font.CalcTextSizeA(font.FontSize, width, 0, text.begin(), text.end(), &rest);
  // If not even one character fits, the whole line is taken all the same. A size of zero would
  // keep wrap going for ever.
  if (rest == text.end() || rest == text.begin()) return text.size();

  const std::string_view fitting(text.begin(), rest);
  if (*rest == ' ') return fitting.size() + 1;
  // A blank anywhere is preferred to a later slash: if "a b/" fits, the line ends after "a ". A
  // separator at the very start is no place to break.
  for (const char separator : {' ', '/'}) {
    const auto last = fitting.rfind(separator);
    if (last != fitting.npos && last > 0) return last + 1;
  }
  return fitting.size();
}

}  // namespace

Fonts::Fonts(theme::Scale px)
    : px_(px), regular_(find_font(FontWeight::Regular)), medium_(find_font(FontWeight::Medium)) {
  auto& atlas = *ImGui::GetIO().Fonts;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
}

ImFont* Fonts::for_text(Face face, std::string_view text) {
  for (const char32_t character : base::decode_utf8(text)) {
    // Only the first sight of a character makes the atlas stale, so texts that stay the same cause
    // no rebuild.
    if (is_extra(character) && extra_.insert(character).second) stale_ = true;
  }
  return ImGui::GetIO().Fonts->Fonts[std::to_underlying(face)];
}

void Fonts::update() {
  // The flag starts as true, so the first call builds the fonts that for_text indexes.
  if (!std::exchange(stale_, false)) return;
  ImGui::GetIO().Fonts->Clear();
  // The ranges must be in place before the fonts are added, as each font's configuration points
  // into them.
  ranges_ = ranges_with(extra_);

  const std::u32string extra(extra_.begin(), extra_.end());
  const auto fallback = extra.empty() ? std::nullopt : find_font(FontWeight::Regular, extra);
  // In the order of `Face`.
  add(regular_, fallback, theme::kFontSize);
  add(medium_, fallback, theme::kFontSize);
  add(medium_, fallback, theme::kLargeFontSize);

  ImGui_ImplOpenGL2_DestroyFontsTexture();
  ImGui_ImplOpenGL2_CreateFontsTexture();
}

void Fonts::add(const std::optional<base::Path>& file, const std::optional<base::Path>& fallback,
                float points) {
  auto& atlas = *ImGui::GetIO().Fonts;
  ImFontConfig config;
  config.SizePixels = px_(points);
  config.GlyphRanges = ranges_.data();
  if (file) {
    atlas.AddFontFromFileTTF(file->c_str(), config.SizePixels, &config);
  } else {
    atlas.AddFontDefault(&config);
  }

  // Merging puts the fallback's glyphs into the font just added, so the atlas still has one font
  // for each Face. Glyphs that font already has are kept.
  config.MergeMode = true;
  if (fallback) atlas.AddFontFromFileTTF(fallback->c_str(), config.SizePixels, &config);
}

std::vector<std::string_view> wrap(std::string_view text, const ImFont& font, float width) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto size = first_line(text, font, width);
    lines.push_back(base::trim_end(text.substr(0, size)));
    text.remove_prefix(size);
  }
  return lines;
}

float width_of(std::string_view text, const ImFont& font) {
  return font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, text.begin(), text.end()).x;
}

}  // namespace vantorell::gui
