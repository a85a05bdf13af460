#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service/feed.h"

namespace dev_service {

inline constexpr std::string_view kRootId = "__root__";
inline constexpr std::string_view kTrashId = "__trash__";
inline constexpr std::string_view kFileType = "BLOB";
inline constexpr std::string_view kFolderType = "FLDR";

/// Content never changes, so a download goes on sharing it without a lock.
using Bytes = std::shared_ptr<const std::string>;

inline Bytes share(std::string bytes) { return std::make_shared<std::string>(std::move(bytes)); }

struct Content {
  std::string id;
  Bytes bytes;
  bool pending = false;

  std::string shown_id() const { return pending ? "@" + id : id; }
};

struct Replaced {
  Content content;
  std::int64_t at = 0;
};

/// An entry's place in a listing. Names need not be unique; the older entry comes first.
struct Rank {
  std::string name;
  std::size_t serial = 0;

  auto operator<=>(const Rank&) const = default;
};

/// An entry, or the top of a drive. Times are seconds since 1970.
struct Node {
  std::string id;
  std::string name;  ///< For a drive, the name of its room; empty for the home drive.
  std::size_t serial = 0;
  std::string file_type;
  std::string content_type;
  std::int64_t created_at = 0;
  std::int64_t modified_at = 0;
  Content content;
  std::vector<Replaced> versions;  ///< Oldest first.

  Node* parent = nullptr;  ///< Kept in the trash. Null for a drive.
  bool trashed = false;    ///< By itself, as opposed to lying in a trashed folder.
  std::map<Rank, Node*> children;
  std::unique_ptr<Feed> feed;  ///< Of a drive, or of a folder that is some key's target.

  Rank rank() const { return {name, serial}; }
  bool is_file() const { return file_type == kFileType; }
  bool is_folder() const { return file_type == kFolderType; }
  bool is_live() const { return !trashed && (!parent || parent->is_live()); }
  const std::string& room() const { return parent ? parent->room() : name; }
  std::string_view shown_parent_id() const {
    if (!is_live()) return kTrashId;
    return parent ? parent->id : std::string_view();
  }

  /// Whether this is `folder` or lies below it.
  bool is_within(const Node& folder) const {
    return this == &folder || (parent && parent->is_within(folder));
  }
};

}  // namespace dev_service
