#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "base/text.h"
#include "platform/linux/placeholders/record.h"

namespace platform::placeholders {

/// A path below the root, such as "photos/cat.jpg". Empty for the root itself.
using SubPath = std::string;

inline SubPath join(std::string_view folder, std::string_view name) {
  return folder.empty() ? SubPath(name) : SubPath(folder).append("/").append(name);
}

inline std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return path.substr(0, slash == std::string_view::npos ? 0 : slash);
}

inline std::string_view name_of(std::string_view path) { return path.substr(path.rfind('/') + 1); }

/// Takes the first name off `path`.
inline std::string_view pop_name(std::string_view& path) { return base::pop_field(path, '/'); }

/// One number for several. It is stored, so it must never change.
constexpr std::uint64_t fingerprint(std::initializer_list<std::uint64_t> values) {
  std::uint64_t mixed = 0;
  for (const auto value : values) {
    mixed = (mixed ^ value) * 0x9E37'79B9'7F4A'7C15;
    mixed ^= mixed >> 32;
  }
  return mixed;
}

/// An item of the folder as programs see it, whichever form it is stored in.
struct Entry {
  mode_t type = S_IFREG;
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t size = 0;
  timespec modified{};
  timespec accessed{};
  timespec changed{};
  /// The real item's change time, which whatever is done to it moves, ours or not.
  timespec touched{};
  std::uint64_t number = 0;  ///< Its inode number, which stays when its data comes and goes.
  std::uint64_t inode = 0;   ///< What holds it in the backing folder at present.
  bool has_data = true;
  std::optional<Placeholder> placeholder;

  bool is_file() const { return type == S_IFREG; }
  bool is_folder() const { return type == S_IFDIR; }
  bool in_sync() const { return placeholder && placeholder->in_sync; }
};

}  // namespace platform::placeholders
