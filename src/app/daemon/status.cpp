/*
 * Builds the text that lists the saved mounts, one line each. `status` walks the configuration
 * rather than the running mounts, so one that failed to start is listed too. `state_of` picks the
 * state, and for a running mount `held_back` adds what is not synced, gathered from the journal,
 * the database, the policy and the staging folders.
 */
#include "app/daemon/status.h"

#include <vector>

namespace vantorell::daemon {
namespace {

using core::config::MountEntry;

/// A clause for each thing that a running mount holds back. A query that fails counts as nothing.
std::string held_back(const Live& live) {
  const auto& handles = live.engine().on_demand;
  const auto counts = live.unsynced().value_or(core::journal::Counts{});
  const auto failures = core::sync::failures(*handles.db).value_or(core::sync::Failures{});
  const auto kept = handles.policy->kept();
  // Files can be too large in two ways, recorded as failures or kept back by the policy, and the
  // user sees one sum.
  const auto too_large = failures.too_large + kept.too_large;

  std::string text;
  // Each clause brings its own leading comma, as the text follows the state word: 3 queued
  // changes, 1 of them failed, give "mounted, 3 unsynced (1 failed)".
  if (live.engine().worker->dead()) text += ", re-pair needed";
  if (counts.queued > 0) {
    text += fmt::format(", {} unsynced ({} failed)", counts.queued, counts.failed);
  }
  if (too_large > 0) text += fmt::format(", {} not synced: too large", too_large);
  if (failures.quota_exceeded > 0) {
    text += fmt::format(", {} quota exceeded", failures.quota_exceeded);
  }
  if (kept.ignored > 0) text += fmt::format(", {} ignored (kept local)", kept.ignored);
  for (const Path& folder : live.staging().kept) {
    text += fmt::format(", files not uploaded kept in {}", folder);
  }
  return text;
}

std::string state_of(const Daemon& daemon, const MountEntry& entry) {
  // A mount that is not running never shows as paused, even if it is saved so.
  if (const auto live = daemon.running(entry.id)) {
    return (entry.paused ? "paused" : "mounted") + held_back(*live);
  }
  const auto failure = daemon.failed.find(entry.id);
  return failure == daemon.failed.end() ? "not mounted" : "not mounted: " + failure->second;
}

}  // namespace

std::string status(const Daemon& daemon) {
  if (daemon.config.mounts.empty()) return "no mounts";
  std::vector<std::string> lines;
  lines.reserve(daemon.config.mounts.size());
  for (const MountEntry& entry : daemon.config.mounts) {
    lines.push_back(fmt::format("{}\t{}\t{}\t{}\t{}", entry.id, entry.mode, entry.account,
                                entry.mountpoint, state_of(daemon, entry)));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace vantorell::daemon
