/*
 * Turns a folder into a live mount: `mount` resolves the store handles, the path and the sync
 * root, builds the watch on them, and connects last. From then on the platform calls in on the
 * connection object, which passes data requests to the fetcher, deletes and renames to the watch's
 * namespace part, and closes and pin changes to eviction and pins. A background thread keeps
 * population running on the store's changes. The watch is shared by both results of `mount`, while
 * the thread and the subscriptions belong to the connection alone.
 */
#include "fs_cfapi/mount.h"

#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "base/log.h"
#include "base/overloaded.h"
#include "fs_cfapi/fetch.h"
#include "fs_cfapi/paths.h"
#include "fs_cfapi/pin.h"
#include "fs_cfapi/populate/population.h"
#include "fs_cfapi/root.h"
#include "fs_cfapi/vocabulary.h"
#include "fs_cfapi/watch/watch.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

using cloud::Status;
using core::frontend::MountOptions;
using core::frontend::OnDemand;
using enum base::IoError::Kind;
namespace mode = core::frontend::mode;

constexpr base::Logger kLog("vantorell_desktop_fs_cfapi");

/// A connected folder: hands each callback to the part that it concerns, and runs population.
class Cfapi final : public Connection, private cloud::Callbacks {
 public:
  Cfapi(std::shared_ptr<watch::Watch> watch, std::shared_ptr<core::session::Session> session,
        const OnDemand& on_demand, const MountOptions& options, base::Runtime& runtime)
      : watch_(std::move(watch)),
        root_(watch_->root()),
        db_(*on_demand.db),
        evict_on_close_(options.evict_on_close),
        all_pinned_(std::holds_alternative<mode::Pinned>(options.mode)),
        fetcher_(std::move(session), on_demand, watch_->entries()),
        pins_(root_, db_, watch_->entries(), runtime),
        population_(root_, watch_->entries(), watch_->populate()) {}

  /// Callbacks must end while this object is still whole.
  ~Cfapi() override { connection_.reset(); }

  // Kept apart from the constructor because it can fail, and because the callbacks need a finished
  // object to call into.
  Result<void> connect() {
    auto watcher = watch_->watcher();
    if (!watcher) return base::io_error(Other, "watching {}: {}", root_.path(), watcher.error());
    watcher_ = *std::move(watcher);

    // Subscribed before the scan and handed to the thread after it, so that a change to the store
    // made during the scan still reaches `run`.
    auto changes = db_.subscribe();
    population_.scan();
    // Callbacks may come in on other threads from here on, even before `connection_` is set, so
    // what they use is already built by the constructor.
    auto connection = root_.connect(*this);
    if (!connection) return std::unexpected(root::at(root_.path(), connection.error()));
    connection_ = *std::move(connection);
    watch_->scanned();

    if (all_pinned_) pin_everything();
    populating_ = std::jthread([this, changes = std::move(changes)](std::stop_token stop) mutable {
      population_.run(std::move(changes), [this] { watch_->walked(); }, stop);
    });
    return {};
  }

  Result<void> set_pin(const Path& path, bool pinned) override {
    return pin::set_pin(root_, path, pinned);
  }

 private:
  // A failure is only logged, and the mount goes on without the pin.
  void pin_everything() {
    if (const auto pinned = pin::pin_root(root_); !pinned) {
      kLog.warn("pinning {}: {}", root_.path(), pinned.error());
    }
  }

  Status fetch_data(const cloud::Request& request, cloud::FetchTicket& ticket,
                    cloud::ByteRange required) override {
    return fetcher_.fetch_data(request, ticket, required);
  }

  void cancel_fetch_data(const cloud::Request& request) override {
    fetcher_.cancel_fetch_data(request);
  }

  void closed(const cloud::Request& request, cloud::CloseInfo info) override {
    // A file that the close deletes has nothing left to evict or to save.
    if (info.deleted) return;
    if (evict_on_close_) pin::evict(root_, request.path, watch_->entries());
    watch_->closed(request);
  }

  Status delete_entry(const cloud::Request& request, cloud::Ticket& ticket,
                      cloud::DeleteInfo info) override {
    return watch_->ns().delete_entry(request, ticket, info);
  }

  Status rename(const cloud::Request& request, cloud::Ticket& ticket,
                const cloud::RenameInfo& info) override {
    return watch_->ns().rename(request, ticket, info);
  }

  void renamed(const cloud::Request& request, const Path& source) override {
    watch_->ns().renamed(request, source);
  }

  void state_changed(Result<std::vector<Path>> paths) override {
    if (!paths) return kLog.warn("pin state watcher stopped: {}", paths.error());
    // When the whole mount is pinned, `connect` has pinned the root, and changes to single
    // placeholders are not acted on.
    if (!all_pinned_) pins_.changed(*paths);
  }

  // Must stay the first member: `root_` and the entries that the parts below refer to live inside
  // the watch, and members are initialised in this order.
  const std::shared_ptr<watch::Watch> watch_;
  cloud::SyncRoot& root_;
  core::db::Db& db_;
  const bool evict_on_close_;
  const bool all_pinned_;

  fetch::Fetcher fetcher_;
  pin::Pins pins_;
  populate::Population population_;

  // Must stay below `population_`: members are destroyed in reverse, so the thread is told to stop
  // and joined while the population it runs still exists.
  std::jthread populating_;
  std::unique_ptr<cloud::Subscription> watcher_;
  std::unique_ptr<cloud::Subscription> connection_;
};

// Each mode but `Off` has to carry `handles`; a new one without them does not compile here.
Result<OnDemand> handles_of(const core::frontend::Mode& mode) {
  return std::visit(
      base::Overloaded{
          [](const mode::Off&) -> Result<OnDemand> {
            return base::io_error(
                Unsupported,
                "Windows mounts need the metadata DB (Mode::OnDemand or Mode::Pinned)");
          },
          [](const auto& with_store) -> Result<OnDemand> { return with_store.handles; }},
      mode);
}

// Takes a relative path from the current directory. The folder need not exist for this step, and a
// failure comes back as a result, not as an exception.
Result<Path> full_path(const Path& folder) {
  if (folder.empty()) return base::io_error(InvalidInput, "cannot make an empty path absolute");
  std::error_code failure;
  const auto path = std::filesystem::absolute(folder, failure);
  if (failure) return std::unexpected(base::IoError(failure));
  return paths::plain(path);
}

}  // namespace

Result<Mount> mount(std::shared_ptr<core::session::Session> session, const Path& folder,
                    const MountOptions& options, base::Runtime& runtime) {
  const auto on_demand = TRY(handles_of(options.mode));
  const auto path = TRY(full_path(folder));
  auto tree = core::tree::DbTree::make(*session, on_demand.db);
  if (!tree) return std::unexpected(root::win(tree.error()));
  auto sync_root = cloud::SyncRoot::open(path, runtime.clock());
  if (!sync_root) return std::unexpected(root::at(path, sync_root.error()));

  const auto access = session->creds().read_only() ? Access::ReadOnly : Access::ReadWrite;
  auto watch = std::make_shared<watch::Watch>(*std::move(sync_root), on_demand, *std::move(tree),
                                              runtime, access);
  // The session is moved away here, so its uses above, for the tree and the credentials, have to
  // come first.
  auto cfapi = std::make_unique<Cfapi>(watch, std::move(session), on_demand, options, runtime);
  TRY(cfapi->connect());
  return Mount{.mounted = std::move(watch), .connection = std::move(cfapi)};
}

}  // namespace vantorell_desktop_fs_cfapi
