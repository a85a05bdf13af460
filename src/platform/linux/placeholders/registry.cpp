/*
 * Keeps the registered sync roots as one file each in a private folder under the user's data
 * folder, named after the id. Registering checks the texts and the folder, then writes the file;
 * unregistering strips the folder of placeholders, then deletes the file. Both do this under one
 * lock on the registry folder, while the lookups take no lock and read whatever is there. The same
 * encoding serves for writing a root and for checking what was read.
 */
#include <algorithm>
#include <cctype>
#include <utility>

#include <sys/file.h>
#include <unistd.h>

#include "base/product.h"
#include "base/scope_exit.h"
#include "platform/file.h"
#include "platform/linux/placeholders/claim.h"
#include "platform/linux/placeholders/mounts.h"
#include "platform/linux/xdg.h"
#include "platform/sync_roots.h"

namespace platform::sync_roots {
namespace {

using base::IoError;
using placeholders::Claim;
using placeholders::Folder;
using placeholders::resolve;

constexpr std::string_view kExtension = ".root";

Result<Path> registry_folder() {
  const auto data = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data) return base::io_error(IoError::Kind::Other, "the user has no home folder");
  return *data / base::kProductName / "sync-roots";
}

// Each byte other than an ASCII-style plain one becomes a percent sign and two hex digits, so the
// id "a/b.c" gives "a%2Fb%2Ec.root". The percent sign is escaped too, which keeps different ids
// from sharing a file, and no slash can lead out of the folder.
Result<Path> file_of(std::string_view id) {
  std::string name;
  // The byte must be unsigned, because `isalnum` is undefined for negative values.
  for (const unsigned char byte : id) {
    const bool plain = std::isalnum(byte) != 0 || byte == '!' || byte == '-';
    name += plain ? std::string(1, static_cast<char>(byte)) : fmt::format("%{:02X}", byte);
  }
  return TRY(registry_folder()) / name.append(kExtension);
}

/// Makes `change` while no other thread or process changes the registry.
Result<void> exclusively(const auto& change) {
  const auto folder = TRY(registry_folder());
  TRY(create_private_folders(folder));
  // A flock belongs to the open file, and each call opens the folder anew, so threads of one
  // process shut each other out as well. For the same reason `change` must not call `exclusively`
  // again: it would wait for itself.
  const auto lock = TRY(File::open(folder));
  TRY(system_call([&] { return ::flock(lock.handle(), LOCK_EX); }));
  const base::ScopeExit unlock([&] { ::flock(lock.handle(), LOCK_UN); });
  return change();
}

/// The fields with a NUL between them, the one byte that no path holds.
std::string encode(const SyncRootInfo& info) {
  // The order of the fields must match the order in which `read_root` takes them. Argument 0 is
  // the NUL, and the flag is written as 0 or 1.
  return fmt::format("{1}{0}{2}{0}{3}{0}{4}{0}{5}{0}{6}{0}{7:d}{0}{8}{0}{9}", '\0', info.id,
                     info.display_name, info.icon, info.version,
                     std::to_underlying(info.hydration_policy),
                     std::to_underlying(info.population_policy), info.allow_pinning,
                     info.in_sync_policy, info.path.native());
}

Result<SyncRootInfo> read_root(const Path& file) {
  const auto bytes = TRY(read_file(file));
  std::string_view rest = bytes;
  const auto text = [&] { return std::string(base::pop_field(rest, '\0')); };
  const auto number = [&] { return base::parse_decimal<std::uint32_t>(text()).value_or(0); };
  // Braced initializers run from left to right, so each call takes the next field from `rest`.
  SyncRootInfo info{.id = text(),
                    .display_name = text(),
                    .icon = text(),
                    .version = text(),
                    .hydration_policy = static_cast<HydrationPolicy>(number()),
                    .population_policy = static_cast<PopulationPolicy>(number()),
                    .allow_pinning = number() != 0,
                    .in_sync_policy = number(),
                    .path = text()};
  // Encoding again catches what the lenient parsing lets through: a policy of "x" is read as 0 and
  // comes back as "0", and a flag of "2" comes back as "1".
  if (encode(info) != bytes) {
    return base::io_error(IoError::Kind::InvalidData, "{} is damaged", file);
  }
  return info;
}

// A NUL inside a text would shift all fields after it when the file is read back.
Result<void> check_texts(const SyncRootInfo& info) {
  for (const auto& [what, text] : {std::pair{"id", info.id},
                                   {"display name", info.display_name},
                                   {"icon", info.icon},
                                   {"version", info.version},
                                   {"path", info.path.native()}}) {
    if (text.empty() || text.contains('\0')) {
      return base::io_error(IoError::Kind::InvalidInput, "the sync root has no valid {}", what);
    }
  }
  return {};
}

// The root with the same `id` is passed over, so that a root can be registered again. With another
// root at /a/b, the folder /a/b/c "lies inside" it and /a "contains" it.
Result<void> check_apart(std::string_view id, const Path& folder) {
  const auto mounts = TRY(placeholders::mount_points());
  for (const auto& other : TRY(current_roots())) {
    if (other.id == id) continue;
    // A mount point is free of links already, and its mount may be this process's own.
    const bool mounted = std::ranges::count(mounts, other.path) != 0;
    // A root whose folder can't be resolved, perhaps because it is gone, still counts under its
    // path as written.
    const auto theirs = mounted ? other.path : resolve(other.path).value_or(other.path);
    const auto clash = [&](std::string_view relation) {
      return base::io_error(IoError::Kind::InvalidInput, "the folder {} another sync root, {}",
                            relation, other.path);
    };
    if (theirs == folder) return clash("is");
    if (base::path_below(theirs, folder)) return clash("lies inside");
    if (base::path_below(folder, theirs)) return clash("contains");
  }
  return {};
}

/// A provider reads the registry, and must never do so through its own mount.
Result<void> check_clear_of_registry(const Path& folder) {
  const auto registry = TRY(resolve(TRY(registry_folder())));
  if (!base::paths_overlap(folder, registry)) return {};
  return base::io_error(IoError::Kind::InvalidInput,
                        "the folder overlaps the registry of sync roots, {}", registry);
}

/// Leaves only plain items at and below `name`.
placeholders::SysResult<void> make_plain(const Folder& parent, std::string_view name) {
  const auto slot = TRY(parent.slot(name));
  auto entry = TRY(slot.read());
  // An item without data has nothing to keep once its record goes, so it is removed whole.
  if (!entry.has_data) return slot.remove(entry);
  // Another user's folder, such as lost+found, may not even be listed.
  if (entry.is_folder() && (entry.owner == ::geteuid() || name.empty())) {
    const auto folder = TRY(parent.folder(name));
    for (const auto& child : TRY(folder.names())) TRY(make_plain(folder, child));
  }
  // Children come before the folder's own record, so a failure below leaves the folder a
  // placeholder. A second run picks up from there, since each item is judged by its present state.
  if (!entry.placeholder) return {};
  entry.placeholder.reset();
  return slot.write_record(entry);
}

Result<void> clear_folder(const Path& path) {
  const auto folder = resolve(path);
  // With no folder left there is nothing to clear, and this counts as success so that the root can
  // still be unregistered. Other errors are passed on by the TRY below.
  if (failed_with(folder, IoError::Kind::NotFound) || (folder && !is_folder(*folder))) return {};
  const auto claim = TRY(Claim::make(TRY(folder)));
  claim.folder().remove_leftover();
  TRY(make_plain(claim.folder(), ""));
  return {};
}

}  // namespace

