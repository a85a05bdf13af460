#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/linux/placeholders/open_files.h"
#include "platform/linux/placeholders/root_state.h"

namespace platform::placeholders {

/// An item as the kernel is told of it.
struct Found {
  NodeId id = 0;
  Entry entry;
  bool has_name = true;
};

/// What programs do to the tree without asking the provider: looking up, listing and creating.
/// Each `Found` but that of `describe` is one more lookup, which `forget` gives back.
class Tree {
 public:
  explicit Tree(RootState& state) : state_(state) {}

  SysResult<Found> look_up(NodeId parent, std::string_view name);
  SysResult<Found> describe(NodeId id);
  void forget(NodeId id, std::uint64_t lookups);

  /// `mode` tells a file from a folder.
  SysResult<Found> create(NodeId parent, std::string_view name, mode_t mode);

  Cache open_listing(NodeId folder);
  void close_listing(NodeId folder);

  /// Offers `add` up to about `count` items from `offset` on, until it refuses one. "." and ".."
  /// come without a node.
  SysResult<void> list(NodeId folder, off_t offset, std::size_t count,
                       const std::function<bool(const ListedName&, const Found&)>& add);

 private:
  RootState& state_;
};

}  // namespace platform::placeholders
