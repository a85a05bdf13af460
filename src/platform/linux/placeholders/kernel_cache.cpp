/*
 * Turns changes in the folder into libfuse notifications, sending those for attributes directly
 * and those for names, which may block, through the `names_` queue.
 */
#include "platform/linux/placeholders/kernel_cache.h"

namespace platform::placeholders {

bool KernelCache::expire_attributes(const Node& node) const {
  // A negative offset drops the attributes but leaves the cached pages alone.
  constexpr off_t kNoPages = -1;
  return fuse_lowlevel_notify_inval_inode(session_, node.id, kNoPages, 0) == 0;
}

void KernelCache::expire_listing_around(Volume& volume, std::string_view path) const {
  if (Node* folder = volume.nodes().find(parent_of(path))) {
    folder->cache_is_stale = true;
    expire_attributes(*folder);
  }
}

void KernelCache::expire_name(Volume& volume, std::string_view path, const Node& node) {
  // A detached node without a file needs no more than lost attributes; otherwise the name itself
  // must go.
  const bool answers_stale = node.parent == nullptr && !node.file;
  if (expire_attributes(node) && answers_stale) return;

  if (const Node* folder = volume.nodes().find(parent_of(path))) {
    names_.post([this, parent = folder->id, name = std::string(name_of(path))] {
      fuse_lowlevel_notify_inval_entry(session_, parent, name.c_str(), name.size());
    });
  }
}

void KernelCache::write_back(NodeId node) const {
  // Offset 0 with length 0 covers the whole file.
  fuse_lowlevel_notify_inval_inode(session_, node, 0, 0);
}

}  // namespace platform::placeholders
