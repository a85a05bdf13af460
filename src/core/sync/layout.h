#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/service/api.h"
#include "core/service/credentials.h"
#include "core/store/ids.h"

// A node is what holds entries in a mount: its top, the top of a room, or a folder of the service.
namespace vantorell_desktop_core::tree {

using ids::room_node;

/// Stands before the name of a room: in a target, a drive, a feed and a folder name.
inline constexpr char kRoomMark = '~';

/// The drive of a room's node; none for any other node.
Drive room_channel(std::string_view node);

/// The drive of `owner`'s room of that name, and the way back.
std::string room_drive(std::string_view owner, std::string_view name);
std::string_view room_name(std::string_view drive);

/// Which part of the service a key shows, and how its ids translate into nodes and back.
struct Layout {
  /// Gives the drive of an entry; none if it does not know the entry.
  using DriveLookup = std::function<Result<Drive>(std::string_view entry_id)>;

  explicit Layout(const credentials::Credentials& creds);

  api::Parent parent_of(std::string_view node) const;

  /// The node that holds `file`.
  std::string node_of(const api::FileView& file) const;

  Result<Drive> drive_of(std::string_view node, const DriveLookup& lookup) const;

  /// What the top of the mount stands for, and its drive.
  api::Parent root = api::Parent::Root{};
  Drive drive;
  /// The identity whose rooms show as folders at the top, if any do.
  std::optional<std::string> rooms_owner;
};

}  // namespace vantorell_desktop_core::tree
