#pragma once

#include <fuse_lowlevel.h>

#include "platform/linux/placeholders/downloads.h"
#include "platform/linux/placeholders/namespace_changes.h"
#include "platform/linux/placeholders/open_files.h"
#include "platform/linux/placeholders/tree.h"
#include "platform/linux/placeholders/work_queue.h"

namespace platform::placeholders {

/// Everything that it takes to answer the kernel.
struct FileSystem {
  RootState& state;
  Tree& tree;
  OpenFiles& files;
  Downloads& downloads;
  NamespaceChanges& changes;
  WorkQueue& change_queue;  ///< Where `changes` wait for the namespace lock.
};

/// The handlers of the kernel's requests. The session's user data is a `FileSystem`.
const fuse_lowlevel_ops& request_handlers();

}  // namespace platform::placeholders
