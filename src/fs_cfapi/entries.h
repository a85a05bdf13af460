#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/db.h"
#include "core/store/journal.h"
#include "core/sync/db_tree.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi {

/// A live entry or a room, with a name.
struct Entry {
  core::tree::Child child;
  std::string parent;
};

/// An entry and where it belongs.
struct Link {
  std::string id;
  Path path;
};

/// The store, seen from the mount folder. It takes any identity that a placeholder may carry: an
/// acknowledgement can replace a "local:" id at any moment, but not during one of these calls. Safe
/// to use from any thread.
class Entries {
 public:
  Entries(core::tree::DbTree tree, std::shared_ptr<core::db::Db> db,
          std::shared_ptr<core::journal::Journal> journal, Path root)
      : tree_(std::move(tree)),
        db_(std::move(db)),
        journal_(std::move(journal)),
        root_(std::move(root)) {}

  /// The service's id for a temporary entry or content id, once there is one.
  core::Result<std::string> resolve(std::string_view id) const { return journal_->resolve(id); }
  /// The "local:" id that the entry had at first.
  core::Result<std::optional<std::string>> local_alias(std::string_view id) const {
    return db_->local_alias(id);
  }
  core::Result<bool> has_pending(std::string_view identity) const;

  /// Whatever its status.
  core::Result<std::optional<core::db::EntryRow>> row(std::string_view identity) const;
  core::Result<std::optional<Entry>> get(std::string_view identity) const;
  core::Result<std::vector<core::tree::Child>> children(std::string_view node) const;
  /// Where every live entry is, in one read.
  core::Result<std::vector<core::db::LivePlace>> live_places() const { return db_->live_places(); }
  /// The entry's placeholder stands where the entry is, whoever moved which.
  core::Result<void> followed(std::string_view id) const { return db_->followed(id); }

  /// The live child of `node` that has this name in any letter case.
  core::Result<std::optional<core::db::EntryRow>> named(std::string_view node,
                                                        std::string_view name) const;
  /// The live entry that belongs at `path`, in any letter case.
  core::Result<std::optional<core::db::EntryRow>> at(const Path& path) const;

  /// The links from the top of the tree down to the entry. Empty if one of them is not live or has
  /// an unsafe name.
  core::Result<std::vector<Link>> chain(std::string_view identity) const;
  core::Result<std::optional<Path>> path_of(std::string_view identity) const;

  /// Whether the entry is unknown, or it or a folder above it has been removed. One whose folder
  /// has not arrived yet is not gone.
  core::Result<bool> gone(std::string_view identity) const;

  core::Drive drive_of(std::string_view node) const;

 private:
  core::Result<std::optional<Entry>> room(std::string_view node) const;

  core::tree::DbTree tree_;
  std::shared_ptr<core::db::Db> db_;
  std::shared_ptr<core::journal::Journal> journal_;
  Path root_;
};

/// Whether the child's name is exactly one ordinary path component. Warns if it is not.
bool has_safe_name(const core::tree::Child& child);

}  // namespace vantorell_desktop_fs_cfapi
