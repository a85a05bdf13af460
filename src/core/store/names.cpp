/*
 * Turns names from the service into single components for the local disk, and answers questions
 * about such names. Encoding is a chain: forbidden characters become lookalikes, the result is cut
 * to length, its end is made to last, and a device name gets a prefix. The split at the last dot
 * serves both the cut, which spares a short extension, and the content type lookup. No state is
 * kept between calls.
 */
#include "core/store/names.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"

namespace vantorell_desktop_core::names {
namespace {

// In bytes. What is left of the usual 255 is room for a widened last character and a prefix.
constexpr std::size_t kLongestName = 251;
constexpr std::size_t kLongestExtension = 125;

constexpr std::string_view kForbidden = R"("*/:<>?\|)";
constexpr char32_t kToControlPicture = 0x2400;
// Maps printable ASCII to its full-width form: '?' is 0x3F and becomes 0xFF1F.
constexpr char32_t kToFullWidth = 0xFEE0;
constexpr std::string_view kWideDot = "\uFF0E";
constexpr std::string_view kWideSpace = "\u3000";

constexpr auto kContentTypes = std::to_array<std::pair<std::string_view, std::string_view>>({
    {".txt", "text/plain"},
    {".md", "text/markdown"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".json", "application/json"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
});

std::string with_lookalikes(std::string_view name) {
  std::string mapped;
  for (char32_t character : base::decode_utf8(name)) {
    if (character < ' ') {
      character += kToControlPicture;
    } else if (character <= '~' && kForbidden.contains(static_cast<char>(character))) {
      character += kToFullWidth;
    }
    base::append_utf8(mapped, character);
  }
  return mapped;
}

std::string shortened(std::string_view name) {
  auto parts = split_ext(name);
  // An overlong extension counts as part of the stem and is cut with it. This also keeps the
  // subtraction below from wrapping.
  if (parts.extension.size() > kLongestExtension) parts = {.stem = name};
  const auto stem = base::cut_utf8(parts.stem, kLongestName - parts.extension.size());
  return std::string(stem).append(parts.extension);
}

/// Some systems drop a final space or dot.
std::string with_lasting_end(std::string name) {
  if (name.ends_with(' ')) name.replace(name.size() - 1, 1, kWideSpace);
  if (name.ends_with('.')) name.replace(name.size() - 1, 1, kWideDot);
  return name;
}

bool names_a_device(std::string_view name) {
  constexpr auto kDevices =
      std::to_array<std::u32string_view>({U"AUX", U"CON", U"NUL", U"PRN", U"CONIN$", U"CONOUT$"});
  constexpr std::u32string_view kPortNumbers = U"0123456789¹²³";

  // What follows the first dot does not count, nor do spaces before it: "con .tar.gz" is checked
  // as "CON".
  name = name.substr(0, name.find('.'));
  while (name.ends_with(' ')) name.remove_suffix(1);
  // Decoded so that "COM¹" has four characters, although '¹' takes two bytes.
  const auto word = base::decode_utf8(base::to_upper(name));
  if (word.size() == 4 && (word.starts_with(U"COM") || word.starts_with(U"LPT"))) {
    return kPortNumbers.contains(word.back());
  }
  return std::ranges::find(kDevices, word) != kDevices.end();
}

}  // namespace

std::string encode_name(std::string_view name) {
  if (name.empty()) return "_";
  if (name == "..") return std::string(kWideDot).append(kWideDot);
  // Lookalikes take three bytes for one, so the cut follows them; the cut can expose a space or
  // dot, so the end is handled after it. At worst 251 - 1 + 3 + 1 = 254 bytes.
  auto encoded = with_lasting_end(shortened(with_lookalikes(name)));
  if (names_a_device(encoded)) encoded.insert(0, "_");
  return encoded;
}

std::string fold(std::string_view name) { return base::to_lower(name); }

std::string fold_for(std::string_view name, bool folding) {
  return folding ? fold(name) : std::string(name);
}

// Both parts are views into `name` and must not outlive its text. "a.tar.gz" gives "a.tar" and
// ".gz".
NameParts split_ext(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return {.stem = name};
  return {.stem = name.substr(0, dot), .extension = name.substr(dot)};
}

std::optional<std::string_view> content_type(std::string_view name) {
  const auto extension = base::to_ascii_lower(split_ext(name).extension);
  for (const auto& [known, type] : kContentTypes) {
    if (known == extension) return type;
  }
  return std::nullopt;
}

}  // namespace vantorell_desktop_core::names
