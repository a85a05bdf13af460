#include "app/daemon/mounts.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/daemon/folders.h"
#include "app/daemon/log.h"
#include "app/daemon/staging.h"
#include "app/leftovers.h"
#include "base/text.h"
#include "fs_cfapi/root.h"
#include "platform/file.h"
#include "platform/sync_roots.h"

namespace vantorell::daemon {
namespace {

namespace root = vantorell_desktop_fs_cfapi::root;
using core::config::Config;
using core::config::MountEntry;

bool is_at(const MountEntry& entry, const Path& folder) {
  return base::path_below(entry.mountpoint.lexically_normal(), folder.lexically_normal()) == Path();
}

/// Saves the configuration, and adds a warning to the reply if that fails.
std::string saved(const Config& config, std::string reply) {
  if (const auto written = config.save(); !written) {
    reply += fmt::format("; warning: mounts.toml not saved: {}", written.error());
  }
  return reply;
}

Result<void> start(Daemon& daemon, const MountEntry& entry) {
  auto live = TRY(Live::start(entry, daemon.config.cache_max_mb, daemon.runtime));
  daemon.live[entry.id] = std::move(live);
  return {};
}

base::Result<void> unregister(const std::string& id) {
  return root::unregister_root(TRY(root::sync_root_id(id)));
}

/// An id stays taken while an earlier mount of it has left anything behind: its state, or files in
/// its staging folder that were never uploaded, which the new mount would take for its own.
bool is_taken(const std::string& id) {
  const auto root = cache_root();
  const auto state = cache_dir(id);
  return root && state &&
         (platform::path_exists(*state) || platform::path_exists(staging_dir(*root, id)));
}

void remove_state_folder(const std::string& id) {
  if (const auto folder = cache_dir(id)) std::ignore = platform::remove_tree(*folder);
}

/// Unregisters the roots in the way of `folder` whose mount was never saved or was taken out of the
/// file by hand. No command could reach them, so they would block the folder for good.
base::Result<void> unregister_orphans(const Config& config, const Path& folder) {
  const auto prefix = TRY(root::sync_root_id(""));
  const auto roots = TRY(platform::sync_roots::current_roots());
  for (const auto& registered : roots) {
    if (!registered.id.starts_with(prefix)) continue;
    const auto id = registered.id.substr(prefix.size());
    const bool orphan =
        base::all_digits(id) && std::ranges::count(config.mounts, id, &MountEntry::id) == 0;
    if (orphan && base::paths_overlap(registered.path, folder)) TRY(unregister(id));
  }
  return {};
}

/// How many changes have yet to reach the service, the failed ones included.
Result<std::uint64_t> unsynced(const Daemon& daemon, const std::string& id) {
  const auto live = daemon.running(id);
  const auto counts = live ? live->unsynced() : core::frontend::stored_counts(TRY(cache_dir(id)));
  if (!counts) return fail("cannot read the sync journal: {}", counts.error());
  return counts->queued;
}

Result<void> check_synced(const Daemon& daemon, const std::string& id) {
  constexpr std::string_view kAdvice = "retry once synced, or pass --discard to drop them";
  if (const auto live = daemon.running(id); live && live->busy()) {
    return fail(
        "uploads in flight or files still being saved; retry in a few seconds, or pass --discard");
  }
  const auto count = unsynced(daemon, id);
  if (!count) return fail("{}; {}", count.error(), kAdvice);
  if (*count > 0) return fail("{} local change(s) not synced yet; {}", *count, kAdvice);
  return {};
}

/// Stops a mount and removes its traces. Gives the reply, with a clause for each that stays.
std::string take_down(Daemon& daemon, const std::string& id, Unsynced changes) {
  auto reply = fmt::format("unmounted {}", id);
  if (const auto live = daemon.live.extract(id)) {
    if (const auto message = live.mapped()->stop(changes)) reply += "; " + *message;
  }
  daemon.failed.erase(id);

  if (const auto unregistered = unregister(id); !unregistered) {
    reply += fmt::format("; warning: sync root not unregistered: {}", unregistered.error());
  }

  // Stopping has journalled what programs changed after the checks.
  if (changes == Unsynced::Discard || check_synced(daemon, id)) {
    remove_state_folder(id);
  } else if (const auto folder = cache_dir(id)) {
    reply += fmt::format("; unsynced changes kept in {}", *folder);
  }
  return reply;
}

}  // namespace

void restore_all(Daemon& daemon) {
  for (const MountEntry& entry : daemon.config.mounts) {
    if (daemon.running(entry.id)) continue;
    if (const auto started = start(daemon, entry)) {
      kLog.info("mounted {} at {}", entry.id, entry.mountpoint);
    } else {
      kLog.warn("mount {}: {}", entry.id, started.error());
      daemon.failed[entry.id] = started.error().text();
    }
  }
}

Result<std::string> mount_new(SharedDaemon& shared, const core::ipc::Mount& request) {
  const auto& [account, mountpoint, mode] = request;
  TRY(check_mode(mode));
  if (!mountpoint.is_absolute()) return fail("mountpoint {} must be absolute", mountpoint);

  const auto daemon = shared.lock();
  for (const MountEntry& other : daemon->config.mounts) {
    if (is_at(other, mountpoint)) return fail("{} is already mount {}", mountpoint, other.id);
  }

  // If a root stays in the way, registering says so.
  sweep_temp_roots(kLog);
  std::ignore = unregister_orphans(daemon->config, mountpoint);

  const MountEntry entry{daemon->config.next_id(is_taken), account, mountpoint, mode};
  if (const auto started = start(*daemon, entry); !started) {
    // The id is new and will not be saved, so what it has left holds nothing and has no owner.
    std::ignore = unregister(entry.id);
    remove_state_folder(entry.id);
    return std::unexpected(started.error());
  }
  daemon->config.mounts.push_back(entry);
  return saved(daemon->config,
               fmt::format("mounted {} at {} (id {})", account, mountpoint, entry.id));
}

Result<std::string> unmount(SharedDaemon& shared, const core::ipc::Unmount& request) {
  const auto daemon = shared.lock();
  auto& mounts = daemon->config.mounts;
  const auto entry = std::ranges::find_if(mounts, [&](const MountEntry& candidate) {
    return candidate.id == request.target || is_at(candidate, request.target);
  });
  if (entry == mounts.end()) {
    return fail("no mount {} (a temporary mount ends with Ctrl-C in its terminal)", request.target);
  }
  if (!request.discard) TRY(check_synced(*daemon, entry->id));

  auto reply = take_down(*daemon, entry->id, request.discard ? Unsynced::Discard : Unsynced::Keep);
  mounts.erase(entry);
  return saved(daemon->config, std::move(reply));
}

Result<std::string> set_paused(SharedDaemon& shared, const std::string& id, bool paused) {
  const auto daemon = shared.lock();
  const auto entry = std::ranges::find(daemon->config.mounts, id, &MountEntry::id);
  if (entry == daemon->config.mounts.end()) return fail("no mount {}", id);

  entry->paused = paused;
  if (const auto live = daemon->running(id)) {
    paused ? live->syncing().halt() : live->syncing().resume();
  }
  return saved(daemon->config, fmt::format("{} {}", paused ? "paused" : "resumed", id));
}

}  // namespace vantorell::daemon
