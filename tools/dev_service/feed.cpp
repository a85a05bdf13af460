/*
 * Keeps one change per id, sorted by stamp and then serial, so readers can page onwards from a
 * position.
 */
#include "dev_service/feed.h"

namespace dev_service {

void Feed::record(const std::string& id, Event event, std::int64_t stamp) {
  Position& latest = latest_[id];
  // A new id has position {0, 0}, which no change holds as serials start at 1, so nothing is
  // erased.
  changes_.erase(latest);
  latest = {stamp, ++recorded_};
  changes_.emplace(latest, Change{id, event, latest});
}

std::vector<Feed::Change> Feed::after(Position position, std::size_t limit) const {
  std::vector<Change> page;
  for (auto at = changes_.upper_bound(position); at != changes_.end() && page.size() < limit;
       ++at) {
    page.push_back(at->second);
  }
  return page;
}

void Feed::forget() {
  changes_.clear();
  latest_.clear();
  rescanned_.emplace();
}

bool Feed::has_lost(const std::string& reader) const {
  return rescanned_ && !rescanned_->contains(reader);
}

void Feed::note_rescan(const std::string& reader) {
  if (rescanned_) rescanned_->insert(reader);
}

}  // namespace dev_service
