/*
 * Registers and unregisters sync roots under ids made of provider, user and account, and clears up
 * after temporary mounts whose process is gone. A process id links the parts of a temporary mount:
 * the account in its root id, its state folder and the lock file in there. The sweep picks roots
 * by id prefix, asks the lock whether the mount lives, notes the service's folders, unregisters
 * the root, and only then removes emptied folders and state.
 */
#include "fs_cfapi/root.h"

#include <optional>
#include <ranges>
#include <set>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/product.h"
#include "base/say.h"
#include "base/text.h"
#include "core/store/ids.h"
#include "core/sync/frontend.h"
#include "fs_cfapi/paths.h"
#include "fs_cfapi/vocabulary.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/sync_roots.h"

namespace vantorell_desktop_fs_cfapi::root {
namespace {

namespace registry = platform::sync_roots;

constexpr base::Logger kLog("vantorell_desktop_fs_cfapi::root");

constexpr std::string_view kProvider = "Vantorell";
constexpr std::string_view kTempPrefix = "temp-";

/// Letter case counts here: two folders may differ in nothing else.
bool same_folder(const Path& registered, const Path& folder) {
  // Without a canonical path, the folder is compared as it was given.
  const auto real = registry::canonical_path(folder).value_or(folder);
  return base::path_below(registered, folder) == Path() || registered == real;
}

registry::SyncRootInfo record(std::string_view id, const Path& folder, std::string_view id_tag,
                              const Path& program) {
  // `id_tag` shows up in the display name alone, and `,0` picks the first icon of the program.
  return {.id = std::string(id),
          .display_name = fmt::format("{} ({})", kProvider, id_tag),
          .icon = fmt::format("{},0", program),
          .version = std::string(base::kProductVersion),
          .hydration_policy = registry::HydrationPolicy::Full,
          .population_policy = registry::PopulationPolicy::AlwaysFull,
          .allow_pinning = true,
          .in_sync_policy = registry::kFileLastWriteTime | registry::kDirectoryLastWriteTime |
                            registry::kPreserveInsyncForSyncEngine,
          .path = folder};
}

Result<void> enter_in_registry(const registry::SyncRootInfo& info) {
  if (const auto known = TRY(registry::find_root(info.id))) {
    // Only the folder is compared, so a root that is registered there keeps its earlier display
    // name, icon and version.
    if (same_folder(known->path, info.path)) return {};
    TRY(unregister_root(info.id));
  }
  return registry::register_root(info);
}

// A lock that can be taken has no holder, so the mount is gone. Failing to open the file is an
// error, not an answer.
Result<bool> is_alive(const Path& folder) { return !TRY(temp_lock(folder)).try_lock(); }

void clear_state(const Path& folder) {
  const auto left = core::frontend::stored_counts(folder);
  // A count that cannot be read is treated like unsynced changes: the folder stays. It is removed
  // only when the count is known to be zero.
  if (!left) {
    base::say("a crashed temp mount left {} ({}); kept", folder, left.error());
  } else if (left->queued > 0) {
    base::say("a crashed temp mount left {} unsynced change(s); their data is kept in {}",
              left->queued, folder);
  } else if (const auto removed = platform::remove_tree(folder); !removed) {
    kLog.warn("remove {}: {}", folder, removed.error());
  }
}

/// A folder that was made here is not one, and the journal may still have to send it: it carries a
/// local id until the service has named it, or no identity if it was made while nothing was
/// mounted.
bool stands_for_service_item(const cloud::Item& item) {
  if (!item.placeholder) return false;
  const auto& identity = item.placeholder->label.identity;
  return !identity.empty() && !core::ids::is_local(identity);
}

void collect_service_folders(cloud::SyncRoot& root, const Path& folder, std::set<Path>& found) {
  const auto items = root.list(folder);
  if (!items) return;
  for (const auto& [name, item] : *items) {
    if (item.kind != cloud::ItemKind::Folder) continue;
    if (stands_for_service_item(item)) found.insert(folder / name);
    // Descends into local folders too, since a service folder may lie inside one. A folder that
    // cannot be listed adds nothing, so what is below it is left standing later.
    collect_service_folders(root, folder / name, found);
  }
}

/// Read while the root is registered: unregistering leaves every folder plain.
std::set<Path> service_folders(const Path& mountpoint) {
  std::set<Path> found;
  if (const auto root = cloud::SyncRoot::open(mountpoint, base::Clock::system())) {
    collect_service_folders(**root, mountpoint, found);
  }
  return found;
}

/// Folders outlast the placeholders in them, and would keep the next mount out. Those that stood
/// for the service's items go if the mount folder holds nothing else.
void remove_skeleton(const Path& mountpoint, const std::set<Path>& service_folders) {
  std::vector<Path> folders;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(mountpoint, error);
       !error && entry != end(entry); entry.increment(error)) {
    // One file or link at any depth ends the function before anything is removed, because this
    // loop only collects.
    if (entry->is_symlink(error) || !entry->is_directory(error)) return;
    if (service_folders.contains(entry->path())) folders.push_back(entry->path());
  }
  // The walk yields a folder before its contents, so the reverse order empties parents first:
  // `a/b` goes, then `a`. A folder that still holds a local one is not empty and stays, which is
  // why failures are ignored.
  for (const auto& folder : std::views::reverse(folders)) {
    std::ignore = platform::remove_empty_folder(folder);
  }
}

void sweep(const registry::SyncRootInfo& root, std::uint32_t process_id) {
  const auto folder = temp_dir(process_id);
  // Anyone can put a link or a folder under that name. No mount of ours lives in such a one.
  const auto ours = platform::check_own_folder(folder);
  if (ours) {
    const auto alive = is_alive(folder);
    if (!alive) kLog.warn("stale sync root sweep, {}: {}", folder, alive.error());
    // An error counts as alive, so a mount in doubt keeps both its root and its state.
    if (alive.value_or(true)) return;
  }

  const auto skeleton = service_folders(root.path);
  if (const auto unregistered = unregister_root(root.id); !unregistered) {
    kLog.warn("unregister stale sync root {}: {}", temp_account(process_id), unregistered.error());
    // The root is still registered, so its folders and state stay with it for a later sweep to
    // find.
    return;
  }
  remove_skeleton(root.path, skeleton);
  // When the check failed, the root is gone by now but the folder is left untouched, and the log
  // gives the reason.
  if (!ours) {
    kLog.warn("remove {}: {}", folder, ours.error());
  } else {
    clear_state(folder);
  }
}

}  // namespace

