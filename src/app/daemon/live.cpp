#include "app/daemon/live.h"

#include <limits>
#include <utility>

#include "app/daemon/folders.h"
#include "base/scope_exit.h"
#include "base/units.h"
#include "core/service/credentials.h"
#include "fs_cfapi/root.h"

namespace vantorell::daemon {
namespace {

namespace root = vantorell_desktop_fs_cfapi::root;
using core::config::MountEntry;
using core::session::Session;

constexpr std::uint64_t kDefaultCacheMaxMb = 10240;

Result<std::shared_ptr<Session>> session_of(const std::string& account, base::Clock& clock) {
  auto key = TRY(core::credentials::load(account));
  if (!key) return fail("{0} is not logged in; run `vantorell login {0}`", account);
  return TRY(Session::make(*std::move(key), clock));
}

std::uint64_t cache_cap(CacheMode mode, std::optional<std::uint64_t> cache_max_mb) {
  if (mode == CacheMode::Pinned) return std::numeric_limits<std::uint64_t>::max();
  return base::mebibytes(cache_max_mb.value_or(kDefaultCacheMaxMb));
}

}  // namespace

Result<CacheMode> check_mode(std::string_view text) {
  if (text == "off") return CacheMode::Off;
  if (text == "on-demand") return CacheMode::OnDemand;
  if (text == "pinned") return CacheMode::Pinned;
  return fail("unknown mode {} (off | on-demand | pinned)", text);
}

Result<std::shared_ptr<Live>> Live::start(const MountEntry& entry,
                                          std::optional<std::uint64_t> cache_max_mb,
                                          base::Runtime& runtime) {
  auto parts = TRY(open(entry, cache_max_mb, runtime.clock()));
  base::ScopeExit clean_up([&] { parts.staging.remove(Unsynced::Keep); });

  const auto root_id = TRY(root::sync_root_id(entry.id));
  TRY(root::register_root(root_id, entry.mountpoint, parts.session->creds().id_tag));
  auto mount = frontend::mount(parts.session, entry.mountpoint, parts.options(), runtime);
  if (!mount) return fail("mount {}: {}", entry.mountpoint, mount.error());
  clean_up.dismiss();

  std::shared_ptr<Live> live(new Live(std::move(parts), *std::move(mount)));
  if (!entry.paused) live->syncing_.resume();
  return live;
}

Result<Live::Parts> Live::open(const MountEntry& entry, std::optional<std::uint64_t> cache_max_mb,
                               base::Clock& clock) {
  const auto mode = TRY(check_mode(entry.mode));
  const auto all_state = TRY(private_cache_root());
  const auto state_folder = TRY(cache_dir(entry.id));
  TRY(check_clear_of_own_folders(entry.mountpoint));
  auto session = TRY(session_of(entry.account, clock));
  auto staging = Staging::prepare(all_state, entry.id, clock);

  auto policy = std::make_shared<core::ignore::Policy>(entry.ignore, entry.max_file_size_mb);
  auto engine = TRY(core::frontend::OnDemand::open(
      session, state_folder, cache_cap(mode, cache_max_mb), std::move(policy)));
  auto view = TRY(core::tree::DbTree::make(*session, engine.on_demand.db));
  core::frontend::Tree tree(std::move(view), engine.on_demand);
  return Parts{mode, std::move(session), std::move(staging), std::move(engine), std::move(tree)};
}

core::frontend::MountOptions Live::Parts::options() const {
  namespace modes = core::frontend::mode;
  using core::frontend::Mode;
  return {.staging = staging.folder,
          .uploader = engine.uploader,
          .mode = mode == CacheMode::Pinned ? Mode(modes::Pinned{engine.on_demand})
                                            : Mode(modes::OnDemand{engine.on_demand}),
          .evict_on_close = mode == CacheMode::Off};
}

Live::Live(Parts parts, frontend::Mount mount)
    : parts_(std::move(parts)),
      mounted_(std::move(mount.mounted)),
      guard_(std::move(mount.connection)),
      syncing_(parts_.engine.on_demand.feed, parts_.engine.worker) {}

std::optional<std::string> Live::stop(Unsynced changes) {
  const auto& uploader = *parts_.engine.uploader;
  syncing_.stop();
  if (changes == Unsynced::Keep) uploader.idle({});

  // Disconnecting comes before the last journalling, or a write could slip in behind that.
  guard_.lock()->reset();
  if (changes == Unsynced::Keep) {
    mounted_->finish({});
    uploader.idle({});
  }
  return parts_.staging.remove(changes);
}

bool Live::busy() const { return mounted_->pending() != 0 || !parts_.engine.uploader->is_idle(); }

core::Result<core::journal::Counts> Live::unsynced() const {
  const auto& handles = parts_.engine.on_demand;
  auto counts = TRY(core::frontend::unsynced(*handles.db, *handles.journal));
  counts.queued += mounted_->unrecorded();
  return counts;
}

base::Result<void> Live::set_pin(const Path& path, bool pinned) {
  const auto guard = guard_.lock();
  if (!*guard) return base::io_error(base::IoError::Kind::NotFound, "no longer mounted");
  return (*guard)->set_pin(path, pinned);
}

}  // namespace vantorell::daemon
