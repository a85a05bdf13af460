#include "fs_cfapi/watch/classifier.h"

#include <array>
#include <set>

#include "base/text.h"
#include "core/store/conflict.h"
#include "core/store/names.h"
#include "fs_cfapi/paths.h"
#include "fs_cfapi/watch/log.h"

namespace vantorell_desktop_fs_cfapi::watch {
namespace {

using core::db::EntryRow;

bool is_folder(const cloud::Item& item) { return item.kind == cloud::ItemKind::Folder; }

}  // namespace

void Classifier::classify(const Path& path) {
  // What waited for the file is decided now, or waits again.
  holds_.go_on(path);
  auto found = root_.info(path);
  const auto examined = examine(path, found);
  if (examined) {
    if (*examined == Examined::Done) marks_.clear_failed(path);
    return;
  }
  if (found && is_written_since(path, *found)) {
    // Nothing of a change under way was taken. Once the file has been quiet again, it is
    // classified as it then stands.
    kLog.debug("{}: {}; classified again once quiet", path, examined.error());
    return debouncer_.touch(path);
  }
  kLog.warn("{}: not synced: {}", path, examined.error());
  marks_.set_failed(path);
}

/// Whether a change of the file was under way when `item` was read, or has been since.
bool Classifier::is_written_since(const Path& path, const cloud::Item& item) const {
  if (item.changing) return true;
  const auto now = root_.info(path);
  return now && (now->changing || now->revision != item.revision);
}

/// A copy whose data is on its way is examined again once it has come. Until then it stays marked
/// if its last download failed, so that it still counts as unsynced.
core::Result<Classifier::Examined> Classifier::examine(const Path& path,
                                                       Result<cloud::Item> found) {
  if (!found && vanished(path)) {
    marks_.clear_kept(path);
    // Not sooner, for a program may be about to write the name again.
    populate_.vacated(path);
    return Examined::Done;
  }
  auto item = TRY(std::move(found));
  if (item.changing) return base::io_error(base::IoError::Kind::Busy, "it is being written to");

  const bool placed = item.placeholder && populate_.owns(item.placeholder->label.identity, path);
  if (placed && item.placeholder->in_sync) {
    marks_.clear_kept(path);
    return Examined::Done;
  }
  if (access_ == Access::ReadOnly) {
    kLog.info("{}: read-only key, not synced", path);
    return Examined::Done;
  }
  if (placed) {
    TRY(edited(path, item));
    return Examined::Done;
  }

  if (item.placeholder) {
    auto released = TRY(release_copy(path, item));
    if (!released) return Examined::Later;
    item = *std::move(released);
  }
  if (!is_folder(item) && TRY(awaits_backup(path))) return Examined::Later;
  TRY(created(path, item));
  return Examined::Done;
}

/// The copy of a placeholder is a new item. A file without data of its own, as a copy of the link
/// that stands for one, first takes content of the entry that it was copied from. None while that
/// is on its way, which holds up nothing else.
core::Result<std::optional<cloud::Item>> Classifier::release_copy(const Path& copy,
                                                                  const cloud::Item& item) {
  if (!is_folder(item) && TRY(copies_.await_data(copy, item))) return std::nullopt;
  TRY(populate_.release(copy));
  return TRY(root_.info(copy));
}

/// A save that renamed its entry away to a backup without data waits until the backup has data of
/// its own, with which it can stop being the entry's placeholder; none while that is on its way,
/// which holds up nothing else. The operation that the save is to adopt is held as long, also while
/// the data cannot come.
core::Result<bool> Classifier::awaits_backup(const Path& path) {
  const auto parent = node_of(path.parent_path());
  if (!parent) return false;
  const auto key = paths::key(*parent, path.filename().native());
  const auto* entry = holds_.left(key);
  if (!entry) return false;
  const auto backup = TRY(populate_.find(TRY(entries_.resolve(entry->entry_id))));
  if (!backup) return false;

  const auto awaits = copies_.await_backup(path, backup->path);
  if (!awaits || *awaits) holds_.postpone(key, path);
  return TRY(awaits);
}

/// Tells a path that is gone from one that cannot be read. A file may stand where its folder did.
bool Classifier::vanished(const Path& path) const {
  if (failed_with(root_.info(path), base::IoError::Kind::NotFound)) return true;
  const auto parent = path.parent_path();
  if (parent == root_.path()) return false;
  const auto folder = root_.info(parent);
  return folder ? !is_folder(*folder) : vanished(parent);
}

core::Result<void> Classifier::edited(const Path& path, const cloud::Item& item) {
  if (is_folder(item) || settler_.unchanged(path, item)) {
    TRY(settler_.settle(path, item));
    return {};
  }
  const auto& label = item.placeholder->label;
  const auto row = TRY(entries_.row(label.identity));
  if (!row || TRY(entries_.gone(label.identity))) {
    kLog.warn("{}: its entry is gone remotely; kept local", path);
    marks_.set_kept(path);
    return {};
  }
  if (!row->kind.is_file() || marks_.kept(path, item.size, Patterns::Skip)) return {};
  holds_.edited(*row, TRY(recorder_.replace(path, item, label)));
  return {};
}

core::Result<Classifier::Id> Classifier::created(const Path& path, const cloud::Item& item) {
  const auto name = path.filename().native();
  if (!base::is_utf8(name)) {
    kLog.warn("{}: not a UTF-8 name; kept local", path);
    return std::nullopt;
  }
  if (!is_folder(item) && marks_.kept(path, item.size, Patterns::Apply)) return std::nullopt;

  const auto parent = TRY(node_for_dir(path.parent_path()));
  if (!parent) return std::nullopt;
  if (auto adopted = save_by_replacement(path, item, *parent)) return adopted;
  while (true) {
    if (const auto row = TRY(entries_.named(*parent, name))) return take_over(path, item, *row);
    if (auto id = TRY(recorder_.create(path, item, *parent))) {
      if (is_folder(item)) enter(path);
      return id;
    }
  }
}

/// Lets a file continue the entry that has just left its place. If that cannot be, the entry's
/// leaving is journalled now, ahead of the newcomer. If another device's change has given the entry
/// back meanwhile, the file is an edit of what the entry held before, as a save in place would be.
Classifier::Id Classifier::save_by_replacement(const Path& path, const cloud::Item& item,
                                               const std::string& parent) {
  const auto adoption = holds_.adopt(paths::key(parent, path.filename().native()));
  if (!adoption) return std::nullopt;
  const auto& held = adoption->held;
  if (adoption->overruled) {
    if (!is_folder(item)) recorder_.note_base(path, held.content_tag);
    return std::nullopt;
  }
  if (!is_folder(item)) {
    auto adopted = adopt(path, item, held);
    if (adopted) return *std::move(adopted);
    kLog.warn("atomic save of {}: {}; saving it as new", path, adopted.error());
  }
  holds_.journal(held);
  return std::nullopt;
}

core::Result<std::string> Classifier::adopt(const Path& path, const cloud::Item& item,
                                            const ns::Held& held) {
  auto id = TRY(entries_.resolve(held.entry.entry_id));
  if (const auto backup = TRY(populate_.find(id))) TRY(keep_backup(backup->path));

  // The names differ by more than case if the placeholder had yet to follow a remote rename.
  auto revived = held.entry;
  if (paths::same(revived.local_name, path.filename())) revived.local_name = path.filename();
  TRY(recorder_.replace(path, item, {id, held.content_tag}, revived));
  return id;
}

/// For a plain item whose name belongs to a live entry.
core::Result<Classifier::Id> Classifier::take_over(const Path& path, const cloud::Item& item,
                                                   const EntryRow& row) {
  const auto elsewhere = TRY(populate_.find(row.entry_id));
  if (clashes(path, item, row) || (elsewhere && paths::same(elsewhere->path, path))) {
    kLog.warn("{}: a {} of that name exists; kept local", path, row.kind);
    marks_.set_kept(path);
    return std::nullopt;
  }

  // Without a base the file has nothing to do with the entry's content, and must not replace it.
  auto base = recorder_.take_base(path);
  if (elsewhere) {
    if (!base || is_folder(item) || !release_backup(elsewhere->path)) {
      TRY(step_aside(path));
      return std::nullopt;
    }
    base = elsewhere->info().label.content_tag;
  }

  if (is_folder(item)) {
    recorder_.convert(path, {.identity = row.entry_id});
    populate_.refill(path);
    enter(path);
  } else if (!elsewhere && row.content_id &&
             settler_.holds(path, {row.entry_id, *row.content_id})) {
    // It holds what the entry holds, as when a crash came after the file was journalled and before
    // it became the entry's placeholder. There is nothing to send.
    if (recorder_.convert(path, {row.entry_id, *row.content_id})) {
      settler_.journalled(row.entry_id, item.revision);
      TRY(settler_.settle(path, TRY(root_.info(path))));
    }
  } else {
    TRY(recorder_.replace(path, item, {row.entry_id, base.value_or("")}));
  }
  return row.entry_id;
}

/// Whether the entry is of another kind, or another item has its name more exactly.
bool Classifier::clashes(const Path& path, const cloud::Item& item, const EntryRow& row) const {
  if (is_folder(item) ? !row.kind.is_folder() : !row.kind.is_file()) return true;
  return path.filename() != row.local_name && root_.info(path.parent_path() / row.local_name);
}

/// The backup is a new file that holds what the entry held. It has had that content since the save
/// last waited for it.
Result<void> Classifier::keep_backup(const Path& backup) {
  if (const auto kept = release_backup(backup); !kept) {
    return base::io_error(kept.error().kind(), "backup {}: {}", backup, kept.error());
  }
  return {};
}

/// A placeholder that a save has renamed away goes on as a file of its own.
Result<void> Classifier::release_backup(const Path& backup) {
  TRY(populate_.release(backup));
  debouncer_.touch(backup);
  return {};
}

/// Leaves the name to the entry whose placeholder is on its way there.
Result<void> Classifier::step_aside(const Path& path) {
  const auto name = core::conflict::conflict_name(path.filename().native(),
                                                  core::conflict::device(), clock_.wall_time());
  const std::array wanted{core::names::NamingItem{.wanted = core::names::encode_name(name)}};
  for (std::set<std::string> taken;;) {
    const auto aside = path.parent_path() / core::names::assign_with(wanted, taken).front().name;
    auto renamed = populate_.rename(path, aside);
    if (renamed) debouncer_.touch(aside);
    if (!failed_with(renamed, base::IoError::Kind::AlreadyExists)) return renamed;
    taken.insert(aside.filename());
  }
}

void Classifier::enter(const Path& folder) {
  const auto items = root_.list(folder);
  if (!items) return;
  for (const auto& item : *items) debouncer_.touch(folder / item.name);
}

Classifier::Id Classifier::node_of(const Path& folder) const {
  if (folder == root_.path()) return std::string(core::ids::kRoot);
  const auto state = populate::state(root_, folder);
  if (!state) return std::nullopt;
  auto id = entries_.resolve(state->label.identity);
  return id ? Id(*std::move(id)) : std::nullopt;
}

core::Result<Classifier::Id> Classifier::node_for_dir(const Path& folder) {
  if (folder == root_.path()) return node_of(folder);
  auto item = root_.info(folder);
  if (!item || !is_folder(*item)) return std::nullopt;

  if (item->placeholder) {
    const auto& identity = item->placeholder->label.identity;
    if (populate_.owns(identity, folder)) {
      if (!TRY(entries_.gone(identity))) return TRY(entries_.resolve(identity));
      // What went into a removed folder would vanish with it, so it starts again as a new one.
      populate_.prune_inside(folder);
    }
    TRY(populate_.release(folder));
    item->placeholder.reset();
  }
  return created(folder, *item);
}

}  // namespace vantorell_desktop_fs_cfapi::watch
