#include "core/sync/reader.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/sync/requests.h"

namespace vantorell_desktop_core::feed {
namespace {

using tree::kNoStamp;

// In seconds. A change can be stamped a little before it shows, and the clock that dates a listing
// is ours, not the service's.
constexpr std::int64_t kPollOverlap = 10;
constexpr std::int64_t kRescanOverlap = 300;

/// Stands in for a position that must not be followed. Having none would hide a room.
constexpr std::int64_t kRescanDue = 0;

constexpr int kPositionExpired = 410;

std::string room_root(std::string_view drive) {
  return tree::kRoomMark + std::string(tree::room_name(drive));
}

bool is_expired(const ClientError& error) {
  const auto* http = error.as<ClientError::Http>();
  return http && http->status == kPositionExpired;
}

bool created_before(const tree::RemoteRow& remote, std::int64_t stamp) {
  return remote.created && base::since_epoch<std::chrono::seconds>(*remote.created) < stamp;
}

}  // namespace

Feed room_feed(const std::string& drive) {
  return {room_root(drive), tree::room_node(drive), drive};
}

std::vector<Feed> feeds_of(const tree::Layout& layout, std::span<const std::string> room_drives) {
  auto root = layout.drive ? room_root(*layout.drive)
                           : std::string(layout.root.folder_id().value_or(api::kRootId));
  std::vector<Feed> feeds{{std::move(root), std::string(ids::kRoot), layout.drive}};
  for (const auto& drive : room_drives) feeds.push_back(room_feed(drive));
  return feeds;
}

Reader::Reader(const Mirror& mirror, Feed feed)
    : mirror_(mirror), feed_(std::move(feed)), applier_(mirror, Applier::Source::Poller) {}

Result<void> Reader::read(std::stop_token stop) {
  const auto cursor = TRY(mirror_.db.cursor(feed_.drive));
  auto outcome = cursor && cursor->since != kRescanDue ? follow(cursor->since, stop) : rescan(stop);
  TRY(applier_.reclaim_names());
  return outcome;
}

Result<void> Reader::abandon(std::stop_token stop) {
  TRY(applier_.gone(TRY(unseen({})), kNoStamp, stop));
  TRY(mirror_.db.drop_cursor(feed_.drive));
  mirror_.db.changed(feed_.node);
  return {};
}

Result<void> Reader::follow(std::int64_t position, std::stop_token stop) {
  const auto start = position - kPollOverlap;
  auto since = start;
  std::optional<std::string> after;
  std::set<std::pair<std::int64_t, std::optional<std::string>>> asked;
  while (asked.emplace(since, after).second) {
    auto page = poll(since, after, stop);
    if (!page && is_expired(page.error())) {
      // The rescan stays due until one succeeds, whether or not the service says so again.
      TRY(mirror_.db.set_cursor(feed_.drive, kRescanDue, std::nullopt));
      return rescan(stop);
    }
    if (!page) return std::unexpected(page.error());
    TRY(apply_page(std::move(page->changes), start, stop));

    // The position stays at what was postponed, so that the next reading meets it again.
    const auto done = std::min(page->cursor, applier_.postponed().oldest_stamp);
    TRY(mirror_.db.set_cursor(feed_.drive, std::max(done, position), page->next));
    if (!page->next) return {};
    since = page->cursor;
    after = page->next;
  }
  return decode_error("change feed repeats a page");
}

Result<api::FileChanges> Reader::poll(std::int64_t since, const std::optional<std::string>& after,
                                      std::stop_token stop) {
  const auto request = [&](const api::ApiClient& client) {
    return client.file_changes(feed_.root, since, after, std::nullopt, stop);
  };
  return mirror_.session.call(request, stop);
}

Result<void> Reader::apply_page(std::vector<api::FileChange> changes, std::int64_t since,
                                std::stop_token stop) {
  RemoteRows rows;
  for (auto& change : changes) {
    if (const auto* gone = std::get_if<api::FileGone>(&change)) {
      TRY(applier_.apply(std::exchange(rows, {})));
      TRY(apply_gone(*gone, stop));
    } else {
      TRY(collect(std::get<api::FileChangeRow>(std::move(change)), since, rows, stop));
    }
  }
  return applier_.apply(rows);
}

Result<void> Reader::collect(api::FileChangeRow change, std::int64_t since, RemoteRows& rows,
                             std::stop_token stop) {
  if (!is_entry(change.file.id)) return {};
  if (change.file.channel) channels_.insert(*change.file.channel);
  auto node = mirror_.layout.node_of(change.file);
  const auto remote = tree::entry_row(std::move(change.file), std::move(node), change.updated_at);
  const bool listed = rows.contains(remote.row.entry_id);
  rows.put(remote);

  // An old folder that is new to us has come from out of sight, as when it moved while the drive
  // was being listed. The feed need not say what it holds.
  if (listed || !remote.row.kind.is_folder() || !created_before(remote, since)) return {};
  if (const auto stored = TRY(mirror_.db.get(remote.row.entry_id)); stored && stored->live()) {
    return {};
  }
  auto found = list_subtree(remote.row.entry_id, rows, stop);
  if (!found && found.error().is<ClientError::NotFound>()) return {};
  return found;
}

Result<void> Reader::apply_gone(const api::FileGone& gone, std::stop_token stop) {
  // An entry that went to another drive is gone from this feed only.
  const auto stored = TRY(mirror_.db.get(gone.id));
  if (stored && !owns(stored->drive)) return {};
  return applier_.gone({&gone.id, 1}, gone.updated_at, stop);
}

Result<void> Reader::rescan(std::stop_token stop) {
  const auto position = session::now(mirror_.session.clock()) - kRescanOverlap;
  const bool new_room = ids::is_room(feed_.node) && !TRY(mirror_.db.cursor(feed_.drive));
  RemoteRows rows;
  TRY(list_subtree(feed_.node, rows, stop));
  const bool swept = TRY(remove_unseen(rows, stop));
  TRY(applier_.apply(rows));

  // Without a new position, the next cycle lists again.
  if (!swept || applier_.postponed().unrepeated) return {};
  TRY(mirror_.db.set_cursor(feed_.drive, position, std::nullopt));
  if (new_room) announce_room(rows);
  return {};
}

Result<void> Reader::list_subtree(std::string top, RemoteRows& rows, std::stop_token stop) {
  std::vector<std::string> unlisted{std::move(top)};
  while (!unlisted.empty()) {
    const auto node = std::move(unlisted.back());
    unlisted.pop_back();
    const auto take = [&](api::FileView file) {
      // Taking each entry once also ends a listing whose folders hold each other.
      if (rows.contains(file.id) || !is_entry(file.id)) return;
      auto remote = tree::entry_row(std::move(file), node, kNoStamp);
      if (!remote.row.drive) remote.row.drive = feed_.drive;
      if (remote.row.kind.is_folder()) unlisted.push_back(remote.row.entry_id);
      rows.put(remote);
    };
    TRY(tree::fetch_each(mirror_.session, mirror_.layout.parent_of(node), take, stop));
  }
  return {};
}

Result<bool> Reader::remove_unseen(const RemoteRows& seen, std::stop_token stop) {
  const auto missing = TRY(unseen(seen));
  // A folder that we moved meanwhile may have dodged the listing with all that it holds.
  if (!missing.empty() && mirror_.ledger.saw_move()) return false;
  TRY(applier_.gone(missing, kNoStamp, stop));
  return true;
}

Result<std::vector<std::string>> Reader::unseen(const RemoteRows& seen) {
  auto live = TRY(mirror_.db.live_ids());
  std::vector<std::string> missing;
  for (auto& [id, drive] : live) {
    if (owns(drive) && !seen.contains(id) && !ids::is_local(id)) missing.push_back(std::move(id));
  }
  return missing;
}

// A room is in the tree only once it has a position, so what was announced before had no place.
void Reader::announce_room(const RemoteRows& rows) {
  mirror_.db.changed(feed_.node);
  for (const auto* row : rows.in_order()) mirror_.db.changed(row->unpack().row.entry_id);
}

bool Reader::owns(const Drive& drive) const {
  return !mirror_.layout.rooms_owner || drive == feed_.drive;
}

bool Reader::is_entry(std::string_view entry_id) const {
  return !entry_id.empty() && entry_id != mirror_.layout.root.folder_id();
}

}  // namespace vantorell_desktop_core::feed
