/*
 * Finds the entries of a mount by identity, by name within a folder, or by local path. Identities
 * are resolved to current ids before the database is asked. Paths are built by climbing the parent
 * links up to the root, and read by descending from it. Rooms take a way of their own, as their
 * folder names are computed from their drives.
 */
#include "fs_cfapi/entries.h"

#include <ranges>
#include <variant>

#include "core/store/names.h"
#include "fs_cfapi/populate/log.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

using core::db::EntryRow;
using core::tree::Child;
namespace ids = core::ids;

/// Also ends a loop in the parent links.
constexpr std::size_t kMaxDepth = 255;

}  // namespace

// Holding the connection keeps an acknowledgement from coming between the two steps, after which
// the resolved id might be out of date. Methods here call one another with it held, so one thread
// must be able to take it repeatedly.
core::Result<bool> Entries::has_pending(std::string_view identity) const {
  const auto no_acknowledgement = db_->conn();
  return journal_->has_pending(TRY(resolve(identity)));
}

// Also gives rows that are no longer live; `get` filters those out.
core::Result<std::optional<EntryRow>> Entries::row(std::string_view identity) const {
  const auto no_acknowledgement = db_->conn();
  return db_->get(TRY(resolve(identity)));
}

core::Result<std::optional<Entry>> Entries::get(std::string_view identity) const {
  if (ids::is_room(identity)) return room(identity);
  auto found = TRY(row(identity));
  if (!found || !found->live()) return std::nullopt;
  // Copied before the row is moved from in the next line.
  auto parent = found->parent_id;
  return Entry{tree_.child(*std::move(found)), std::move(parent)};
}

core::Result<std::optional<Entry>> Entries::room(std::string_view node) const {
  auto child = TRY(tree_.get(node));
  if (!child) return std::nullopt;
  child->name = core::tree::room_folder_name(core::tree::room_name(child->drive.value_or("")));
  return Entry{*std::move(child), std::string(ids::kRoot)};
}

core::Result<std::vector<Child>> Entries::children(std::string_view node) const {
  const auto no_acknowledgement = db_->conn();
  return tree_.children(TRY(resolve(node)));
}

core::Result<std::optional<EntryRow>> Entries::named(std::string_view node,
                                                     std::string_view name) const {
  const auto no_acknowledgement = db_->conn();
  const auto parent = TRY(resolve(node));
  return core::names::find_child(*db_, parent, drive_of(parent), name);
}

// Expects a path below `root_`, where the recursion ends. For root/Team/a.txt, Team is first
// compared with the computed name of each room; if none fits, it is looked up as an ordinary
// folder.
core::Result<std::optional<EntryRow>> Entries::at(const Path& path) const {
  const auto parent = path.parent_path();
  const auto name = path.filename().native();
  if (parent == root_) return named(ids::kRoot, name);
  if (parent.parent_path() == root_) {
    for (const auto& drive : TRY(db_->room_drives())) {
      const auto room_name = core::tree::room_folder_name(core::tree::room_name(drive));
      if (parent.filename() == room_name) return named(ids::room_node(drive), name);
    }
  }
  const auto folder = TRY(at(parent));
  if (!folder) return std::nullopt;
  return named(folder->entry_id, name);
}

core::Result<std::vector<Link>> Entries::chain(std::string_view identity) const {
  const auto no_acknowledgement = db_->conn();
  std::vector<Child> upwards;
  for (std::string id(identity); id != ids::kRoot;) {
    auto entry = TRY(get(id));
    // One missing entry or unsafe name spoils the whole chain, as no path could be built through
    // it. The root itself also gives an empty chain, so `path_of` has no path for it.
    if (!entry || upwards.size() == kMaxDepth || !has_safe_name(entry->child)) return {};
    upwards.push_back(std::move(entry->child));
    id = std::move(entry->parent);
  }

  std::vector<Link> links;
  auto path = root_;
  // Climbing gave the entry first, but paths grow from the top. For c in b in a, the links are a,
  // a/b and a/b/c, with the entry last.
  for (auto& child : std::views::reverse(upwards)) {
    path /= child.name;
    links.push_back({std::move(child.id), path});
  }
  return links;
}

core::Result<std::optional<Path>> Entries::path_of(std::string_view identity) const {
  const auto links = TRY(chain(identity));
  if (links.empty()) return std::nullopt;
  return links.back().path;
}

// A live entry counts as gone if a folder above it is not live. A parent without a row merely ends
// the climb.
core::Result<bool> Entries::gone(std::string_view identity) const {
  const auto no_acknowledgement = db_->conn();
  const auto entry = TRY(get(identity));
  if (!entry) return true;
  auto parent = entry->parent;
  for (std::size_t depth = 0; depth < kMaxDepth; ++depth) {
    auto folder = TRY(db_->get(parent));
    if (!folder) break;
    if (!folder->live()) return true;
    parent = std::move(folder->parent_id);
  }
  return false;
}

// A failed lookup is treated like a missing one, so the caller gets no drive instead of an error.
core::Drive Entries::drive_of(std::string_view node) const {
  const auto parent = tree_.parent_of(node);
  if (const auto* top = std::get_if<core::api::Parent::Root>(&parent.place)) return top->channel;
  if (const auto folder = row(node).value_or(std::nullopt)) return folder->drive;
  return db_->node_drive(node).value_or(std::nullopt);
}

bool has_safe_name(const Child& child) {
  const auto& name = child.name;
  // The name must stay a single path component: a separator or two dots could lead the joined path
  // out of its folder.
  const bool safe = !name.empty() && name != "." && name != ".." &&
                    !name.contains(Path::preferred_separator) && !name.contains('\0');
  if (!safe) populate::kLog.warn("placeholders: {}: unsafe local name", child.id);
  return safe;
}

}  // namespace vantorell_desktop_fs_cfapi
