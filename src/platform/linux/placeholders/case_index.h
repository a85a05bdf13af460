#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/placeholders/backing.h"

namespace platform::placeholders {

/// Keeps the names in a folder unique regardless of letter case. It holds hashes only, and reads a
/// folder once when it first meets it and again only to confirm a clash.
class CaseIndex {
 public:
  /// Fails with EEXIST if the folder of `slot` holds its name in any case.
  SysResult<void> check_free(const Slot& slot);
  /// Likewise, as if the item at `moving` were not there.
  SysResult<void> check_move(const Slot& moving, const Slot& target);

  void add(const Slot& slot);
  void remove(const Slot& slot);

  void forget(ino_t folder) { folders_.erase(folder); }
  void clear() { folders_.clear(); }

 private:
  using Hashes = std::unordered_multiset<std::size_t>;

  /// Null for a folder that has not been read.
  Hashes* known_hashes_of(const Folder& folder);
  SysResult<Hashes*> hashes_of(const Folder& folder);

  std::unordered_map<ino_t, Hashes> folders_;
};

}  // namespace platform::placeholders
