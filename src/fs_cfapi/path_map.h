#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/path.h"

namespace vantorell_desktop_fs_cfapi {

/// `path`, which lies at or below `from`, after `from` has become `to`.
inline base::Path rebased(const base::Path& path, const base::Path& from, const base::Path& to) {
  return to.native() + path.native().substr(from.native().size());
}

/// Values by absolute path, where work on a folder costs only as much as lies below it. Paths are
/// kept as text, since a `Path` takes several times the memory.
template <class T>
class PathMap {
 public:
  /// Keeps its address until it is erased or replaced by a `move`.
  using Entry = std::pair<const std::string, T>;

  std::size_t size() const { return entries_.size(); }

  /// Null if there is none.
  T* find(const base::Path& path) { return value_in(entries_, path); }
  const T* find(const base::Path& path) const { return value_in(entries_, path); }

  Entry& put(const base::Path& path, T value) {
    return *entries_.insert_or_assign(path.native(), std::move(value)).first;
  }

  bool erase(const base::Path& path) { return entries_.erase(path.native()) != 0; }

  /// A folder comes before what it holds.
  std::vector<base::Path> paths() const {
    std::vector<base::Path> all;
    all.reserve(size());
    for (const auto& [path, value] : entries_) all.emplace_back(path);
    return all;
  }

  /// Calls `visit(path, value)` for each entry, in the order of `paths`, with the path as text.
  template <class Visit>
  void each(Visit visit) const {
    for (const auto& [path, value] : entries_) visit(path, value);
  }

  /// Those of `paths` that lie at or below `top`.
  std::vector<base::Path> paths_from(const base::Path& top) const {
    auto found = paths_inside(top);
    if (find(top)) found.insert(found.begin(), top);
    return found;
  }

  /// Has the entries at and below `from` follow its rename.
  void move(const base::Path& from, const base::Path& to) { move_all(paths_from(from), from, to); }

  /// Like `move`, but the entry of `from` itself stays.
  void move_inside(const base::Path& from, const base::Path& to) {
    move_all(paths_inside(from), from, to);
  }

 private:
  std::vector<base::Path> paths_inside(const base::Path& folder) const {
    std::vector<base::Path> found;
    const auto prefix = folder.native() + base::Path::preferred_separator;
    for (auto entry = entries_.lower_bound(prefix);
         entry != entries_.end() && entry->first.starts_with(prefix); ++entry) {
      found.emplace_back(entry->first);
    }
    return found;
  }

  void move_all(const std::vector<base::Path>& paths, const base::Path& from,
                const base::Path& to) {
    for (const auto& path : paths) {
      auto entry = entries_.extract(path.native());
      entry.key() = rebased(path, from, to).native();
      entries_.erase(entry.key());
      entries_.insert(std::move(entry));
    }
  }

  static auto* value_in(auto& entries, const base::Path& path) {
    const auto entry = entries.find(path.native());
    return entry == entries.end() ? nullptr : &entry->second;
  }

  std::map<std::string, T> entries_;
};

}  // namespace vantorell_desktop_fs_cfapi
