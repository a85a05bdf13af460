/*
 * Builds a test device from a registered root, a session, an engine with its state on disk, and a
 * mount. `connect` opens the engine and then the mount on top of it, `start_syncing` adds the feed
 * and worker threads, and `disconnect` stops the threads before it cuts the connection. The state
 * folder stays, so another `start` finds what the last one stored.
 */
#include "support/mounted_folder.h"

#include <utility>

#include "base/units.h"
#include "fs_cfapi/root.h"
#include "support/must.h"
#include "support/service.h"

namespace support {
namespace {

namespace fs = std::filesystem;
namespace core = vantorell_desktop_core;
namespace frontend = core::frontend;
namespace root = vantorell_desktop_fs_cfapi::root;

constexpr std::uint64_t kCacheCap = 64 * base::kMiB;

}  // namespace

// `folder_` and `root_id_` are derived from `home_`, which must be declared before them. Its
// random name gives each device a root id of its own.
MountedFolder::MountedFolder(dev_service::Service& service, base::Clock& clock,
                             MountSettings settings)
    : settings_(std::move(settings)),
      folder_(home_ / "mount"),
      root_id_(must(root::sync_root_id(home_.path().filename().string()))),
      runtime_(clock),
      session_(open_session(service, clock, settings_.grant)) {
  fs::create_directory(folder_);
  must(root::register_root(root_id_, folder_, settings_.grant.id_tag));
  // Opened before anything is mounted, it goes on seeing what lies beneath.
  beneath_ = must(platform::cloud_files::SyncRoot::open(folder_, clock));
}

MountedFolder::~MountedFolder() {
  disconnect();
  mount_ = {};
  std::ignore = root::unregister_root(root_id_);
}

void MountedFolder::start() {
  connect();
  start_syncing();
}

void MountedFolder::connect() {
  disconnect();
  // The old mount uses the old engine's uploader and store, so it goes first. Both are let go
  // before the same state folder is opened again.
  mount_ = {};
  engine_ = {};

  auto policy =
      std::make_shared<core::ignore::Policy>(settings_.ignore, settings_.max_file_size_mb);
  engine_ = must(frontend::OnDemand::open(session_, home_ / "state", kCacheCap, std::move(policy)));
  frontend::MountOptions options{.uploader = engine_.uploader,
                                 .mode = frontend::mode::OnDemand{store()},
                                 .evict_on_close = settings_.evict_on_close};
  if (settings_.pinned) options.mode = frontend::mode::Pinned{store()};
  mount_ = must(vantorell_desktop_fs_cfapi::mount(session_, folder_, options, runtime_));
}

void MountedFolder::disconnect() {
  stop_syncing();
  // Only the connection goes; `mount_.mounted` stays for a later `finish`.
  mount_.connection.reset();
}

void MountedFolder::start_syncing() {
  // Both threads use `engine_`, so `connect` must have filled it, and they must be stopped before
  // it is replaced.
  feed_ = std::jthread([this](std::stop_token stop) { store().feed->run(stop); });
  worker_ = std::jthread([this](std::stop_token stop) { engine_.worker->run(stop); });
}

void MountedFolder::stop_syncing() {
  // Assigning an empty jthread asks the old thread to stop and joins it.
  feed_ = {};
  worker_ = {};
}

void MountedFolder::poll() { must(store().feed->sync({})); }

bool MountedFolder::idle() const {
  // The order matters: work passes from pending into the journal, so a change that moves between
  // the two reads is still counted. The other way round, both could miss it.
  return mounted().pending() == 0 && must(store().journal->counts()).queued == 0;
}

dev_service::Tree MountedFolder::tree() const { return read_tree(folder_); }

std::optional<platform::cloud_files::PlaceholderInfo> MountedFolder::state(const Path& name) const {
  const auto item = beneath_->info(folder_ / name);
  return item ? item->placeholder : std::nullopt;
}

bool MountedFolder::in_sync(const Path& name) const {
  const auto info = state(name);
  return info && info->in_sync;
}

bool MountedFolder::has_data(const Path& name) const {
  const auto info = state(name);
  return info && info->on_disk > 0;
}

}  // namespace support
