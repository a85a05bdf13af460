/*
 * Keeps two maps in step: items by path, and paths by identity. The second borrows its key and its
 * value from the entries of the first, so an entry must leave `by_identity_` before `by_path_`
 * lets go of it.
 */
#include "fs_cfapi/populate/placed.h"

#include <utility>

#include "core/store/ids.h"

namespace vantorell_desktop_fs_cfapi::populate {

std::optional<Path> Placed::path_of(std::string_view identity) const {
  const auto found = by_identity_.find(identity);
  if (found == by_identity_.end()) return std::nullopt;
  return *found->second;
}

std::vector<std::string> Placed::identities_except(
    const std::unordered_set<std::string>& seen) const {
  std::vector<std::string> others;
  for (const auto& placed : by_identity_) {
    if (std::string identity(placed.first); !seen.contains(identity)) {
      others.push_back(std::move(identity));
    }
  }
  return others;
}

void Placed::track(std::string_view identity, const Path& path) {
  // Both old bindings go first: the identity's former path, and whatever identity held this path.
  if (const auto before = path_of(identity)) untrack(*before);
  untrack(path);
  const auto& [text, item] = by_path_.put(path, {std::string(identity)});
  by_identity_.emplace(item.identity, &text);
  if (core::ids::is_local(identity)) ++local_ids_;
}

void Placed::rebind(std::string_view old_identity, std::string_view new_identity) {
  const auto path = path_of(old_identity);
  if (!path) return;
  // A copy, since `track` destroys the item and starts a new one without its mark and time.
  const auto kept = *at(*path);
  track(new_identity, *path);
  set_hollow(*path, kept.hollow);
  if (kept.time) set_time(*path, *kept.time);
}

bool Placed::set_hollow(const Path& folder, bool hollow) {
  auto* item = by_path_.find(folder);
  return item && std::exchange(item->hollow, hollow);
}

void Placed::set_time(const Path& path, base::SystemTime time) {
  if (auto* item = by_path_.find(path)) item->time = time;
}

void Placed::moved(const Path& from, const Path& to) {
  if (from == to) return;
  // Moving `/a` with `/a/x` to `/b` replaces `/b` and `/b/x`, so these are untracked first. The
  // moved entries keep their addresses, which leaves `by_identity_` valid.
  for (const auto& path : by_path_.paths_from(from)) untrack(rebased(path, from, to));
  by_path_.move(from, to);
}

void Placed::forget(const Path& top) {
  for (const auto& path : by_path_.paths_from(top)) untrack(path);
}

void Placed::untrack(const Path& path) {
  const auto* item = at(path);
  if (!item) return;
  if (core::ids::is_local(item->identity)) --local_ids_;
  // The key is a view of `item->identity`, so this cannot wait until the item is gone.
  by_identity_.erase(item->identity);
  by_path_.erase(path);
}

}  // namespace vantorell_desktop_fs_cfapi::populate
