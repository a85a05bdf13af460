#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.h"
#include "dev_service/service.h"
#include "fs_cfapi/mount.h"
#include "platform/cloud_files.h"
#include "support/files.h"

namespace support {

struct MountSettings {
  dev_service::Grant grant;
  bool pinned = false;
  bool evict_on_close = false;
  std::vector<std::string> ignore;
  std::optional<std::uint64_t> max_file_size_mb;
};

/// One device of a user: a registered folder with its state, its provider and its sync engine, on a
/// development service. A failure throws.
class MountedFolder {
 public:
  /// Connects nothing yet.
  MountedFolder(dev_service::Service& service, base::Clock& clock, MountSettings settings = {});
  ~MountedFolder();

  const Path& path() const { return folder_; }
  Path operator/(const Path& name) const { return folder_ / name; }

  /// Opens the state anew, as after a restart, connects the folder and starts syncing.
  void start();
  /// The first two steps of `start`.
  void connect();
  /// Stops syncing and disconnects. What has not been journalled waits for `mounted().finish`.
  void disconnect();

  /// Runs or ends the sync worker and the feed poller.
  void start_syncing();
  void stop_syncing();

  /// Reads the change feed once. The folder follows in its own time.
  void poll();

  /// Whether nothing waits for the journal, and nothing in it for the service.
  bool idle() const;

  /// What programs see, in the form of `Service::tree`. It downloads every file.
  dev_service::Tree tree() const;

  /// The placeholder of that relative path, read without opening it. None for any other item.
  std::optional<platform::cloud_files::PlaceholderInfo> state(const Path& name) const;
  bool in_sync(const Path& name) const;
  bool has_data(const Path& name) const;

  vantorell_desktop_fs_cfapi::Connection& connection() const { return *mount_.connection; }
  vantorell_desktop_core::frontend::Mounted& mounted() const { return *mount_.mounted; }
  const vantorell_desktop_core::frontend::OnDemand& store() const { return engine_.on_demand; }

 private:
  const MountSettings settings_;
  const TempFolder home_;
  const Path folder_;
  const std::string root_id_;
  base::Runtime runtime_;
  std::shared_ptr<vantorell_desktop_core::session::Session> session_;
  std::shared_ptr<platform::cloud_files::SyncRoot> beneath_;

  vantorell_desktop_core::frontend::Engine engine_;
  vantorell_desktop_fs_cfapi::Mount mount_;
  std::jthread feed_;
  std::jthread worker_;
};

}  // namespace support
