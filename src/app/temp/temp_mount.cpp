/*
 * Runs a temporary mount from the check of its folder to the revoking of its key. `start` claims
 * the state folder, opens the engine on it, registers the sync root, mounts and only then starts
 * the background tasks. `close` goes the opposite way: it stops the tasks, drops the connection,
 * unregisters the root and gives up the state folder. Whatever could not be synced is named to the
 * user and left on disk. `drain` decides beforehand whether `close` still waits for late changes.
 */
#include "app/temp/temp_mount.h"

#include <algorithm>
#include <iterator>

#include <fmt/ranges.h>

#include "app/frontend.h"
#include "app/leftovers.h"
#include "app/login.h"
#include "app/syncing.h"
#include "app/temp/log.h"
#include "app/temp/mount_folder.h"
#include "app/temp/state_folder.h"
#include "app/user_paths.h"
#include "base/say.h"
#include "base/scope_exit.h"
#include "base/units.h"
#include "core/sync/frontend.h"
#include "core/sync/mounted.h"
#include "fs_cfapi/root.h"
#include "platform/process.h"

namespace vantorell::temp {
namespace {

using namespace std::chrono_literals;
namespace core = vantorell_desktop_core;
namespace root = vantorell_desktop_fs_cfapi::root;
using core::session::Session;
using Names = std::vector<std::string>;

// 10 * 1024 MiB, which is 10 GiB.
constexpr std::uint64_t kCacheCap = 10 * 1024 * base::kMiB;
constexpr auto kDrainPoll = 500ms;

Result<std::string> sync_root_id() {
  return root::sync_root_id(root::temp_account(platform::process_id()));
}

/// Files in different folders can share a name, so each comes as often as either list has it.
Names merged(Names first, Names second) {
  std::ranges::sort(first);
  std::ranges::sort(second);
  Names both;
  // `set_union` needs sorted input and keeps the larger count of each name: {a, a} and {a, b} give
  // {a, a, b}. A file that both lists report is thus not named twice.
  std::ranges::set_union(first, second, std::back_inserter(both));
  return both;
}

}  // namespace

/// In the order in which they come about. They end in the opposite order.
struct TempMount::Parts {
  Result<void> connect(base::Runtime& runtime);
  void disconnect();
  bool unregister() const;
  bool release_state();

