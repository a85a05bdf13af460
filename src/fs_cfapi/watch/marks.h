#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/threading.h"
#include "core/store/ignore.h"
#include "fs_cfapi/path_map.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// The key under which the ignore policy knows a path, whatever its letter case.
std::uint64_t mark_key(const Path& path);

/// A file as the user is told of it.
std::string shown_name(const Path& path);

/// The ignore patterns concern new files only.
enum class Patterns { Apply, Skip };

/// What the last classification of a path has left for the user to know: that it is kept local,
/// or that it failed. Safe to use from any thread.
class Marks {
 public:
  explicit Marks(core::ignore::Policy& policy) : policy_(policy) {}

  /// Whether the policy keeps the file local. Marks it accordingly.
  bool kept(const Path& path, std::uint64_t size, Patterns patterns);
  /// Marks an item that stays local for another reason, which a rename may well end.
  void set_kept(const Path& path) { kept_.lock()->put(path, {}); }
  void clear_kept(const Path& path);

  void set_failed(const Path& path) { failed_.lock()->put(path, {}); }
  void clear_failed(const Path& path) { failed_.lock()->erase(path); }
  std::vector<Path> failed() const { return failed_.lock()->paths(); }
  bool any_failed() const { return failed_.lock()->size() != 0; }

  /// The paths at and below `top` that have a mark of either kind.
  std::vector<Path> paths_from(const Path& top) const;

 private:
  core::ignore::Policy& policy_;
  base::Guarded<PathMap<std::monostate>> kept_;
  base::Guarded<PathMap<std::monostate>> failed_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
