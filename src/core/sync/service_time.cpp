#include "core/sync/service_time.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include "base/text.h"

namespace vantorell_desktop_core::tree {
namespace {

namespace chrono = std::chrono;

constexpr std::string_view kDateAndTime = "2024-03-01T10:00:00";
constexpr std::string_view kOffset = "+01:00";
constexpr std::size_t kTickDigits = 7;
constexpr chrono::sys_days kEarliest = chrono::year(1601) / 1 / 1;

std::optional<int> field(std::string_view digits, int least, int most) {
  if (!base::all_digits(digits)) return std::nullopt;
  const auto value = base::parse_decimal<int>(digits);
  return value >= least && value <= most ? value : std::nullopt;
}

std::optional<chrono::sys_seconds> parse_date_and_time(std::string_view text) {
  const auto year = field(text.substr(0, 4), 0, 9999);
  const auto month = field(text.substr(5, 2), 1, 12);
  const auto day = field(text.substr(8, 2), 1, 31);
  const auto hour = field(text.substr(11, 2), 0, 23);
  const auto minute = field(text.substr(14, 2), 0, 59);
  const auto second = field(text.substr(17, 2), 0, 60);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  return chrono::sys_days(chrono::year(*year) / *month / 1) + chrono::days(*day - 1) +
         chrono::hours(*hour) + chrono::minutes(*minute) + chrono::seconds(*second);
}

/// Takes a fraction of a second, if there is one, off the front of `text`.
base::Ticks take_fraction(std::string_view& text) {
  if (!text.starts_with('.')) return {};
  const auto end = std::min(text.find_first_not_of("0123456789", 1), text.size());
  std::string digits(text.substr(1, end - 1));
  text.remove_prefix(end);
  digits.resize(kTickDigits, '0');
  return base::Ticks(*base::parse_decimal<int>(digits));
}

std::optional<chrono::minutes> parse_offset(std::string_view text) {
  if (text == "Z" || text == "z") return chrono::minutes(0);
  if (text.size() < kOffset.size() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const auto hours = base::parse_decimal<int>(text.substr(1, 2));
  const auto minutes = base::parse_decimal<int>(text.substr(4, 2));
  if (!hours || !minutes) return std::nullopt;
  const auto offset = chrono::hours(*hours) + chrono::minutes(*minutes);
  return text[0] == '+' ? offset : -offset;
}

}  // namespace

std::optional<base::SystemTime> parse_time(std::string_view text) {
  if (text.size() <= kDateAndTime.size()) return std::nullopt;
  const auto local = parse_date_and_time(text);
  text.remove_prefix(kDateAndTime.size());
  const auto fraction = take_fraction(text);
  const auto offset = parse_offset(text);
  if (!local || !offset || *local - *offset < kEarliest) return std::nullopt;
  return *local - *offset + fraction;
}

}  // namespace vantorell_desktop_core::tree
