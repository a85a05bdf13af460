/*
 * Answers what the tree of a mount holds by reading the database at each call, while the layout
 * tells which drive a node belongs to. Rooms are built from the drives that the store lists rather
 * than from entry rows, and only where the layout has a rooms owner. Rows become children through
 * `row_child`, which needs the origin of the service, so `make` settles that once.
 */
#include "core/sync/db_tree.h"

#include <algorithm>

namespace vantorell_desktop_core::tree {
namespace {

/// The origin of the identity whose files the session shows.
Result<std::string> origin_of(const session::Session& session) {
  const auto& context = session.creds().context_id_tag;
  if (!context) return session.home().origin();
  return TRY(api::ApiClient::for_id_tag(*context, std::nullopt)).origin();
}

}  // namespace

Result<DbTree> DbTree::make(const session::Session& session, std::shared_ptr<db::Db> db) {
  auto host = TRY(origin_of(session));
  return DbTree(std::move(db), Layout(session.creds()), std::move(host));
}

Result<std::optional<Child>> DbTree::get(std::string_view id) const {
  if (const auto drive = room_channel(id)) return room(*drive);
  auto row = TRY(db_->get(id));
  // A row that is no longer live counts as absent, so a caller can't tell it from an unknown id.
  if (!row || !row->live()) return std::nullopt;
  return row_child(*std::move(row), host_);
}

Result<std::vector<Child>> DbTree::children(std::string_view node) const {
  const auto drive = TRY(drive_of(node));
  std::vector<Child> children;
  if (node == ids::kRoot && layout_.rooms_owner) children = TRY(rooms());

  auto rows = TRY(db_->children(node, drive));
  children.reserve(children.size() + rows.size());
  for (auto& row : rows) children.push_back(row_child(std::move(row), host_));
  return children;
}

Result<std::optional<Child>> DbTree::room(const std::string& drive) const {
  if (!layout_.rooms_owner) return std::nullopt;
  const auto drives = TRY(db_->room_drives());
  // The binary search relies on `room_drives` giving the drives in ascending order.
  if (!std::ranges::binary_search(drives, drive)) return std::nullopt;
  return room_child(drive, db_->clock().wall_time());
}

Result<std::vector<Child>> DbTree::rooms() const {
  const auto drives = TRY(db_->room_drives());
  const auto now = db_->clock().wall_time();
  std::vector<Child> rooms;
  for (const auto& drive : drives) {
    rooms.push_back(room_child(drive, now));
    // The drive `@ann~team` yields the room name `team`, which is encoded and gets the mark back
    // in front.
    rooms.back().name = room_folder_name(room_name(drive));
  }
  return rooms;
}

Result<Drive> DbTree::drive_of(std::string_view node) const {
  return layout_.drive_of(node, [this](std::string_view id) -> Result<Drive> {
    // The folder that a mount is rooted at has no row.
    if (id == ids::kRoot) return db_->node_drive(id);
    const auto row = TRY(db_->get(id));
    return row ? row->drive : Drive();
  });
}

}  // namespace vantorell_desktop_core::tree
