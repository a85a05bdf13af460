/*
 * Keeps two separately locked records, refused placeholders by identity and taken names by folded
 * path, and announces an entry again when its record is cleared.
 */
#include "fs_cfapi/populate/retries.h"

#include <utility>

#include "fs_cfapi/paths.h"

namespace vantorell_desktop_fs_cfapi::populate {

void Retries::closed(const std::string& identity) {
  const bool was_busy = busy_.lock()->erase(identity) != 0;
  if (was_busy) revisit(identity);
}

void Retries::wait_for(const Path& taken, std::string id) {
  blocked_.lock()->put(paths::fold(taken), std::move(id));
}

void Retries::freed(const Path& path) {
  if (const auto id = waiting_for(path)) {
    // The record goes before the announcement; in the other order, a wait noted anew in between
    // would be erased.
    blocked_.lock()->erase(paths::fold(path));
    revisit(*id);
  }
}

std::optional<std::string> Retries::waiting_for(const Path& path) const {
  const auto blocked = blocked_.lock();
  const auto* id = blocked->find(paths::fold(path));
  if (!id) return std::nullopt;
  return *id;
}

void Retries::moved(const Path& from, const Path& to) {
  blocked_.lock()->move_inside(paths::fold(from), paths::fold(to));
}

}  // namespace vantorell_desktop_fs_cfapi::populate
