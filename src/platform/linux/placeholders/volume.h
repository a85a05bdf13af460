#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/cloud_files.h"
#include "platform/linux/placeholders/backing.h"
#include "platform/linux/placeholders/case_index.h"
#include "platform/linux/placeholders/nodes.h"

namespace platform::placeholders {

/// A change of the attributes that programs may set.
struct Attributes {
  std::optional<mode_t> permissions;
  std::optional<timespec> modified;
  std::optional<timespec> accessed;
  /// The change time that programs are to see from now on. It moves only for what they do.
  std::optional<timespec> changed;

  Times times() const { return {accessed, modified}; }
};

/// The items of a sync root: the backing folder and what is kept in memory about it, changed in
/// step for programs and the provider alike. It asks no consent and tells nobody.
class Volume {
 public:
  explicit Volume(Folder root) : root_(std::move(root)) {}

  const Folder& root() const { return root_; }
  NodeTable& nodes() { return nodes_; }

  /// Drops what holds only while a mount keeps others out of the backing folder.
  void reset();

  SysResult<Entry> read(std::string_view path) const;
  SysResult<Entry> read(const Node& node) const;

  // These fail with EEXIST if the name is taken in any letter case.
  SysResult<void> create_file(const Slot& slot, mode_t permissions);
  SysResult<void> create_folder(const Slot& slot, mode_t permissions);
  SysResult<void> create_placeholder(const Slot& slot, const Entry& entry);

  /// Stores the placeholder state of `entry`; if it has no data, all of it, in place of any data.
  SysResult<void> store(std::string_view path, const Entry& entry);
  /// The file stays in sync, or out of it.
  SysResult<void> set_attributes(std::string_view path, const Attributes& attributes);
  /// Makes the unnamed file `data` the data of a placeholder that has none, which becomes `entry`.
  SysResult<void> fill(Node& node, Entry entry, File data);

  /// A file that has a node lives on as an orphan.
  SysResult<void> remove(std::string_view path);

  /// Fails with EEXIST if an item other than `from` has the name of `to` in any letter case.
  SysResult<void> check_move(std::string_view from, std::string_view to);
  SysResult<void> move(std::string_view from, std::string_view to);
  /// Like `move`, onto an item that exists and goes as in `remove`.
  SysResult<void> replace(std::string_view from, std::string_view to);

  /// Whether the item at `path`, or else the nearest folder above it that has a say, is pinned.
  bool is_pinned(std::string_view path, const Entry& entry);

  cloud_files::Revision revision_of(const Entry& entry) const;
  /// Whether a change of the file's data has begun and not yet ended.
  bool is_changing(const Entry& entry) const;
  /// Call this after the data of the file with this inode number has changed in one step.
  void count_change(std::uint64_t number) { changes_[number].last = ++last_change_; }
  /// Call these around a change of the file's data that takes more than one step. Each moves its
  /// revision, so that no revision read in between vouches for the data before or after.
  void begin_change(std::uint64_t number);
  void end_change(std::uint64_t number);

 private:
  struct Changes {
    std::uint64_t last = 0;  ///< The serial, from `last_change_`, of the latest start or end.
    std::uint32_t under_way = 0;
  };

  struct FolderPin {
    SubPath path;
    bool pinned = false;
  };

  SysResult<void> create(const Slot& slot, const auto& make);
  SysResult<void> drop(std::string_view path, const auto& unlink);
  void moved(std::string_view from, std::string_view to);
  bool is_folder_pinned(std::string_view path);

  Folder root_;
  NodeTable nodes_;
  CaseIndex names_;
  std::unordered_map<std::uint64_t, Changes> changes_;  ///< By inode number.
  std::uint64_t last_change_ = 0;
  std::optional<FolderPin> last_folder_pin_;  ///< Items come folder by folder.
};

}  // namespace platform::placeholders
