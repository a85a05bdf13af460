#include "fs_cfapi/watch/settler.h"

namespace vantorell_desktop_fs_cfapi::watch {

bool Settler::unchanged(const cloud::Item& item) const {
  const auto record = settled_.find(item.placeholder->label.identity);
  return record != settled_.end() && record->second == item.revision;
}

core::Result<Settler::Outcome> Settler::settle(const Path& path, const cloud::Item& item) {
  const auto& [identity, tag] = item.placeholder->label;
  if (TRY(entries_.has_pending(identity))) return Outcome::Waiting;
  if (item.kind != cloud::ItemKind::Folder && !unchanged(item)) return Outcome::Changed;

  // The tag of content that became a conflict copy does not resolve. It then matches no content of
  // the entry, so the other version takes its place.
  cloud::Label label;
  label.identity = TRY(entries_.resolve(identity));
  label.content_tag = TRY(entries_.resolve(tag));
  if (core::ids::is_local(label.identity)) return Outcome::Waiting;

  const auto marked = mark_in_sync(path, item, label);
  if (failed_with(marked, base::IoError::Kind::Busy)) return Outcome::Waiting;
  TRY(marked);
  forget(identity);
  populate_.rebind(identity, label.identity);
  // Population has left it alone so far, whatever became of its entry.
  retries_.revisit(label.identity);
  return Outcome::Settled;
}

Result<void> Settler::mark_in_sync(const Path& path, const cloud::Item& item,
                                   const cloud::Label& label) {
  return retries_.again_if_busy(item.placeholder->label.identity, [&] {
    return root_.update(path, {.label = label, .mark_in_sync = item.revision});
  });
}

}  // namespace vantorell_desktop_fs_cfapi::watch
