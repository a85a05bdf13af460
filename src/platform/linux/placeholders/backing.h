#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/linux/placeholders/entry.h"
#include "platform/linux/placeholders/sys_result.h"

// The real folder that a mount covers, reached through a descriptor that was opened before. No
// link is ever followed. A permission that the owner has given up is restored for the length of one
// call, so calls must not run side by side.
namespace platform::placeholders {

class Slot;

/// The times that programs may set. Either one may be left as it is.
struct Times {
  std::optional<timespec> accessed;
  std::optional<timespec> modified;

  /// As `utimensat` takes them.
  std::array<timespec, 2> as_array() const {
    constexpr timespec kKept{.tv_nsec = UTIME_OMIT};
    return {accessed.value_or(kKept), modified.value_or(kKept)};
  }
};

struct ListedName {
  std::string name;
  off_t next = 0;  ///< Where the listing goes on after it.

  bool is_dots() const { return name == "." || name == ".."; }
};

class Folder {
 public:
  static SysResult<Folder> open_root(const Path& path);

  SysResult<Folder> folder(std::string_view path) const;
  /// The place of `path`, whose folder must exist. The empty path is this folder itself.
  SysResult<Slot> slot(std::string_view path) const;

  SysResult<ino_t> id() const;

  /// About `bytes` of the listing from `offset` on, "." and ".." included. Empty at its end.
  SysResult<std::vector<ListedName>> list(off_t offset, std::size_t bytes) const;
  SysResult<std::vector<std::string>> names() const;
  SysResult<bool> is_empty() const;

  /// A file that vanishes when it is closed, unless `Slot::replace_with_file` has named it.
  SysResult<File> create_unnamed_file() const;

  /// Removes what a crash in the middle of a replacement left in this root.
  void remove_leftover() const;

  /// Fails, saying why, unless its file system can hold placeholders.
  Result<void> check_suitable() const;

  const File& file() const { return *file_; }

 private:
  explicit Folder(int handle) : file_(std::make_shared<File>(handle)) {}

  std::shared_ptr<const File> file_;
};

/// One name in one folder, taken or not.
class Slot {
 public:
  const Folder& folder() const { return folder_; }
  const std::string& name() const { return name_; }

  SysResult<Entry> read() const;
  SysResult<File> open(int access) const;

  // These fail with EEXIST if the name is taken.
  SysResult<void> create_file(mode_t permissions) const;
  SysResult<void> create_folder(mode_t permissions) const;
  SysResult<void> create_link(const Entry& entry) const;

  /// Swaps in a link that stands for `entry`. A crash leaves the old item or the new one.
  SysResult<void> replace_with_link(const Folder& root, const Entry& entry) const;
  /// Likewise for an unnamed file with the data of `entry`.
  SysResult<void> replace_with_file(const Folder& root, const Entry& entry, const File& data) const;

  // These are for a real file or folder.
  /// Stores the placeholder state of `entry`, or that it has none.
  SysResult<void> write_record(const Entry& entry) const;
  SysResult<void> set_permissions(mode_t permissions) const;
  SysResult<void> set_times(const Times& times) const;

  SysResult<void> remove(const Entry& entry) const;
  /// `flags` are those of renameat2.
  SysResult<void> move_to(const Slot& target, unsigned flags) const;

 private:
  friend class Folder;

  Slot(Folder folder, std::string_view name) : folder_(std::move(folder)), name_(name) {}

  int at() const { return folder_.file().handle(); }
  std::string proc_path() const;
  SysResult<std::string> read_link() const;
  std::optional<Record> read_record() const;
  SysResult<void> swap_in(const Folder& root, const auto& create) const;

  /// Makes `call`, again with all permissions on the folder if it is denied.
  auto in_folder(const auto& call) const;
  /// Likewise, with all permissions on the item too.
  auto on_item(const auto& call) const;

  Folder folder_;
  std::string name_;
};

/// A path to an open file that holds whatever becomes of its name, or of what covers that.
std::string proc_path(const File& file);

SysResult<void> set_times(const File& file, const Times& times);
/// The time that the file system would give a change made now.
timespec now();
/// `File::write_at`, with an error that can be handed on to a program.
SysResult<void> write_all(const File& file, std::uint64_t offset, std::string_view bytes);

}  // namespace platform::placeholders
