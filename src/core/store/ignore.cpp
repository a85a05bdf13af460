/*
 * Matches file names against the built-in and the given patterns, and remembers which files stay
 * local and why. The patterns and the size limit are set once by the constructor; only the marks
 * change later, under their lock.
 */
#include "core/store/ignore.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/units.h"

namespace vantorell_desktop_core::ignore {
namespace {

constexpr std::array kDefaultPatterns = {"~$*",       "~*.tmp",    ".*.swp",      "*~",
                                         ".~lock.*#", "Thumbs.db", "desktop.ini", ".DS_Store"};
constexpr std::uint64_t kDefaultMaxFileSizeMb = 50;

// Goes back only to the latest star. With "*~" and "a~b~", the star takes "a", "~" matches, then
// "b" is left over, so the star takes "~" and "b" as well and the last "~" ends the match. Case
// counts.
bool matches(std::u32string_view pattern, std::u32string_view name) {
  struct Rest {
    std::u32string_view pattern;
    std::u32string_view name;
  };
  // Only the last star ever has to take more, which rules out a search that explodes.
  std::optional<Rest> after_star;

  while (!name.empty()) {
    if (pattern.starts_with('*')) {
      pattern.remove_prefix(1);
      after_star = {pattern, name};
    } else if (pattern.starts_with('?') || pattern.starts_with(name.front())) {
      pattern.remove_prefix(1);
      name.remove_prefix(1);
    } else if (after_star) {
      after_star->name.remove_prefix(1);
      pattern = after_star->pattern;
      name = after_star->name;
    } else {
      return false;
    }
  }
  // The name is used up, so only stars, which may match nothing, can remain.
  return pattern.find_first_not_of('*') == std::u32string_view::npos;
}

}  // namespace

std::string_view name_of(Kept reason) { return reason == Kept::Ignored ? "Ignored" : "TooLarge"; }

bool glob(std::string_view pattern, std::string_view name) {
  return matches(base::decode_utf8(pattern), base::decode_utf8(name));
}

// Only an absent limit becomes 50 MiB; a given 0 stays 0.
Policy::Policy(const std::vector<std::string>& patterns,
               std::optional<std::uint64_t> max_file_size_mb)
    : patterns_(kDefaultPatterns.begin(), kDefaultPatterns.end()),
      max_file_size_(base::mebibytes(max_file_size_mb.value_or(kDefaultMaxFileSizeMb))) {
  patterns_.insert(patterns_.end(), patterns.begin(), patterns.end());
}

bool Policy::ignored(std::string_view name) const {
  return std::ranges::any_of(patterns_, [&](const auto& pattern) { return glob(pattern, name); });
}

void Policy::mark(std::uint64_t key, std::optional<Kept> reason) {
  if (reason) {
    marks_.lock()->insert_or_assign(key, *reason);
  } else {
    marks_.lock()->erase(key);
  }
}

KeptCounts Policy::kept() const {
  KeptCounts counts;
  // One lock for the whole loop, so both counts belong to the same moment.
  const auto marks = marks_.lock();
  for (const auto& [key, reason] : *marks) {
    ++(reason == Kept::Ignored ? counts.ignored : counts.too_large);
  }
  return counts;
}

}  // namespace vantorell_desktop_core::ignore
