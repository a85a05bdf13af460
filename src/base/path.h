#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"

namespace base {

using Path = std::filesystem::path;

/// The rest of `path` after `folder`, compared by components and without asking the file system.
/// Empty for the folder itself, none for a path that lies elsewhere.
inline std::optional<Path> path_below(const Path& folder, const Path& path) {
  auto [unmatched, rest] = std::ranges::mismatch(folder, path);
  // A trailing separator shows as one last, empty component.
  if (unmatched != folder.end() && !unmatched->empty()) return std::nullopt;
  Path below;
  for (; rest != path.end(); ++rest) {
    if (!rest->empty()) below /= *rest;
  }
  return below;
}

/// Whether one of the two is the other or lies below it.
inline bool paths_overlap(const Path& a, const Path& b) {
  return path_below(a, b) || path_below(b, a);
}

}  // namespace base

/// A path formats as people read it: unquoted, with U+FFFD for bytes that are not UTF-8.
template <>
struct fmt::formatter<base::Path> : fmt::formatter<std::string_view> {
  auto format(const base::Path& path, format_context& context) const {
    return formatter<std::string_view>::format(base::lossy_utf8(path.string()), context);
  }
};
