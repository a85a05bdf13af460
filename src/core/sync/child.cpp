/*
 * Turns database rows, service records and room drives into the items that a mount shows. A
 * service record first becomes a row through `entry_row`, so that it takes the same path through
 * `row_child` as a stored one.
 */
#include "core/sync/child.h"

#include <utility>

#include "core/store/names.h"
#include "core/sync/entry_row.h"
#include "core/sync/launcher.h"
#include "core/sync/layout.h"

namespace vantorell_desktop_core::tree {

Child row_child(db::EntryRow row, std::string_view host) {
  Child child{.id = std::move(row.entry_id),
              .name = std::move(row.local_name),
              .mtime = row.mtime,
              .content_id = std::move(row.content_id),
              .drive = std::move(row.drive)};
  if (row.kind.is_folder()) {
    child.kind = ChildKind::Folder;
  } else if (row.kind.is_launcher()) {
    child.kind = ChildKind::Launcher;
    // Reads `child.id`, since the id has already been moved out of the row.
    child.document = launcher::json(host, child.id, row.kind.app());
    child.size = child.document.size();
  } else {
    child.size = row.size;
  }
  return child;
}

UnnamedChild entry_child(api::FileView file, std::string_view host, const Drive& drive) {
  auto [created, wanted, row] = entry_row(std::move(file), {}, kNoStamp);
  if (!row.drive) row.drive = drive;
  return {created, std::move(wanted), row_child(std::move(row), host)};
}

Child room_child(std::string drive, base::SystemTime time) {
  // Initializers run in the order written, so `room_node` reads `drive` before the last one moves
  // it away.
  return {
      .id = room_node(drive), .kind = ChildKind::Room, .mtime = time, .drive = std::move(drive)};
}

std::string room_folder_name(std::string_view room) { return kRoomMark + names::encode_name(room); }

}  // namespace vantorell_desktop_core::tree
