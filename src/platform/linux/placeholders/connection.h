#pragma once

#include <string_view>
#include <vector>

#include "platform/linux/placeholders/requests.h"
#include "platform/linux/placeholders/session.h"

namespace platform::placeholders {

/// A sync root as long as it is mounted: the parts that serve programs, and their way of keeping
/// up with what the provider changes.
class Connection {
 public:
  Connection(RootState& state, cloud_files::Callbacks& callbacks);
  /// Ends the mount and makes the last callbacks. Call `stop` first.
  ~Connection();

  Result<void> mount(const Path& folder);

  /// Cancels the downloads and takes no more requests. Until this returns, the connection has to
  /// hear of the provider's changes.
  void stop();

  // The provider has changed the item at `path`, which is now `entry`.
  void created(Volume& volume, std::string_view path, const Entry& entry);
  void moved(Volume& volume, std::string_view from, std::string_view path, const Entry& entry);
  /// It has other content or attributes.
  void renewed(Volume& volume, std::string_view path, const Entry& entry);
  /// It has lost its data, and is otherwise the same.
  void dehydrated(Volume& volume, std::string_view path);
  /// `node` is the one that the item had, if any.
  void removed(Volume& volume, std::string_view path, Node* node);
  void pins_changed(std::vector<SubPath> paths);
  void pinned(SubPath path) { pinner_.examine(std::move(path)); }

  /// Starts or joins the download of the file at `path`. Fails at once if the connection is
  /// ending, since the waiter would then never be told.
  SysResult<void> hydrate(Volume& volume, const SubPath& path, Waiter waiter) {
    return downloads_.await(volume, path, std::move(waiter));
  }

 private:
  void retire(Volume& volume, std::string_view path, Node& node);

  RootState& state_;
  cloud_files::Callbacks& callbacks_;
  Session session_{request_handlers(), &file_system_};
  KernelCache kernel_{session_.handle()};
  WorkQueue notices_;
  WorkQueue change_queue_;
  Downloads downloads_{state_, callbacks_, kernel_};
  Pinner pinner_{state_, downloads_};
  Tree tree_{state_};
  OpenFiles files_{state_, callbacks_, downloads_, notices_};
  NamespaceChanges changes_{state_, callbacks_, pinner_};
  FileSystem file_system_{state_, tree_, files_, downloads_, changes_, change_queue_};
};

}  // namespace platform::placeholders
