/*
 * Turns new and changed local files into journaled operations, store rows and placeholders.
 * `create` and `replace` first stage a copy of the content, then record the operation and the row
 * in one batch, and then label the file and wake the feed. `replace` hands a file whose bytes have
 * not changed to `keep`, which sends nothing. Two notes outlive a call: `made_` knows the files
 * created here, for `is_fresh`, and `bases_` knows the content that a path was made from.
 */
#include "fs_cfapi/watch/recorder.h"

#include <algorithm>

#include "core/store/held.h"
#include "core/store/names.h"
#include "fs_cfapi/watch/log.h"

namespace vantorell_desktop_fs_cfapi::watch {
namespace {

using core::db::EntryKind;
using core::db::EntryRow;
using core::journal::OpKind;
using core::journal::Seq;
using core::journal::StagedContent;

// The content id is derived from the operation's sequence number, so the operation has to be
// journaled before this runs.
void set_content(EntryRow& row, Seq seq, const cloud::Item& item) {
  row.content_id = core::journal::pending_cid(seq);
  row.size = item.size;
  row.mtime = item.modified;
  row.hydrated = false;
}

}  // namespace

// Gives the new entry's id, or nothing if the parent already has an entry of that name.
core::Result<std::optional<std::string>> Recorder::create(const Path& path, const cloud::Item& item,
                                                          const std::string& parent) {
  const bool is_folder = item.kind == cloud::ItemKind::Folder;
  const auto name = path.filename().native();
  std::optional<StagedContent> content;
  // Copied ahead of the batch, which therefore does not last as long as the reading of a large
  // file.
  if (!is_folder) content.emplace(TRY(stage(path, item)));

  EntryRow row{.remote_name = name,
               .local_name = name,
               .kind = is_folder ? EntryKind::folder() : EntryKind::file(),
               .mtime = item.modified};
  const auto record = [&]() -> core::Result<bool> {
    // Looked up within the batch, so that an entry recorded while the content was being copied is
    // still seen.
    if (TRY(entries_.named(parent, name))) return false;
    row.parent_id = TRY(entries_.resolve(parent));
    row.drive = entries_.drive_of(row.parent_id);
    const core::journal::PendingOp op{.kind = is_folder ? OpKind::Mkdir : OpKind::Create,
                                      .local_path_hint = name,
                                      .parent_id = row.parent_id,
                                      .drive = row.drive,
                                      .name = name};
    const auto seq = TRY(on_demand_.journal->record(op, std::move(content)));
    // The entry's id comes from the journal's number too, which is why the operation itself
    // carries none.
    row.entry_id = core::journal::local_id(seq);
    if (!is_folder) set_content(row, seq, item);
    upsert(row);
    return true;
  };
  if (!TRY(on_demand_.db->batch(record))) return std::nullopt;

  if (!is_folder) {
    settler_.journalled(row.entry_id, item.revision);
    made(row);
  }
  // The entry stands even if this fails: `convert` then notes the content tag for the path.
  convert(path, {row.entry_id, row.content_id.value_or("")});
  on_demand_.feed->trigger();
  return row.entry_id;
}

// Gives the tag of the content that the file now stands for: that of `origin` if its bytes are the
// same, otherwise the pending one of the new operation.
core::Result<std::string> Recorder::replace(const Path& path, const cloud::Item& item,
                                            const cloud::Label& origin,
                                            const std::optional<EntryRow>& revived) {
  // A file that is being changed skips the comparison, and `stage` then refuses it as busy.
  if (!item.changing && settler_.holds(path, origin)) return keep(path, item, origin, revived);
  auto content = TRY(stage(path, item));
  const auto seq = TRY(on_demand_.db->batch([&]() -> core::Result<Seq> {
    // Read after the staging, since the entry may have gone while the content was copied.
    auto row = TRY(entries_.row(origin.identity));
    if (!row) return base::io_error(base::IoError::Kind::NotFound, "its entry is gone");
    // Comes before the recording, because the operation takes its parent and name from the row.
    if (revived) TRY(revive(*row, *revived));
    return record_replace(*std::move(row), item, origin.content_tag, std::move(content));
  }));

  settler_.journalled(origin.identity, item.revision);
  const cloud::Label label{origin.identity, core::journal::pending_cid(seq)};
  // `is_fresh` compares this tag with the row's content. Left at the old one, a file saved again
  // soon after its creation would no longer count as fresh. Its age still runs from the creation.
  if (auto* ours = made_by_us(origin.identity)) ours->content_tag = label.content_tag;
  // A plain file has to become a placeholder, while an existing placeholder needs just the new
  // label. A failure of either is logged and leaves the operation recorded.
  if (!item.placeholder) {
    convert(path, label);
  } else if (const auto updated = root_.update(path, {.label = label}); !updated) {
    kLog.warn("{}: updating its placeholder: {}", path, updated.error());
  }
  on_demand_.feed->trigger();
  return label.content_tag;
}

/// The file is taken to be as it was when its bytes were compared. If it was written since, it was
/// not: marking it in sync then fails, and its next classification sends it.
core::Result<std::string> Recorder::keep(const Path& path, const cloud::Item& item,
                                         const cloud::Label& origin,
                                         const std::optional<EntryRow>& revived) {
  if (revived) {
    TRY(on_demand_.db->batch([&]() -> core::Result<void> {
      auto row = TRY(entries_.row(origin.identity));
      if (!row) return base::io_error(base::IoError::Kind::NotFound, "its entry is gone");
      TRY(revive(*row, *revived));
      // With new content `record_replace` does this. Here no operation is recorded, so the row is
      // made live directly.
      row->status = core::db::Status::Live;
      upsert(*row);
      return {};
    }));
  }

  settler_.journalled(origin.identity, item.revision);
  // If the file could not be converted there is no placeholder to settle, and `convert` has noted
  // its tag.
  if (!item.placeholder && !convert(path, origin)) return origin.content_tag;
  kLog.debug("{}: holds what it was made from; nothing to send", path);
  // Settles on the state as read now, for `item` was read before the conversion.
  TRY(settler_.settle(path, TRY(root_.info(path))));
  // As after any save: another device's edit of the file may be on its way.
  on_demand_.feed->trigger();
  return origin.content_tag;
}

// Gives the row the place and names of `revived`, but changes it in memory alone: the caller
// writes it, within the same batch.
core::Result<void> Recorder::revive(EntryRow& row, const EntryRow& revived) {
  row.parent_id = TRY(entries_.resolve(revived.parent_id));
  row.local_name = revived.local_name;
  row.remote_name = revived.remote_name;
  // Has to follow the assignments above, since it works from the row's new parent and name.
  TRY(core::names::make_room_for(*on_demand_.db, row));
  // What takes the file's place takes the place of the held operation that it adopts.
  return core::held::drop(*on_demand_.db, row.ino);
}

core::Result<Seq> Recorder::record_replace(EntryRow row, const cloud::Item& item,
                                           const std::string& base, StagedContent content) {
  core::journal::PendingOp op{.kind = OpKind::Replace,
                              .entry_id = row.entry_id,
                              .local_path_hint = row.local_name,
                              .parent_id = row.parent_id,
                              .drive = row.drive,
                              .name = row.remote_name};
  if (!base.empty()) op.base_content_id = base;
  const auto seq = TRY(on_demand_.journal->record(op, std::move(content)));
  row.status = core::db::Status::Live;
  set_content(row, seq, item);
  upsert(row);
  return seq;
}

// Gives false if the file stays plain. The tag then waits in `bases_` for `take_base`, as there is
// no label to carry it.
bool Recorder::convert(const Path& path, const cloud::Label& label) {
  if (const auto converted = root_.convert(path, label); !converted) {
    kLog.warn("{}: converting to a placeholder: {}", path, converted.error());
    bases_[path.native()] = label.content_tag;
    return false;
  }
  populate_.track(label.identity, path);
  return true;
}

// A failed lookup counts as no entry, and in both cases an earlier note for the path is left as it
// was.
void Recorder::note_base(const Path& path) {
  if (const auto row = entries_.at(path).value_or(std::nullopt)) {
    bases_[path.native()] = row->content_id.value_or("");
  }
}

void Recorder::note_base(const Path& path, std::string content_tag) {
  bases_[path.native()] = std::move(content_tag);
}

// Removes the note as it hands it over, so a second call gives nothing until a base is noted
// again.
std::optional<std::string> Recorder::take_base(const Path& path) {
  auto known = bases_.extract(path.native());
  if (!known) return std::nullopt;
  return std::move(known.mapped());
}

/// Once a change has begun, what the file holds may be no state that a program wrote. A change
/// that begins or ends during the copy moves the revision.
core::Result<StagedContent> Recorder::stage(const Path& path, const cloud::Item& item) {
  const auto overtaken = [&] {
    return base::io_error(base::IoError::Kind::Busy, "it is being written to");
  };
  if (item.changing) return overtaken();
  const auto content = TRY(root_.open_content(path));
  auto copy = TRY(on_demand_.journal->stage(content->path()));
  // Checked after the copy: if the revision was 5 in `item` and is 6 now, the copy may mix two
  // states and is refused as busy.
  if (TRY(root_.info(path)).revision != item.revision) return overtaken();
  return copy;
}

// Whether the entry was created here less than kFreshFor ago and still has the content last noted
// for it. A failed lookup counts as not fresh.
bool Recorder::is_fresh(const EntryRow& row) {
  const auto* ours = made_by_us(row.entry_id);
  if (!ours || !row.content_id || on_demand_.db->clock().now() - ours->at >= kFreshFor) {
    return false;
  }
  // The two ids are compared as resolved, for they may differ in text and still lead to the same
  // content.
  const auto holds = entries_.resolve(*row.content_id);
  const auto gave = entries_.resolve(ours->content_tag);
  return holds && gave && *holds == *gave;
}

void Recorder::made(const EntryRow& row) {
  // Creations are appended in order of time, so the expired ones are at the front and dropping
  // stops at the first that is still fresh.
  const auto now = on_demand_.db->clock().now();
  while (!made_.empty() && now - made_.front().at >= kFreshFor) made_.pop_front();
  made_.push_back({now, row.entry_id, row.content_id.value_or("")});
}

/// The entry keeps the "local:" id of its creation as an alias once the service has named it.
Recorder::Made* Recorder::made_by_us(std::string_view entry_id) {
  if (made_.empty()) return nullptr;
  std::optional<std::string> local_id(entry_id);
  if (!core::ids::is_local(entry_id)) {
    // `made_` is keyed by the id given at creation, so an id from the service is first turned back
    // into that one.
    local_id = entries_.local_alias(entry_id).value_or(std::nullopt);
    if (!local_id) return nullptr;
  }
  const auto found = std::ranges::find(made_, *local_id, &Made::local_id);
  // Points into `made_`, so it must not be kept across a call of `made`, which may drop the entry.
  return found == made_.end() ? nullptr : &*found;
}

// Logs a failure instead of returning it, so that its callers go on with what they have already
// journaled.
void Recorder::upsert(const EntryRow& row) {
  if (const auto written = on_demand_.db->upsert(row); !written) {
    kLog.warn("row for {}: {}; the feed restores it after sync", row.local_name, written.error());
  }
}

}  // namespace vantorell_desktop_fs_cfapi::watch