// The check against other roots is repeated under the lock, now with links resolved, because
// another process may have registered a root in the meantime. The file is written last, so a
// failed check leaves the registry's entries as they were.
Result<void> register_root(const SyncRootInfo& info) {
  TRY(check_texts(info));
  // First as it is written, since resolving a folder inside a root goes through that root's mount.
  TRY(check_apart(info.id, info.path.lexically_normal()));
  const auto folder = TRY(resolve(info.path));
  return exclusively([&] -> Result<void> {
    TRY(check_apart(info.id, folder));
    TRY(check_clear_of_registry(folder));
    TRY(TRY(Claim::make(folder)).folder().check_suitable());
    return write_durably(TRY(file_of(info.id)), encode(info));
  });
}

// The folder is cleared before the file goes: if clearing fails, the root stays registered and the
// call can be repeated.
Result<void> unregister_root(std::string_view id) {
  return exclusively([&] -> Result<void> {
    const auto info = TRY(find_root(id));
    if (!info) return base::io_error(IoError::Kind::NotFound, "the sync root is not registered");
    TRY(clear_folder(info->path));
    return remove_file(TRY(file_of(id)));
  });
}

Result<std::optional<SyncRootInfo>> find_root(std::string_view id) {
  auto info = read_root(TRY(file_of(id)));
  // Only a missing file means "not registered". A damaged one is reported as an error, unlike in
  // `current_roots`, which skips it.
  if (failed_with(info, IoError::Kind::NotFound)) return std::nullopt;
  return TRY(std::move(info));
}

// This must not take the registry lock, since `check_apart` calls it while `register_root` holds
// it. Sorting by id makes the result independent of the order in which the folder is listed.
Result<std::vector<SyncRootInfo>> current_roots() {
  const auto folder = TRY(registry_folder());
  std::vector<SyncRootInfo> roots;
  if (!path_exists(folder)) return roots;
  for (const auto& file : TRY(list_folder(folder))) {
    if (file.extension() != kExtension) continue;
    // One that is damaged, or has just been removed, must not hide the others.
    if (auto root = read_root(file)) roots.push_back(*std::move(root));
  }
  std::ranges::sort(roots, {}, &SyncRootInfo::id);
  return roots;
}

Result<Path> canonical_path(const Path& path) { return resolve(path); }

}  // namespace platform::sync_roots