Result<std::string> sync_root_id(std::string_view account) {
  // `!` separates the three parts of an id, so an account that contains it would blur where the
  // parts end.
  if (account.contains('!')) {
    return base::io_error(base::IoError::Kind::InvalidInput, "sync root account with '!'");
  }
  return fmt::format("{}!{}!{}", kProvider, platform::user_id(), account);
}

Result<void> register_root(std::string_view id, const Path& folder, std::string_view id_tag) {
  const auto program = TRY(platform::executable_path());
  const auto root = paths::plain(folder);
  const auto registered = enter_in_registry(record(id, root, id_tag, program));
  if (!registered) return std::unexpected(at(root, registered.error()));
  return {};
}

Result<void> unregister_root(std::string_view id) {
  const auto unregistered = registry::unregister_root(id);
  if (!unregistered) return std::unexpected(win(unregistered.error()));
  return {};
}

std::string temp_account(std::uint32_t process_id) {
  // Process 42 gives `temp-42`; the sweep reads the number back from what follows the prefix.
  return fmt::format("{}{}", kTempPrefix, process_id);
}

Path temp_dir(std::uint32_t process_id) {
  return platform::temporary_folder() / fmt::format("{}-{}", base::kProductName, process_id);
}

Result<platform::File> temp_lock(const Path& folder) {
  return platform::File::open(folder / "lock", platform::File::Mode::Write);
}

Result<void> sweep_temp_roots() {
  const auto prefix = TRY(sync_root_id(kTempPrefix));
  const auto roots = registry::current_roots();
  if (!roots) return std::unexpected(win(roots.error()));
  for (const auto& root : *roots) {
    if (!root.id.starts_with(prefix)) continue;
    // With the prefix cut off, an id that ends in `temp-42` leaves `42`. A rest that is no decimal
    // number is skipped. A failure inside `sweep` is logged there and does not keep the remaining
    // roots from their turn.
    const auto process_id = base::parse_decimal<std::uint32_t>(root.id.substr(prefix.size()));
    if (process_id) sweep(root, *process_id);
  }
  return {};
}

base::IoError at(const Path& path, const base::IoError& error) {
  // The kind of `error` is not passed on, only its text, so callers cannot tell causes apart by
  // kind.
  return {base::IoError::Kind::Other, fmt::format("mount {}: {}", path, error)};
}

}  // namespace vantorell_desktop_fs_cfapi::root
