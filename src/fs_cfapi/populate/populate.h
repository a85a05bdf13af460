#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "fs_cfapi/entries.h"
#include "fs_cfapi/path_map.h"
#include "fs_cfapi/populate/placed.h"
#include "fs_cfapi/populate/retries.h"
#include "fs_cfapi/vocabulary.h"

// Keeps the placeholders in the mount folder in line with the store.
namespace vantorell_desktop_fs_cfapi::populate {

/// None unless a placeholder stands at `path`.
std::optional<cloud::PlaceholderInfo> state(cloud::SyncRoot& root, const Path& path);

cloud::Metadata metadata(const core::tree::Child& child);

/// Whether the item is a copy of a file, set apart out of sync before it had data of its own. No
/// placeholder that stands for an entry lacks data while out of sync.
bool waits_for_data(const cloud::Item& item);

/// A placeholder as it was just read.
struct Standing {
  Path path;
  cloud::Item item;

  const cloud::PlaceholderInfo& info() const { return *item.placeholder; }
};

/// A placeholder that stands elsewhere than the store has its entry.
struct Stray {
  Standing standing;
  Path place;  ///< Where the entry belongs, in the folder that stands for its parent.
};

/// What became of a path that was to be pruned. A folder fares as the worst of its items.
enum class Pruned {
  Removed,
  Postponed,  ///< It is open, or belongs elsewhere and is on its way there.
  Kept,       ///< It holds what the service does not have.
};

/// Creates, moves, refreshes and removes single placeholders, and knows where they stand. It never
/// touches one that is not in sync. Failures are logged. The caller holds the namespace lock.
class Populate {
 public:
  /// Hears of every rename, whoever made it, and may hear of one twice.
  using OnMoved = std::function<void(const Path& from, const Path& to)>;

  Populate(cloud::SyncRoot& root, const Entries& entries, Retries& retries, OnMoved on_moved)
      : root_(root), entries_(entries), retries_(retries), on_moved_(std::move(on_moved)) {}

  const Placed& placed() const { return placed_; }

  /// The placeholder that carries exactly this identity.
  std::optional<Standing> standing(const std::string& identity) const;
  /// The placeholder of an entry, under its id or under the "local:" id that it had before.
  core::Result<std::optional<Standing>> find(const std::string& id);
  /// Where `find` would look, without asking the folder.
  core::Result<std::optional<Path>> locate(const std::string& id) const;

  /// The placeholders that stand elsewhere than their entries, a folder before what it holds. One
  /// that population has yet to move is not among them: it still stands where population put it
  /// last, or parked it on its way. The store forgets where it put any other.
  std::vector<Stray> strays();

  /// Whether the placeholder at `path` is the one that stands for `identity`, and not a copy.
  bool owns(const std::string& identity, const Path& path);
  /// Whether a program's copy of a placeholder stands at `path`.
  bool holds_copy(const Path& path) const { return copies_.find(path) != nullptr; }

  /// Takes note of an item that was found in the folder.
  void met(const Path& path, const cloud::Item& item);

  /// Creates the child's placeholder at `target`, or brings it there and up to date. False if the
  /// child is left without one. What is not possible yet is tried again once it is.
  bool place(const core::tree::Child& child, const Path& target);

  /// Removes the placeholders at and below `path` that are in sync and belong nowhere.
  Pruned prune(const Path& path);
  /// Like `prune`, but the folder itself stays.
  Pruned prune_inside(const Path& folder);

  /// Makes a placeholder a plain item. A file must have its data.
  Result<void> release(const Path& path);

  /// Renames any item, and frees its old name.
  Result<void> rename(const Path& from, const Path& to);

  // What others have done in the folder.
  void track(std::string_view identity, const Path& path) { placed_.track(identity, path); }
  void rebind(std::string_view from, std::string_view to) { placed_.rebind(from, to); }
  void forget(const Path& path) { placed_.forget(path); }
  void moved(const Path& from, const Path& to);
  /// Nothing stands at `path` any more, so what was waiting for that can go on.
  void vacated(const Path& path);

  /// Has population place the children of the folder that stands at `path`.
  void refill(const Path& folder);
  /// Whether the folder was in need of that, which it no longer is.
  bool take_hollow(const Path& folder) { return placed_.set_hollow(folder, false); }

  /// The items that were found to stand for no entry, since the last call.
  std::vector<Path> take_plain() { return std::exchange(plain_, {}).paths(); }
  /// The identities of the placeholders that were left alone for not being in sync.
  std::vector<std::string> take_unsynced() { return std::exchange(unsynced_, {}); }

 private:
  core::Result<std::optional<std::string>> placed_alias(const std::string& id) const;
  std::optional<std::string> folder_of(const std::string& node) const;
  void forget_placed_except(const std::vector<core::db::LivePlace>& live,
                            const std::unordered_set<std::string_view>& owed);

  bool create(const core::tree::Child& child, const Path& target);
  /// Whether the placeholder stands at `target` now.
  bool relocate(const core::tree::Child& child, const Standing& found, const Path& target);
  /// What the placeholder lacks of the child.
  enum class Change { None, Time, Content };

  void refresh(const core::tree::Child& child, const Standing& found);
  Change change_of(const core::tree::Child& child, const Standing& found) const;
  bool has_new_time(const core::tree::Child& child, const Standing& found) const;

  bool make_way(const core::tree::Child& child, const Path& target);
  bool park_if_homeless(const Standing& found);
  bool deadlocked(const Path& from, const Path& target);
  bool entry_is_gone(const Path& path) const;

  /// What a tree that is pruned stands for.
  enum class Remains {
    Removed,  ///< Entries that are gone, though some of what they held may have moved away.
    Copy,     ///< Entries that have their placeholders elsewhere, or will have them there.
  };

  Pruned prune_copy(const Standing& copy);
  /// Whether the item at `path` is such a copy. What of it is in sync goes.
  bool prune_leftover(const Path& path);
  void set_apart(const Path& copy);
  Pruned note_pruned(const Path& path, Pruned outcome);
  Pruned prune_inside(const Path& folder, Remains remains);
  Pruned prune_item(const Path& path, const cloud::Item& item, Remains remains);
  bool belongs_elsewhere(const std::string& identity, const Path& path);

  cloud::SyncRoot& root_;
  const Entries& entries_;
  Retries& retries_;
  OnMoved on_moved_;

  Placed placed_;
  PathMap<std::monostate> plain_;
  /// Copies of files without data, until they are files of their own.
  PathMap<std::monostate> copies_;
  std::vector<std::string> unsynced_;
};

}  // namespace vantorell_desktop_fs_cfapi::populate
