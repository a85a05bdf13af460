#pragma once

#include <functional>
#include <string_view>

#include "base/clock.h"
#include "base/threading.h"
#include "platform/cloud_files.h"
#include "platform/linux/placeholders/volume.h"
#include "platform/linux/placeholders/watchers.h"

// The locking rules of this folder. Locks are taken in this order:
//
//  1. The kernel's locks on folders, files and pages, held by a program while it waits for us.
//     Only the thread of `KernelCache` ever waits for one of them, and it holds nothing else.
//  2. The namespace lock. The provider may hold it for long, so programs' deletes and renames wait
//     for it on a thread of their own.
//  3. The volume lock, over the backing folder, the nodes and the downloads. It is held for a few
//     system calls on names and records: never over a callback, an event, a flush or file data.
//     A function that takes a `Volume&` is called with it held.
//  4. The mutexes inside queues, under which nothing else happens.
//
// The threads that take the kernel's requests wait for nothing but the volume lock and the disk. A
// request that needs a download is put aside, and answered by the thread of that download.
namespace platform::placeholders {

/// What the provider's operations and a connection share.
struct RootState {
  RootState(Path root_path, Folder folder, base::Clock& root_clock)
      : path(std::move(root_path)), clock(root_clock), volume(std::in_place, std::move(folder)) {}

  Path absolute(std::string_view below) const { return below.empty() ? path : path / below; }

  /// The question or news about the placeholder `entry`.
  cloud_files::Request request(std::string_view below, const Entry& entry) const;

  void report(cloud_files::Event::Kind kind, std::string_view below) const {
    watchers.tell(kind, {absolute(below)});
  }

  /// Calls `visit` for each item of `folder`, without the volume lock.
  SysResult<void> for_each_in(std::string_view folder,
                              const std::function<void(std::string name, Entry)>& visit);

  const Path path;
  base::Clock& clock;
  base::FairMutex namespace_mutex;
  base::Guarded<Volume> volume;
  Watchers watchers;
};

}  // namespace platform::placeholders
