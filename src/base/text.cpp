/*
 * Decodes, cuts, trims, quotes and re-cases text that may hold broken UTF-8. Decoding takes one
 * character at a time off the front of a view, and the loops run until that view is empty. Callers
 * either stop at an invalid sequence or go on with U+FFFD in its place. Case mapping sends pure
 * ASCII past ICU and hands everything else to it as UTF-16.
 */
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace base {
namespace {

/// Takes the first character off `text`, which is not empty; none if its bytes are invalid.
std::optional<char32_t> pop_character(std::string_view& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t length = 0;
  UChar32 character = 0;
  // U8_NEXT moves `length` past at least one byte even when the sequence is invalid, and then sets
  // `character` below zero. The loops that call this therefore come to an end on any input.
  U8_NEXT(bytes, length, size, character);  // NOLINT(bugprone-*): a macro of ICU
  text.remove_prefix(length);
  if (character < 0) return std::nullopt;
  return static_cast<char32_t>(character);
}

char32_t pop_lossy(std::string_view& text) {
  return pop_character(text).value_or(kReplacementCharacter);
}

// Moves 26 consecutive letters by a fixed distance: with 'A' and 'a', the byte 67 ('C') becomes 67
// - 65 + 97 = 99 ('c'). Bytes of multi-byte characters lie outside the range and stay as they are.
std::string shift_ascii(std::string_view text, char first, char new_first) {
  constexpr int kLetters = 26;
  std::string shifted(text);
  for (char& byte : shifted) {
    if (byte >= first && byte < first + kLetters) {
      byte = static_cast<char>(byte - first + new_first);
    }
  }
  return shifted;
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8({text.data(), static_cast<std::int32_t>(text.size())});
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string bytes;
  text.toUTF8String(bytes);
  return bytes;
}

/// For each lower-case character, the others that turn into it.
std::unordered_map<char32_t, std::u32string> find_capitals() {
  constexpr char32_t kEndOfAlphabets = 0x20000;
  // Lower-casing character by character gives σ for Σ, so the loop below would not link Σ to ς.
  // Full mapping can yield ς, hence the entry by hand.
  std::unordered_map<char32_t, std::u32string> capitals = {{U'ς', U"Σ"}};  // At the end of a word.
  for (char32_t character = 0; character < kEndOfAlphabets; ++character) {
    const char32_t lower = u_tolower(static_cast<UChar32>(character));
    if (lower != character && character != U'İ') capitals[lower] += character;  // İ becomes two.
  }
  return capitals;
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  return std::ranges::all_of(bytes, [](char byte) { return U8_IS_SINGLE(byte); });
}

bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!pop_character(bytes)) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string text;
  while (!bytes.empty()) append_utf8(text, pop_lossy(bytes));
  return text;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string characters;
  while (!text.empty()) characters += pop_lossy(text);
  return characters;
}

void append_utf8(std::string& text, char32_t character) {
  std::array<std::uint8_t, U8_MAX_LENGTH> bytes{};
  std::size_t length = 0;
  // The macro checks neither the character nor the room, so `character` must be a valid code
  // point; the array holds the longest encoding. U+00E9 gives C3 A9 and a `length` of 2.
  U8_APPEND_UNSAFE(bytes, length, character);  // NOLINT(bugprone-*): a macro of ICU
  text.append(bytes.begin(), bytes.begin() + length);
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  // Past this return `text[max_bytes]` exists. It is the first byte to be cut off, and if it
  // continues a character, the cut moves back to where that character starts: 61 C3 A9 cut at 2
  // leaves just 61.
  if (text.size() <= max_bytes) return text;
  while (max_bytes > 0 && U8_IS_TRAIL(text[max_bytes])) --max_bytes;
  return text.substr(0, max_bytes);
}

bool is_white_space(char32_t character) {
  return u_isUWhiteSpace(static_cast<UChar32>(character)) != 0;
}

bool is_control(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

bool is_ascii_alphanumeric(char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

std::string_view trim(std::string_view text) {
  // `rest` runs one character ahead, and `text` catches up only if that character was white space,
  // so the first other character is kept.
  for (auto rest = text; !rest.empty() && is_white_space(pop_lossy(rest));) text = rest;
  return trim_end(text);
}

std::string_view trim_end(std::string_view text) {
  std::size_t length = 0;
  // Scans forwards and notes where the last character that is not white space ends. For "a b  "
  // `length` goes from 1 to 3 and stays there.
  for (auto rest = text; !rest.empty();) {
    if (!is_white_space(pop_lossy(rest))) length = text.size() - rest.size();
  }
  return text.substr(0, length);
}

std::string_view pop_field(std::string_view& text, char separator) {
  const auto field = text.substr(0, text.find(separator));
  // Without a separator the field is the whole text, and the minimum keeps the removal within it.
  // "a," gives "a" and leaves nothing, just as "a" does, so an empty last field goes unnoticed.
  text.remove_prefix(std::min(field.size() + 1, text.size()));
  return field;
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return to_ascii_lower(text);
  return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) return shift_ascii(text, 'a', 'A');
  return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

std::string to_ascii_lower(std::string_view text) { return shift_ascii(text, 'A', 'a'); }

std::u32string case_forms(char32_t lower) {
  // Built on the first call and shared by all later ones. For k the result is U+004B, U+006B and
  // U+212A, the Kelvin sign.
  static const auto capitals = find_capitals();
  std::u32string forms(1, lower);
  if (const auto found = capitals.find(lower); found != capitals.end()) forms += found->second;
  std::ranges::sort(forms);
  return forms;
}

std::string quote(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
    switch (const char32_t character = pop_lossy(text)) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\t': quoted += "\\t"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      default:
        if (is_control(character)) {
          quoted += fmt::format("\\u{{{:x}}}", std::uint32_t{character});
        } else {
          append_utf8(quoted, character);
        }
    }
  }
  return quoted + '"';
}

bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char byte) { return byte >= '0' && byte <= '9'; });
}

}  // namespace base
