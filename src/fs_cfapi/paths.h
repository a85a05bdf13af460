#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "base/path.h"

// The forms in which paths are kept and compared. Nothing here asks the file system.
namespace vantorell_desktop_fs_cfapi::paths {

using base::Path;

/// A name in a folder, whatever its letter case.
struct Key {
  std::string parent;  ///< The folder's node id.
  std::string folded_name;

  auto operator<=>(const Key&) const = default;
};

/// `path` without the verbatim prefix that some systems put before a drive or network path.
Path plain(const Path& path);

/// The comparison form: lower case, without trailing separators.
std::string fold(const Path& path);

/// Whether the comparison forms are equal. That makes two paths one place only inside a mount;
/// elsewhere letter case counts.
bool same(const Path& one, const Path& other);

Key key(std::string_view parent, std::string_view name);

}  // namespace vantorell_desktop_fs_cfapi::paths
