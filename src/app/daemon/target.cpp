/*
 * Turns a local path into a node of a mount's tree. `place_of` finds the mount under the daemon's
 * lock and copies out what is needed, then `walk` looks up the names one by one with the lock
 * released, since listing children can take long enough to need a stop token. The two public
 * functions differ only in their message for a path outside all mounts.
 */
#include "app/daemon/target.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "core/store/ids.h"

namespace vantorell::daemon {
namespace {

/// Where a path lies among the saved mounts.
struct Place {
  std::string mount_id;
  std::shared_ptr<Live> mount;  ///< Null if it is not running.
  Path below_mountpoint;
};

std::optional<Place> place_of(const SharedDaemon& shared, const Path& path) {
  const auto daemon = shared.lock();
  for (const auto& entry : daemon->config.mounts) {
    if (auto below = base::path_below(entry.mountpoint, path)) {
      // The shared pointer keeps the mount object alive once the lock is gone, even if the mount
      // is taken down meanwhile.
      return Place{entry.id, daemon->running(entry.id), *std::move(below)};
    }
  }
  return std::nullopt;
}

bool is_plain_name(const Path& name) {
  return name != "." && name != ".." && base::is_utf8(name.string());
}

Result<Target> walk(const Place& place, const Path& path, std::stop_token stop) {
  if (!place.mount) return fail("mount {} is not mounted", place.mount_id);
  // Names are compared with those in the tree, where dots have no special meaning. The mountpoint
  // itself has no names to check and passes.
  if (!std::ranges::all_of(place.below_mountpoint, is_plain_name)) {
    return fail("{}: unsupported path", path);
  }

  Target target{.mount = place.mount, .parent = std::string(core::ids::kRoot)};
  for (const Path& name : place.below_mountpoint) {
    // The parent moves on only when another name follows. For a/b, the first round finds a below
    // the root, and the second makes a the parent and finds b.
    if (target.child) target.parent = target.child->id;
    auto children = TRY(place.mount->tree().children(target.parent, stop));
    const auto child = std::ranges::find(children, name.string(), &core::tree::Child::name);
    if (child == children.end()) return fail("{}: no such file", path);
    target.child = std::move(*child);
  }
  return target;
}

}  // namespace

Result<Target> find(const SharedDaemon& daemon, const Path& path, std::stop_token stop) {
  if (const auto place = place_of(daemon, path)) return walk(*place, path, stop);
  return fail("{} is not inside a vantorell mount", path);
}

Result<Target> find_versioned(const SharedDaemon& daemon, const Path& path, std::stop_token stop) {
  if (const auto place = place_of(daemon, path)) return walk(*place, path, stop);
  return fail(
      "{} is not inside a persistent vantorell mount; versions: use a persistent mount or the web "
      "Files app",
      path);
}

}  // namespace vantorell::daemon