  const std::shared_ptr<Session> session;
  const std::string name;
  const Path mountpoint;
  // Declared before `engine`, so that on destruction the folder stays locked until the engine has
  // been let go.
  StateFolder state;
  core::frontend::Engine engine;
  std::string root_id;
  std::shared_ptr<core::frontend::Mounted> mounted;
  frontend::Guard guard;
  std::optional<Syncing> tasks;
  bool abandoned = false;  ///< The user would not wait for the changes.
};

Result<void> TempMount::Parts::connect(base::Runtime& runtime) {
  engine = TRY(core::frontend::OnDemand::open(session, StateFolder::path(), kCacheCap,
                                              std::make_shared<core::ignore::Policy>()));
  const core::frontend::MountOptions options{
      .staging = StateFolder::path(),
      .uploader = engine.uploader,
      .mode = core::frontend::mode::OnDemand{engine.on_demand},
      .evict_on_close = true,
  };

  root_id = TRY(sync_root_id());
  TRY(root::register_root(root_id, mountpoint, session->creds().id_tag));
  // A failed mount must not leave the root registered. Once the mount stands, `unregister` takes
  // over this duty.
  base::ScopeExit undo([&] { std::ignore = root::unregister_root(root_id); });
  auto mount = TRY(frontend::mount(session, mountpoint, options, runtime));
  undo.dismiss();

  mounted = std::move(mount.mounted);
  guard = std::move(mount.connection);
  // Nothing after the mount returns an error, so the tasks start only for a mount that stands.
  // They are created halted and need the `resume`.
  tasks.emplace(engine.on_demand.feed, engine.worker).resume();
  return {};
}

void TempMount::Parts::disconnect() {
  // Destroying `Syncing` aborts the replay in flight, whose operation stays in the journal, and
  // joins both threads. No replay runs while the rest is taken down.
  tasks.reset();
  guard.reset();
  // What was done at the last moment goes into the journal, where it is counted and kept.
  if (!abandoned) mounted->finish({});
}

bool TempMount::Parts::unregister() const {
  const auto done = root::unregister_root(root_id);
  if (!done)
    base::say("warning: could not unregister the sync root at {}: {}", mountpoint, done.error());
  return done.has_value();
}

/// False if the state folder has to stay, because it holds changes or may do so.
bool TempMount::Parts::release_state() {
  // Counted first, because the next step lets go of the database and journal. That in turn has to
  // come before the folder is removed.
  const auto counts = core::frontend::unsynced(*engine.on_demand.db, *engine.on_demand.journal);
  engine = {};
  const auto folder = StateFolder::path();
  if (!counts) {
    base::say("cannot read the sync journal ({}); kept {}", counts.error(), folder);
    return false;
  }
  if (counts->queued > 0) {
    base::say("{} change(s) were not synced; their data is kept in {}", counts->queued, folder);
    return false;
  }
  // Nothing is queued here, so a folder that cannot be removed holds no changes. The user is
  // warned, but the result is still true.
  if (const auto removed = std::move(state).remove(session->clock()); !removed) {
    base::say("warning: could not remove {}: {}", folder, removed.error());
  }
  return true;
}

Result<Path> TempMount::prepare(const Path& folder, const base::Clock& clock) {
  sweep_temp_roots(kLog);
  auto mountpoint = TRY(check_mountpoint(folder));
  // The process would wait on its own mount for its database.
  if (canonicalize(StateFolder::path().parent_path()).value_or(Path()) == mountpoint) {
    return fail("{}: is the folder for temporary files", folder);
  }
  // Comes last, so that a mountpoint that is turned down leaves the earlier state folder where it
  // was.
  TRY(StateFolder::make_room(clock));
  return mountpoint;
}

Result<TempMount> TempMount::start(const core::api::PairResult& key, const Path& mountpoint,
                                   const std::string& name, base::Runtime& runtime) {
  // Covers each early return below, a failed claim of the state folder included. The key is of no
  // use without the mount.
  base::ScopeExit give_up([&] { revoke(key, name); });
  const auto session = TRY(Session::make(key, runtime.clock()));
  auto state = TRY(StateFolder::claim());

  // The members from `engine` on start out empty and are filled by `connect`.
  std::unique_ptr<Parts> parts(new Parts{session, name, mountpoint, std::move(state)});
  if (const auto connected = parts->connect(runtime); !connected) {
    std::ignore = std::move(parts->state).remove(runtime.clock());
    return std::unexpected(connected.error());
  }
  give_up.dismiss();
  return TempMount(std::move(parts));
}

TempMount::TempMount(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here, where `Parts` is complete, since `unique_ptr` needs the whole type to delete it.
TempMount::TempMount(TempMount&&) noexcept = default;
TempMount::~TempMount() = default;

std::string TempMount::label() const {
  const auto& key = parts_->session->creds();
  return fmt::format("Mounted {} at {} (temporary, {})", key.id_tag, parts_->mountpoint,
                     key.read_only() ? "read-only" : "read-write");
}

bool TempMount::syncing() const {
  if (parts_->mounted->pending() != 0) return true;
  // Counting would not do: operations behind a failed one stay queued for ever, as all do once
  // the key is refused.
  const auto& engine = parts_->engine;
  // A journal that cannot be read counts as one with nothing ready, so `drain` does not wait on it
  // for ever.
  return !engine.worker->dead() &&
         engine.on_demand.journal->next_ready().value_or(std::nullopt).has_value();
}

Names TempMount::failed() const {
  return merged(parts_->mounted->failed(), parts_->mounted->local_only());
}

Names TempMount::unsynced() const {
  return merged(failed(), parts_->engine.on_demand.journal->queued_files().value_or(Names()));
}

void TempMount::retry(std::stop_token stop) { parts_->mounted->retry(stop); }

bool TempMount::drain(std::stop_token stop) {
  parts_->mounted->finish(stop);
  retry(stop);
  // The sleep gives false as soon as `stop` comes, which ends the loop without waiting out the
  // pause.
  while (syncing() && parts_->session->clock().sleep(kDrainPoll, stop)) {
  }
  // A stop that comes just as the last change goes through counts as well. `disconnect` then skips
  // its final `finish`, which could not be interrupted.
  parts_->abandoned = stop.stop_requested();
  return !parts_->abandoned;
}

bool TempMount::close(Names failed) && {
  const auto parts = std::move(parts_);
  parts->disconnect();

  // Programs can go on writing into the folder, which is a plain one now.
  const Inventory inventory(parts->mountpoint);
  // The `finish` in `disconnect` may have found more files that stay local. They have to be asked
  // for before `mounted` goes.
  failed = merged(std::move(failed), parts->mounted->local_only());
  parts->mounted.reset();
  const bool unregistered = parts->unregister();
  // Run even if unregistering failed, so that one failure does not leave the other step undone.
  const bool synced = parts->release_state();
  // Catches what was written while the steps since the inventory were running.
  failed = merged(std::move(failed), inventory.written_since());

  if (!failed.empty()) {
    base::say("{} file(s) could not be synced and stay only in {}: {}", failed.size(),
              parts->mountpoint, fmt::join(failed, ", "));
  }
  const bool clean = unregistered && synced && failed.empty();
  // In every other case the folder may hold the only copy of a file, so it is left alone.
  if (clean) empty_dir(parts->mountpoint);
  revoke(*parts->session, parts->name);
  return clean;
}

std::string default_name() { return fmt::format("{} (temporary)", device_name(std::nullopt)); }

}  // namespace vantorell::temp
