#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/time.h"
#include "fs_cfapi/path_map.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi::populate {

/// Where each placeholder stands, by the identity that it carries: one path for an identity, one
/// identity for a path. For one thread at a time.
class Placed {
 public:
  struct Item {
    std::string identity;
    /// A folder that may lack placeholders of its entry's children: it is new, moved or pruned.
    bool hollow = false;
    /// The store's time for the entry when the placeholder was made, refreshed or first met.
    std::optional<base::SystemTime> time;
  };

  Placed() = default;
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;

  std::optional<Path> path_of(std::string_view identity) const;
  /// Null if nothing is placed there.
  const Item* at(const Path& path) const { return by_path_.find(path); }

  /// Calls `visit(path, item)` for each placeholder, with the path as text. A folder comes before
  /// what it holds.
  template <class Visit>
  void each(Visit visit) const {
    by_path_.each(visit);
  }

  /// Whether any placeholder still carries a "local:" id.
  bool has_local_ids() const { return local_ids_ != 0; }
  std::vector<std::string> identities_except(const std::unordered_set<std::string>& seen) const;

  void track(std::string_view identity, const Path& path);
  void untrack(const Path& path);
  void rebind(std::string_view old_identity, std::string_view new_identity);
  /// Tells what the mark was before.
  bool set_hollow(const Path& folder, bool hollow);
  void set_time(const Path& path, base::SystemTime time);

  // These two concern all that lies below the path as well. Repeating them changes nothing.
  void moved(const Path& from, const Path& to);
  void forget(const Path& top);

 private:
  PathMap<Item> by_path_;
  /// Points into the entries of `by_path_`, to keep each text only once.
  std::unordered_map<std::string_view, const std::string*> by_identity_;
  std::size_t local_ids_ = 0;
};

}  // namespace vantorell_desktop_fs_cfapi::populate
