#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/sync/applier.h"

namespace vantorell_desktop_core::feed {

/// The change feed of one drive, or of the folder that a mount is rooted at.
struct Feed {
  std::string root;  ///< What the service calls it.
  std::string node;  ///< Its top.
  Drive drive;
};

Feed room_feed(const std::string& drive);

/// The feed of the top of the mount, then one for each room.
std::vector<Feed> feeds_of(const tree::Layout& layout, std::span<const std::string> room_drives);

/// One reading of one feed. For one thread.
class Reader {
 public:
  Reader(const Mirror& mirror, Feed feed);

  /// Brings the database up to date: from the stored position, or else by listing everything.
  Result<void> read(std::stop_token stop);

  /// Removes the entries and the position of a room that is no more.
  Result<void> abandon(std::stop_token stop);

  /// The rooms that the changes have named.
  const std::set<std::string>& channels() const { return channels_; }

 private:
  Result<void> follow(std::int64_t position, std::stop_token stop);
  Result<api::FileChanges> poll(std::int64_t since, const std::optional<std::string>& after,
                                std::stop_token stop);
  Result<void> apply_page(std::vector<api::FileChange> changes, std::int64_t since,
                          std::stop_token stop);
  Result<void> collect(api::FileChangeRow change, std::int64_t since, RemoteRows& rows,
                       std::stop_token stop);
  Result<void> apply_gone(const api::FileGone& gone, std::stop_token stop);

  Result<void> rescan(std::stop_token stop);
  Result<void> list_subtree(std::string top, RemoteRows& rows, std::stop_token stop);
  /// False if it could not tell what is missing.
  Result<bool> remove_unseen(const RemoteRows& seen, std::stop_token stop);
  Result<std::vector<std::string>> unseen(const RemoteRows& seen);
  void announce_room(const RemoteRows& rows);

  /// Whether this feed speaks for the entries of `drive`.
  bool owns(const Drive& drive) const;
  /// A record without an id, or of the folder that the mount is rooted at, is none of its entries.
  bool is_entry(std::string_view entry_id) const;

  const Mirror mirror_;
  const Feed feed_;
  Applier applier_;
  std::set<std::string> channels_;
};

}  // namespace vantorell_desktop_core::feed
