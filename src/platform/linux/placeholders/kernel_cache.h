#pragma once

#include <string_view>

#include <fuse_lowlevel.h>

#include "platform/linux/placeholders/volume.h"
#include "platform/linux/placeholders/work_queue.h"

namespace platform::placeholders {

/// Tells the kernel what the provider has changed beneath it, without ever waiting for it.
///
/// Making the kernel drop a name takes the folder's lock, which a program may hold for long; making
/// it drop attributes takes none. So a file that is replaced, moved or removed loses its node, and
/// the node its attributes. Whoever comes by the old name has to ask, is told ESTALE, and looks the
/// name up afresh. The old size and pages stay with the old node, which nobody can open any more.
class KernelCache {
 public:
  explicit KernelCache(fuse_session* session) : session_(session) {}

  /// False if the kernel does not hold the node, or not yet.
  bool expire_attributes(const Node& node) const;

  /// An item has come to `path` or left it.
  void expire_listing_around(Volume& volume, std::string_view path) const;

  /// `path` no longer leads to `node`.
  void expire_name(Volume& volume, std::string_view path, const Node& node);

  /// Makes the kernel hand over what programs have changed in their mappings of the file. It waits
  /// for that, so the caller must hold no lock.
  void write_back(NodeId node) const;

  /// Waits for the names that are still to be dropped. Requests must be served until it returns.
  void close() { names_.close(); }

 private:
  fuse_session* session_;
  WorkQueue names_;
};

}  // namespace platform::placeholders
