/*
 * Maps between the nodes of a mount and the parents, rooms and drives of the service. The target
 * in the credentials decides at construction what the top stands for, and the other methods only
 * read that.
 */
#include "core/sync/layout.h"

#include <fmt/format.h>

namespace vantorell_desktop_core::tree {
namespace {

using api::Parent;

constexpr std::string_view kEverything = "*";

}  // namespace

Drive room_channel(std::string_view node) {
  if (!ids::is_room(node)) return std::nullopt;
  return std::string(node.substr(ids::kRoomPrefix.size()));
}

std::string room_drive(std::string_view owner, std::string_view name) {
  // Owner `ann` and name `team` give `@ann~team`, from which `room_name` cuts `team` at the first
  // mark.
  return fmt::format("@{}{}{}", owner, kRoomMark, name);
}

std::string_view room_name(std::string_view drive) {
  const auto mark = drive.find(kRoomMark);
  return mark == std::string_view::npos ? drive : drive.substr(mark + 1);
}

Layout::Layout(const credentials::Credentials& creds) {
  const auto owner = creds.context_id_tag.value_or(creds.id_tag);
  if (creds.target == kEverything) {
    rooms_owner = owner;
  } else if (creds.target.starts_with(kRoomMark)) {
    drive = room_drive(owner, creds.target.substr(1));
    root = Parent::Root{drive};
  } else if (creds.target != api::kRootId) {
    root = Parent::Id{creds.target};
  }
}

Parent Layout::parent_of(std::string_view node) const {
  if (node == ids::kRoot) return root;
  if (auto channel = room_channel(node)) return Parent::Root{std::move(channel)};
  return Parent::Id{std::string(node)};
}

std::string Layout::node_of(const api::FileView& file) const {
  if (file.parent_id) {
    // The folder that the mount is rooted at is its top, so its id must not go out as a node of
    // its own.
    if (file.parent_id == root.folder_id()) return std::string(ids::kRoot);
    if (file.parent_id != api::kRootId) return *file.parent_id;
  }
  return rooms_owner && file.channel ? room_node(*file.channel) : std::string(ids::kRoot);
}

Result<Drive> Layout::drive_of(std::string_view node, const DriveLookup& lookup) const {
  // When the top is a folder, the key doesn't tell its drive, so the lookup has to.
  if (node == ids::kRoot && !root.folder_id()) return drive;
  if (auto channel = room_channel(node)) return channel;
  return lookup(node);
}

}  // namespace vantorell_desktop_core::tree
