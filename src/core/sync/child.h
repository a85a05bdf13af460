#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "core/service/records.h"
#include "core/store/entry.h"
#include "core/store/ids.h"

namespace vantorell_desktop_core::tree {

enum class ChildKind { File, Folder, Launcher, Room };

/// One item of a folder, as a mount shows it.
struct Child {
  std::string id;    ///< An entry, or the node of a room.
  std::string name;  ///< One path component.
  ChildKind kind = ChildKind::File;
  std::string document;  ///< The whole content of a launcher; empty for the other kinds.
  std::uint64_t size = 0;
  base::SystemTime mtime;
  std::optional<std::string> content_id;
  Drive drive;

  /// A room is a folder too.
  bool is_folder() const { return kind == ChildKind::Folder || kind == ChildKind::Room; }

  bool operator==(const Child&) const = default;
};

/// A child whose name is still to be settled among its siblings.
struct UnnamedChild {
  std::optional<base::SystemTime> created;
  std::string wanted;
  Child child;
};

/// `host` is the origin of the service, which a launcher names.
Child row_child(db::EntryRow row, std::string_view host);

/// `drive` stands in where the record names none.
UnnamedChild entry_child(api::FileView file, std::string_view host, const Drive& drive);

/// Its name is left empty.
Child room_child(std::string drive, base::SystemTime time);

/// The name of a room's folder.
std::string room_folder_name(std::string_view room);

}  // namespace vantorell_desktop_core::tree
