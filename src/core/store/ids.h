#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorell_desktop_core {

/// A room's drive. None is the home drive, which is stored as the empty text.
using Drive = std::optional<std::string>;

inline std::string encode_drive(const Drive& drive) { return drive.value_or(""); }

inline Drive decode_drive(std::string stored) {
  return stored.empty() ? std::nullopt : Drive(std::move(stored));
}

// The ids that mean something by themselves.
namespace ids {

/// The node of the mount folder.
inline constexpr std::string_view kRoot = "#root";
/// Followed by a drive: the node of that room's folder.
inline constexpr std::string_view kRoomPrefix = "#room:";

/// Followed by a journal number: an entry that the service does not know yet.
inline constexpr std::string_view kLocalPrefix = "local:";
/// Followed by a journal number: content that still waits in the journal.
inline constexpr std::string_view kPendingPrefix = "pending-";

/// Starts the id that the service gives to content it has not finished storing.
inline constexpr std::string_view kProvisionalPrefix = "@";

constexpr bool is_local(std::string_view entry_id) { return entry_id.starts_with(kLocalPrefix); }

constexpr bool is_pending(std::string_view content_id) {
  return content_id.starts_with(kPendingPrefix);
}

constexpr bool is_provisional(std::string_view content_id) {
  return content_id.starts_with(kProvisionalPrefix);
}

/// The id that the service gives to provisional content once it is stored, if it keeps the id's
/// form: the id without its prefixes. Any other final id may name somebody else's content.
constexpr std::string_view final_form(std::string_view content_id) {
  while (is_provisional(content_id)) content_id.remove_prefix(kProvisionalPrefix.size());
  return content_id;
}

constexpr bool is_room(std::string_view node_id) { return node_id.starts_with(kRoomPrefix); }

inline std::string room_node(std::string_view drive) {
  return std::string(kRoomPrefix).append(drive);
}

}  // namespace ids
}  // namespace vantorell_desktop_core
