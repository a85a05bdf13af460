/*
 * Changes the stored tree and keeps what is held in memory in step with it: the known names, the
 * nodes, the change counts and the pin state of the last folder asked about. An item is first
 * changed on disk through a `Slot`, and only when that succeeds are names and nodes updated. A
 * file that is removed while it has a node can live on there as an orphan, which `read` and `fill`
 * still serve.
 */
#include "platform/linux/placeholders/volume.h"

#include <cstdio>
#include <utility>

#include <fcntl.h>

#include "base/scope_exit.h"

namespace platform::placeholders {
namespace {

using cloud_files::PinState;

SysResult<void> create_placeholder_folder(const Slot& slot, const Entry& wanted) {
  TRY(slot.create_folder(wanted.permissions));
  // Takes the half-made folder away again if a later step fails.
  base::ScopeExit undo([&] { std::ignore = slot.remove(wanted); });
  TRY(slot.set_times({wanted.accessed, wanted.modified}));
  // Read back, so that the record holds the times as the file system keeps them.
  auto entry = TRY(slot.read());
  entry.placeholder = wanted.placeholder;
  entry.changed = wanted.changed;
  TRY(slot.write_record(entry));
  undo.dismiss();
  return {};
}

/// A rename moves the item's change time, which must not pass for a program's edit. What was an
/// edit before stays one. If this fails, the file is only sent again.
void keep_stamp(const Slot& moved, const Entry& entry) {
  if (entry.is_file() && entry.has_data && entry.placeholder) {
    std::ignore = moved.write_record(entry);
  }
}

}  // namespace

SysResult<void> Volume::create(const Slot& slot, const auto& make) {
  TRY(names_.check_free(slot));
  TRY(make());
  names_.add(slot);
  return {};
}

/// Lets `unlink` take the item at `path` away, and forgets it.
SysResult<void> Volume::drop(std::string_view path, const auto& unlink) {
  const auto slot = TRY(root_.slot(path));
  const auto entry = TRY(slot.read());
  Node* const node = nodes_.find(path);
  // A program that has just looked the file up may be about to open it.
  std::shared_ptr<const File> data;
  // Opened before unlinking, as the name is gone afterwards. If opening fails, the removal goes on
  // and the node gets no `LiveFile`.
  if (node != nullptr && !node->file && entry.is_file() && entry.has_data) {
    if (auto opened = slot.open(O_RDONLY)) data = std::make_shared<File>(*std::move(opened));
  }
  // The id, too, can be had only while the folder still exists. Anything else gets 0.
  const auto folder_id = entry.is_folder() ? TRY(TRY(root_.folder(path)).id()) : 0;

  TRY(unlink(slot, entry));

  names_.forget(folder_id);
  // A change under way goes on in the orphan, whose inode number is not free before it ends.
  if (const auto change = changes_.find(entry.number);
      change != changes_.end() && change->second.under_way == 0) {
    changes_.erase(change);
  }
  last_folder_pin_.reset();
  if (node == nullptr) return {};
  // A file without data gets a `LiveFile` without a descriptor, so that `fill` can still give the
  // orphan its data.
  if (!node->file && (data || !entry.has_data)) {
    node->file = std::make_unique<LiveFile>(LiveFile{.number = entry.number, .data = data});
  }
  if (node->file) node->file->orphan = Orphan{entry, SubPath(path)};
  nodes_.detach(*node);
  return {};
}

void Volume::reset() {
  nodes_.clear();
  names_.clear();
  last_folder_pin_.reset();
}

SysResult<Entry> Volume::read(std::string_view path) const { return TRY(root_.slot(path)).read(); }

SysResult<Entry> Volume::read(const Node& node) const {
  if (!node.is_orphan()) return read(TRY(path_of(node)));
  // An orphan has no path to read, so the entry that `drop` kept is brought up to date from the
  // open file.
  auto entry = node.file->orphan->entry;
  if (const auto& data = node.file->data) {
    struct stat status{};
    TRY(succeeded(::fstat(data->handle(), &status)));
    // As with a record: a write since then has moved the real change time, and nothing of ours.
    if (std::cmp_not_equal(status.st_size, entry.size) ||
        !same_time(status.st_mtim, entry.modified)) {
      entry.changed = status.st_ctim;
    }
    entry.size = status.st_size;
    entry.modified = status.st_mtim;
  }
  return entry;
}

SysResult<void> Volume::create_file(const Slot& slot, mode_t permissions) {
  return create(slot, [&] { return slot.create_file(permissions); });
}

SysResult<void> Volume::create_folder(const Slot& slot, mode_t permissions) {
  return create(slot, [&] { return slot.create_folder(permissions); });
}

SysResult<void> Volume::create_placeholder(const Slot& slot, const Entry& entry) {
  return create(slot, [&] {
    return entry.is_folder() ? create_placeholder_folder(slot, entry) : slot.create_link(entry);
  });
}

SysResult<void> Volume::store(std::string_view path, const Entry& entry) {
  const auto slot = TRY(root_.slot(path));
  // The folder's own pin state may be what changes.
  if (entry.is_folder()) last_folder_pin_.reset();
  // With data, only the record is written. Without, a link takes the item's place.
  return entry.has_data ? slot.write_record(entry) : slot.replace_with_link(root_, entry);
}

SysResult<void> Volume::set_attributes(std::string_view path, const Attributes& attributes) {
  const auto slot = TRY(root_.slot(path));
  auto entry = TRY(slot.read());
  entry.permissions = attributes.permissions.value_or(entry.permissions);
  entry.accessed = attributes.accessed.value_or(entry.accessed);
  entry.changed = attributes.changed.value_or(entry.changed);
  // There is no data file to set anything on, so the new values go into a fresh link.
  if (!entry.has_data) {
    entry.modified = attributes.modified.value_or(entry.modified);
    return slot.replace_with_link(root_, entry);
  }
  if (attributes.permissions) TRY(slot.set_permissions(*attributes.permissions));
  const bool sets_times = attributes.accessed || attributes.modified;
  // A plain item keeps its own times.
  if (!entry.placeholder) {
    if (sets_times) TRY(slot.set_times(attributes.times()));
    return {};
  }
  if (!sets_times && !attributes.changed) return {};

  // An edit that shows only in the file's time must be on record before that time is put back.
  if (!entry.in_sync()) TRY(slot.write_record(entry));
  if (sets_times) TRY(slot.set_times(attributes.times()));
  // An edited file needs no second record, as the one above already keeps the edit.
  if (!entry.in_sync()) return {};
  // The record of a file in sync must carry the time as the file system stored it, or a later read
  // could take the difference for an edit.
  entry.modified = TRY(slot.read()).modified;
  return slot.write_record(entry);
}

SysResult<void> Volume::fill(Node& node, Entry entry, File data) {
  // An item removed during its download is filled all the same, through its node instead of a
  // path.
  if (node.is_orphan()) {
    TRY(set_times(data, {entry.accessed, entry.modified}));
    entry.has_data = true;
    node.file->orphan->entry = std::move(entry);
  } else {
    TRY(TRY(root_.slot(TRY(path_of(node)))).replace_with_file(root_, entry, data));
  }
  if (node.file) {
    // Moved only now, since `replace_with_file` needed it above. Whoever holds the old pointer
    // keeps the old file.
    node.file->data = std::make_shared<File>(std::move(data));
    node.file->data_is_writable = true;
  }
  return {};
}

SysResult<void> Volume::remove(std::string_view path) {
  return drop(path, [&](const Slot& slot, const Entry& entry) {
    auto removed = slot.remove(entry);
    if (removed) names_.remove(slot);
    return removed;
  });
}

SysResult<void> Volume::check_move(std::string_view from, std::string_view to) {
  const auto source = TRY(root_.slot(from));
  return names_.check_move(source, TRY(root_.slot(to)));
}

SysResult<void> Volume::move(std::string_view from, std::string_view to) {
  const auto source = TRY(root_.slot(from));
  const auto target = TRY(root_.slot(to));
  TRY(names_.check_move(source, target));
  const auto entry = TRY(source.read());
  // Fails if something has taken the target name, rather than overwriting it.
  TRY(source.move_to(target, RENAME_NOREPLACE));
  keep_stamp(target, entry);
  names_.remove(source);
  names_.add(target);
  moved(from, to);
  return {};
}

SysResult<void> Volume::replace(std::string_view from, std::string_view to) {
  const auto source = TRY(root_.slot(from));
  const auto entry = TRY(source.read());
  // `drop` detaches the target's node before `moved` puts the source's node at that path. The
  // target name stays in `names_`, because the moved item now bears it.
  TRY(drop(to, [&](const Slot& target, const Entry&) -> SysResult<void> {
    TRY(source.move_to(target, 0));
    keep_stamp(target, entry);
    return SysResult<void>();
  }));
  names_.remove(source);
  moved(from, to);
  return {};
}

void Volume::moved(std::string_view from, std::string_view to) {
  last_folder_pin_.reset();
  if (Node* node = nodes_.find(from)) nodes_.move(*node, to);
}

// An item without a say of its own follows its folder, up to the root. If "a" is pinned and "a/b"
// is unspecified, an unspecified "a/b/c" is pinned too. An unspecified root gives false.
bool Volume::is_pinned(std::string_view path, const Entry& entry) {
  switch (entry.placeholder ? entry.placeholder->pin_state : PinState::Unspecified) {
    case PinState::Pinned: return true;
    case PinState::Unpinned:
    case PinState::Excluded: return false;
    case PinState::Unspecified:
    case PinState::Inherit: return !path.empty() && is_folder_pinned(parent_of(path));
  }
  std::unreachable();
}

bool Volume::is_folder_pinned(std::string_view path) {
  // One remembered folder serves siblings that are asked about in a row. The recursion overwrites
  // it with each parent, but the assignment for `path` comes last, so the return reads the right
  // one.
  if (!last_folder_pin_ || last_folder_pin_->path != path) {
    const auto folder = read(path);
    // A folder that cannot be read counts as not pinned.
    const bool pinned = folder && is_pinned(path, *folder);
    last_folder_pin_ = {SubPath(path), pinned};
  }
  return last_folder_pin_->pinned;
}

cloud_files::Revision Volume::revision_of(const Entry& entry) const {
  // Size and time tell of the edits that were made while no mount was there to count them.
  const auto change = changes_.find(entry.number);
  return {fingerprint({entry.number, change == changes_.end() ? 0 : change->second.last, entry.size,
                       static_cast<std::uint64_t>(entry.modified.tv_sec),
                       static_cast<std::uint64_t>(entry.modified.tv_nsec)})};
}

bool Volume::is_changing(const Entry& entry) const {
  const auto change = changes_.find(entry.number);
  return change != changes_.end() && change->second.under_way > 0;
}

void Volume::begin_change(std::uint64_t number) {
  Changes& change = changes_[number];
  // Counted at both ends, so a revision taken during the change differs from those before and
  // after. If `last_change_` is 5, the beginning gives 6 and the end 7.
  change.last = ++last_change_;
  ++change.under_way;
}

void Volume::end_change(std::uint64_t number) {
  Changes& change = changes_[number];
  change.last = ++last_change_;
  // An end without a counted beginning must not take the number below zero.
  if (change.under_way > 0) --change.under_way;
}

}  // namespace platform::placeholders
