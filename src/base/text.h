#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text is UTF-8 in a std::string; so are raw bytes. Every function here accepts any bytes.
namespace base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_ascii(std::string_view bytes);
bool is_utf8(std::string_view bytes);

/// `bytes` with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// The characters of `text`; an invalid sequence reads as U+FFFD.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& text, char32_t character);

/// At most the first `max_bytes` of `text`, never ending inside a character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

/// The Unicode White_Space property.
bool is_white_space(char32_t character);
/// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t character);
bool is_ascii_alphanumeric(char byte);

std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

/// Takes what comes before the first `separator`, or all, off `text`. The separator goes too.
std::string_view pop_field(std::string_view& text, char separator);

/// Full Unicode case mappings, the same in every locale. The length may change.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
/// Changes only the letters A to Z.
std::string to_ascii_lower(std::string_view text);

/// `lower` and every character that `to_lower` can turn into just that one, in ascending order.
std::u32string case_forms(char32_t lower);

/// `text` in double quotes, with quotes, backslashes and control characters escaped.
std::string quote(std::string_view text);

/// Whether `text` holds nothing but the digits 0 to 9. The empty text does.
bool all_digits(std::string_view text);

/// The number that is the whole of `text`: an optional sign and decimal digits that fit in `T`.
template <std::integral T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
  if (error != std::errc{} || end != text.end()) return std::nullopt;
  return value;
}

}  // namespace base
