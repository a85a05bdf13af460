#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/threading.h"
#include "core/store/db.h"
#include "fs_cfapi/path_map.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi::populate {

/// Entries whose placeholder could not follow them yet. When the obstacle is gone, such an entry is
/// announced again as if it had changed. Safe to use from any thread.
class Retries {
 public:
  explicit Retries(core::db::Db& db) : db_(db) {}

  /// Has population look at the entry again.
  void revisit(std::string_view id) { db_.changed(id); }

  /// Runs `attempt` on a placeholder. If that is refused as `Busy`, `closed` revisits the entry.
  template <std::invocable Attempt>
  Result<void> again_if_busy(const std::string& identity, Attempt attempt) {
    // Noted first, because the file can be closed right after the refusal.
    const bool busy_before = !busy_.lock()->insert(identity).second;
    auto result = attempt();
    if (!busy_before && !failed_with(result, base::IoError::Kind::Busy)) {
      busy_.lock()->erase(identity);
    }
    return result;
  }

  void closed(const std::string& identity);

  /// Revisits the entry when `freed` is called for `taken`, in any letter case.
  void wait_for(const Path& taken, std::string id);
  void freed(const Path& path);
  std::optional<std::string> waiting_for(const Path& path) const;
  std::size_t waiting() const { return blocked_.lock()->size(); }

  /// Who waited for a name in the folder `from` now waits for it in `to`.
  void moved(const Path& from, const Path& to);

 private:
  core::db::Db& db_;
  base::Guarded<std::unordered_set<std::string>> busy_;
  base::Guarded<PathMap<std::string>> blocked_;  ///< By folded path.
};

}  // namespace vantorell_desktop_fs_cfapi::populate
