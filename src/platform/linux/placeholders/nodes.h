#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "platform/linux/placeholders/entry.h"
#include "platform/linux/placeholders/sys_result.h"

namespace platform::placeholders {

/// What the kernel calls an item by. Never used twice.
using NodeId = std::uint64_t;
inline constexpr NodeId kRootNode = 1;

/// What is left of a file that has lost its name while programs can still reach it.
struct Orphan {
  Entry entry;
  SubPath last_path;
  /// The provider removed it, so the kernel may still believe in its name.
  bool name_is_cached = false;
};

/// A file that is open, or an orphan.
struct LiveFile {
  /// How far the stored record is known to say "not in sync".
  enum class Mark { Unknown, Written, Flushed };

  std::uint64_t number = 0;
  int handles = 0;
  int writers = 0;
  std::shared_ptr<const File> data;  ///< Null while it has none.
  bool data_is_writable = false;
  Mark mark = Mark::Unknown;
  std::optional<Orphan> orphan;
};

/// An item that the kernel knows, or that is being downloaded.
struct Node {
  NodeId id = 0;
  Node* parent = nullptr;  ///< Null for the root, and once the node has lost its name.
  std::string name;
  /// The kernel's lookups, and one for each child, open handle and download.
  std::uint64_t references = 0;
  std::unique_ptr<LiveFile> file;
  std::uint32_t listings = 0;   ///< Open handles of a folder.
  bool cache_is_stale = false;  ///< The kernel must drop its pages or its listing.

  bool is_open() const { return file && file->handles > 0; }
  bool is_open_for_writing() const { return file && file->writers > 0; }
  bool is_orphan() const { return file && file->orphan; }
};

/// Fails with ESTALE for a node that has lost its name. The kernel then walks the program's path
/// once more, this time without trusting its cache.
SysResult<SubPath> path_of(const Node& node);

/// Like `path_of`, but an orphan answers with the path that it had.
SysResult<SubPath> last_path_of(const Node& node);

/// The tree of nodes. A node holds only a name, so it costs little and no descriptor.
class NodeTable {
 public:
  NodeTable() { clear(); }
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  /// The node must still have a reference.
  Node& at(NodeId id) { return nodes_.at(id); }
  /// Null if there is none.
  Node* find(std::string_view path);

  /// The node, made if need be, with one more reference.
  Node& acquire(Node& parent, std::string_view name);
  Node& acquire(std::string_view path);
  void release(Node& node, std::uint64_t count = 1);

  void move(Node& node, std::string_view path);
  /// Takes the node's name away; whatever has that name next gets a new node.
  void detach(Node& node);

  std::vector<NodeId> open_for_writing() const;

  /// Drops all but the root.
  void clear();

 private:
  struct Key {
    const Node* parent;
    std::string_view name;  ///< The node's own.

    bool operator==(const Key&) const = default;
  };

  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return fingerprint({key.parent->id, std::hash<std::string_view>()(key.name)});
    }
  };

  Node* child(const Node& parent, std::string_view name);
  void attach(Node& node, Node& parent, std::string_view name);

  std::unordered_map<NodeId, Node> nodes_;
  std::unordered_map<Key, Node*, KeyHash> named_;
  NodeId last_id_ = kRootNode;
};

}  // namespace platform::placeholders
