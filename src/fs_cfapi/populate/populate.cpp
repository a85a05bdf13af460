#include "fs_cfapi/populate/populate.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/product.h"
#include "fs_cfapi/paths.h"
#include "fs_cfapi/populate/log.h"

namespace vantorell_desktop_fs_cfapi::populate {
namespace {

using core::db::same_time;
using core::tree::Child;
using enum base::IoError::Kind;

cloud::Label label_of(const Child& child) {
  return {.identity = child.id, .content_tag = child.content_id.value_or("")};
}

/// Where a placeholder waits beside `target` while others move.
Path parking_place(const std::string& id, const Path& target) {
  const auto name = fmt::format(".{}-{:x}", base::kProductName, std::hash<std::string>{}(id));
  return target.parent_path() / name;
}

/// Whether `path` is `name` in `folder`, without making a path of either.
bool is_in(std::string_view path, std::string_view folder, std::string_view name) {
  if (!folder.ends_with(Path::preferred_separator)) {
    if (!path.starts_with(folder)) return false;
    path.remove_prefix(folder.size());
    folder = std::string_view(&Path::preferred_separator, 1);
  }
  return path.size() == folder.size() + name.size() && path.starts_with(folder) &&
         path.ends_with(name);
}

}  // namespace

std::optional<cloud::PlaceholderInfo> state(cloud::SyncRoot& root, const Path& path) {
  auto item = root.info(path);
  return item ? std::move(item->placeholder) : std::nullopt;
}

cloud::Metadata metadata(const Child& child) {
  return {.kind = child.is_folder() ? cloud::ItemKind::Folder : cloud::ItemKind::File,
          .size = child.is_folder() ? 0 : child.size,
          .time = child.mtime,
          .read_only = child.kind == core::tree::ChildKind::Launcher};
}

bool waits_for_data(const cloud::Item& item) {
  return item.kind == cloud::ItemKind::File && item.placeholder && !item.placeholder->in_sync &&
         item.placeholder->on_disk < item.size;
}

core::Result<std::optional<Standing>> Populate::find(const std::string& id) {
  auto own = standing(id);
  const auto alias = TRY(placed_alias(id));
  auto aliased = alias ? standing(*alias) : std::nullopt;
  if (!aliased) return own;
  // The entry arrived from the service before it was known to be the local item. What of its copy
  // is in sync goes, and what stood in it is placed in the local item instead.
  if (own && own->info().in_sync) {
    prune_copy(*own);
    if (aliased->item.kind == cloud::ItemKind::Folder) refill(aliased->path);
  }
  return aliased;
}

core::Result<std::optional<Path>> Populate::locate(const std::string& id) const {
  return placed_.path_of(TRY(placed_alias(id)).value_or(id));
}

/// The "local:" id that the entry's placeholder carries until it is settled.
core::Result<std::optional<std::string>> Populate::placed_alias(const std::string& id) const {
  if (!placed_.has_local_ids()) return std::nullopt;
  auto alias = TRY(entries_.local_alias(id));
  if (alias && !placed_.path_of(*alias)) return std::nullopt;
  return alias;
}

std::optional<Standing> Populate::standing(const std::string& identity) const {
  auto path = placed_.path_of(identity);
  if (!path) return std::nullopt;
  auto item = root_.info(*path);
  if (!item || !item->placeholder || item->placeholder->label.identity != identity) {
    return std::nullopt;
  }
  return Standing{*std::move(path), *std::move(item)};
}

std::vector<Stray> Populate::strays() {
  const auto live = entries_.live_places();
  if (!live) {
    kLog.warn("placeholders: where the entries are: {}", live.error());
    return {};
  }
  std::unordered_map<std::string_view, const core::db::LivePlace*> by_id;
  for (const auto& entry : *live) by_id.emplace(entry.entry_id, &entry);

  // A folder's children are placed together, so each folder is looked up once.
  std::unordered_map<std::string_view, std::optional<std::string>> folders;
  const auto folder_for = [&](const std::string& node) -> const std::optional<std::string>& {
    auto folder = folders.find(node);
    if (folder == folders.end()) folder = folders.emplace(node, folder_of(node)).first;
    return folder->second;
  };
  std::unordered_set<std::string_view> owed;
  std::vector<Stray> strays;
  placed_.each([&](const std::string& path, const Placed::Item& item) {
    const auto id = core::ids::is_local(item.identity)
                        ? entries_.resolve(item.identity).value_or(item.identity)
                        : item.identity;
    const auto entry = by_id.find(id);
    if (entry == by_id.end()) return;
    const auto& [entry_id, parent, name, placed] = *entry->second;
    const auto& folder = folder_for(parent);
    if (!folder || is_in(path, *folder, name)) return;

    const Path place = Path(*folder) / name;
    if (Path(path).filename() == parking_place(item.identity, place).filename()) return;
    if (placed) {
      const auto& there = folder_for(placed->parent_id);
      if (there && is_in(path, *there, placed->local_name)) {
        owed.insert(entry_id);
        return;
      }
    }
    if (auto found = standing(item.identity)) strays.push_back({*std::move(found), place});
  });
  forget_placed_except(*live, owed);
  return strays;
}

/// What the store says of a placeholder that stands where its entry is, or nowhere, or where a
/// program moved it, is stale.
void Populate::forget_placed_except(const std::vector<core::db::LivePlace>& live,
                                    const std::unordered_set<std::string_view>& owed) {
  for (const auto& entry : live) {
    if (!entry.placed || owed.contains(entry.entry_id)) continue;
    if (const auto forgotten = entries_.followed(entry.entry_id); !forgotten) {
      kLog.warn("placeholders: {}: {}", entry.entry_id, forgotten.error());
    }
  }
}

/// The folder that stands for the node, wherever it is, so that what a folder holds is not astray
/// for the folder's own move.
std::optional<std::string> Populate::folder_of(const std::string& node) const {
  if (node == core::ids::kRoot) return root_.path().native();
  auto folder = locate(node).value_or(std::nullopt);
  // A plain folder may stand in its place.
  if (!folder) folder = entries_.path_of(node).value_or(std::nullopt);
  if (!folder) return std::nullopt;
  return folder->native();
}

bool Populate::owns(const std::string& identity, const Path& path) {
  if (const auto* item = placed_.at(path); item && item->identity == identity) return true;
  if (holds_copy(path) || standing(identity)) return false;
  placed_.track(identity, path);
  return true;
}

void Populate::met(const Path& path, const cloud::Item& item) {
  if (!item.placeholder) {
    plain_.put(path, {});
    return;
  }
  if (waits_for_data(item)) return set_apart(path);
  const auto& identity = item.placeholder->label.identity;
  if (!owns(identity, path)) {
    // Of a placeholder and its copy, the one that is where the entry belongs stands for it.
    const bool original = entries_.path_of(identity).value_or(std::nullopt) == path;
    const auto copy = original ? *placed_.path_of(identity) : path;
    if (original) placed_.track(identity, path);
    if (!prune_leftover(copy)) set_apart(copy);
    if (!original) return;
  }
  if (!item.placeholder->in_sync) unsynced_.push_back(identity);
}

/// A copy of a file without data stays a file of its own, whatever becomes of its original, so it
/// never stands for the entry. Out of sync, it is neither removed nor taken for its original after
/// a restart, when nothing else is left to tell.
void Populate::set_apart(const Path& copy) {
  plain_.put(copy, {});
  const auto item = root_.info(copy);
  if (!item || item->kind != cloud::ItemKind::File || !item->placeholder) return;
  copies_.put(copy, {});
  placed_.untrack(copy);
  if (!item->placeholder->in_sync) return;
  if (const auto marked = root_.update(copy, {.mark_out_of_sync = true}); !marked) {
    kLog.warn("placeholders: {}: {}", copy, marked.error());
  }
}

/// A folder that is in sync is a copy that population left for what it held, which it may hold no
/// longer. It goes, and the entry's own folder is filled again. Any other copy is a program's: its
/// copy of a folder keeps no record, which names the inode that it was written for, but its copy of
/// a file without data is the link that holds the record, and carries the same.
bool Populate::prune_leftover(const Path& path) {
  auto item = root_.info(path);
  if (!item || item->kind != cloud::ItemKind::Folder || !item->placeholder ||
      !item->placeholder->in_sync) {
    return false;
  }
  const auto identity = item->placeholder->label.identity;
  if (owns(identity, path)) return false;
  prune_copy({path, *std::move(item)});
  if (const auto original = standing(identity);
      original && original->item.kind == cloud::ItemKind::Folder) {
    refill(original->path);
  }
  return true;
}

bool Populate::place(const Child& child, const Path& target) {
  const auto found = find(child.id);
  if (!found) {
    kLog.warn("placeholders: {}: {}", child.id, found.error());
    return false;
  }
  if (!*found) return create(child, target);

  const auto& placeholder = **found;
  // Until its move arrived, the folder may have been its own ancestor, and all in it had no place.
  if (child.is_folder() && placeholder.path.parent_path() != target.parent_path()) {
    placed_.set_hollow(placeholder.path, true);
  }
  if (!placeholder.info().in_sync) {
    unsynced_.push_back(placeholder.info().label.identity);
    return true;
  }
  // Until it can move, it stays as it is, with the data that it has.
  if (placeholder.path != target && !relocate(child, placeholder, target)) return true;
  refresh(child, {target, placeholder.item});
  return true;
}

bool Populate::create(const Child& child, const Path& target) {
  const auto attempt = [&] { return root_.create(target, metadata(child), label_of(child)); };
  auto created = attempt();
  if (failed_with(created, AlreadyExists) && make_way(child, target)) created = attempt();

  if (created) {
    placed_.track(child.id, target);
    placed_.set_time(target, child.mtime);
    if (child.is_folder()) placed_.set_hollow(target, true);
  } else if (failed_with(created, AlreadyExists)) {
    kLog.warn("placeholders: {} is taken by a local file", target);
    retries_.wait_for(target, child.id);
  } else {
    kLog.warn("placeholders: create {}: {}", target, created.error());
  }
  return created.has_value();
}

bool Populate::relocate(const Child& child, const Standing& found, const Path& target) {
  auto from = found.path;
  const auto move_to = [&](const Path& to) {
    return retries_.again_if_busy(found.info().label.identity, [&] { return rename(from, to); });
  };
  auto result = move_to(target);
  if (failed_with(result, AlreadyExists)) {
    const auto parking = parking_place(child.id, target);
    if (deadlocked(from, target) && move_to(parking)) from = parking;
    if (make_way(child, target)) result = move_to(target);
  }

  if (failed_with(result, AlreadyExists)) {
    retries_.wait_for(target, child.id);
  } else if (!result) {
    kLog.warn("placeholders: move {}: {}", child.id, result.error());
  } else if (const auto followed = entries_.followed(child.id); !followed) {
    kLog.warn("placeholders: {} has followed its entry: {}", child.id, followed.error());
  }
  return result.has_value();
}

/// Whether what stands at `target` cannot leave before the item at `from` has: it holds that item,
/// or it waits for its name, perhaps by way of others.
bool Populate::deadlocked(const Path& from, const Path& target) {
  if (base::path_below(paths::fold(target), paths::fold(from.parent_path()))) return true;
  // Two removed folders may each hold what wants the other's name.
  if (entry_is_gone(target) && entry_is_gone(from.parent_path())) return true;
  auto wanted = from;
  for (auto steps = retries_.waiting(); steps > 0; --steps) {
    const auto id = retries_.waiting_for(wanted);
    const auto waiter = id ? find(*id).value_or(std::nullopt) : std::nullopt;
    if (!waiter) break;
    if (paths::same(waiter->path, target)) return true;
    wanted = waiter->path;
  }
  return false;
}

/// Clears `target` of a placeholder that has nowhere to go. True if the name is free now.
bool Populate::make_way(const Child& child, const Path& target) {
  const auto item = root_.info(target);
  if (!item) return false;
  if (!entry_is_gone(target)) return park_if_homeless({target, *item});

  const auto pruned = prune(target);
  // What must stay would block the name for good. As a plain item it merges with the newcomer.
  if (pruned == Pruned::Kept && item->kind == metadata(child).kind && release(target)) {
    plain_.put(target, {});
  }
  return pruned == Pruned::Removed;
}

/// Its entry's folder may be the very one that waits for its name.
bool Populate::park_if_homeless(const Standing& found) {
  if (!found.item.placeholder || !found.info().in_sync) return false;
  const auto& identity = found.info().label.identity;
  const auto entry = entries_.get(identity).value_or(std::nullopt);
  if (!entry || entry->parent == core::ids::kRoot || !owns(identity, found.path)) return false;
  if (locate(entry->parent).value_or(std::nullopt)) return false;

  const auto parking = parking_place(identity, found.path);
  if (!retries_.again_if_busy(identity, [&] { return rename(found.path, parking); })) return false;
  retries_.revisit(identity);
  return true;
}

bool Populate::entry_is_gone(const Path& path) const {
  const auto* item = placed_.at(path);
  return item && entries_.gone(item->identity).value_or(false);
}

void Populate::refresh(const Child& child, const Standing& found) {
  if (child.is_folder()) return;
  const auto change = change_of(child, found);
  if (change == Change::None) {
    // The first time that a placeholder is met, its time is taken for what the store had.
    placed_.set_time(found.path, child.mtime);
    return;
  }
  const auto& identity = found.info().label.identity;
  // A new time alone keeps the data; only other content drops it.
  const cloud::Update update{.metadata = metadata(child),
                             .label = cloud::Label{identity, label_of(child).content_tag},
                             .verify_in_sync = true,
                             .dehydrate = change == Change::Content};
  const auto updated =
      retries_.again_if_busy(identity, [&] { return root_.update(found.path, update); });
  if (updated) {
    placed_.set_time(found.path, child.mtime);
  } else {
    kLog.warn("placeholders: update {}: {}", found.path, updated.error());
  }
}

Populate::Change Populate::change_of(const Child& child, const Standing& found) const {
  if (found.item.size != child.size) return Change::Content;
  // Without a content id, only size and time can tell.
  if (!child.content_id) {
    return same_time(found.item.modified, child.mtime) ? Change::None : Change::Content;
  }
  const auto& tag = found.info().label.content_tag;
  const bool same_content =
      tag == *child.content_id || entries_.resolve(tag).value_or(tag) == *child.content_id;
  if (!same_content) return Change::Content;
  return has_new_time(child, found) ? Change::Time : Change::None;
}

/// Only a time that the store did not have before is news. The service never hears of a time that
/// a program sets here, so the file's own time may differ from the store's for good, and must stay.
/// Nor is the file's own time news: the store has it after an upload, cut to the millisecond, and
/// it must not be cut here as well.
bool Populate::has_new_time(const Child& child, const Standing& found) const {
  const auto* placed = placed_.at(found.path);
  return placed && placed->time && !same_time(*placed->time, child.mtime) &&
         !same_time(found.item.modified, child.mtime);
}

Pruned Populate::prune(const Path& path) {
  const auto item = root_.info(path);
  return note_pruned(path, item ? prune_item(path, *item, Remains::Removed) : Pruned::Postponed);
}

Pruned Populate::prune_copy(const Standing& copy) {
  return note_pruned(copy.path, prune_item(copy.path, copy.item, Remains::Copy));
}

Pruned Populate::note_pruned(const Path& path, Pruned outcome) {
  if (outcome == Pruned::Removed) vacated(path);
  // Whoever waits for the name can now have `make_way` deal with what is left.
  if (outcome == Pruned::Kept) retries_.freed(path);
  return outcome;
}

Pruned Populate::prune_inside(const Path& folder) { return prune_inside(folder, Remains::Removed); }

Pruned Populate::prune_inside(const Path& folder, Remains remains) {
  auto worst = Pruned::Removed;
  for (const auto& [name, item] : root_.list(folder).value_or(std::vector<cloud::NamedItem>{})) {
    worst = std::max(worst, prune_item(folder / name, item, remains));
  }
  placed_.set_hollow(folder, true);
  return worst;
}

Pruned Populate::prune_item(const Path& path, const cloud::Item& item, Remains remains) {
  const auto& info = item.placeholder;
  if (info && remains == Remains::Removed && belongs_elsewhere(info->label.identity, path)) {
    retries_.revisit(info->label.identity);
    return Pruned::Postponed;
  }
  const auto inside =
      item.kind == cloud::ItemKind::Folder ? prune_inside(path, remains) : Pruned::Removed;
  if (!info) return Pruned::Kept;

  const auto& identity = info->label.identity;
  if (!info->in_sync) {
    unsynced_.push_back(identity);
    return Pruned::Kept;
  }
  if (inside != Pruned::Removed) return inside;
  if (!retries_.again_if_busy(identity, [&] { return root_.remove(path); })) {
    return Pruned::Postponed;
  }
  placed_.forget(path);
  return Pruned::Removed;
}

bool Populate::belongs_elsewhere(const std::string& identity, const Path& path) {
  const auto place = entries_.path_of(identity);
  return place && *place && owns(identity, path);
}

Result<void> Populate::release(const Path& path) {
  TRY(root_.revert(path));
  placed_.untrack(path);
  copies_.erase(path);
  return {};
}

Result<void> Populate::rename(const Path& from, const Path& to) {
  TRY(root_.rename(from, to));
  moved(from, to);
  vacated(from);
  return {};
}

void Populate::moved(const Path& from, const Path& to) {
  placed_.moved(from, to);
  plain_.move(from, to);
  copies_.move(from, to);
  retries_.moved(from, to);
  on_moved_(from, to);
}

void Populate::vacated(const Path& path) {
  retries_.freed(path);
  copies_.erase(path);
  // The folder may have outlived its entry for this item alone.
  const auto* folder = placed_.at(path.parent_path());
  if (folder && folder->hollow) retries_.revisit(folder->identity);
  if (!folder) prune_leftover(path.parent_path());
}

void Populate::refill(const Path& folder) {
  placed_.set_hollow(folder, true);
  if (const auto* item = placed_.at(folder)) retries_.revisit(item->identity);
}

}  // namespace vantorell_desktop_fs_cfapi::populate
