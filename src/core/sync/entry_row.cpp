/*
 * Converts a record of the service into a row for the store, together with the local name that it
 * would like and the time that ranks it among rivals. The local name itself stays unset, because
 * only a look at the siblings can settle it. The times, the kind and the encoded name are worked
 * out before the strings they come from are moved into the row.
 */
#include "core/sync/entry_row.h"

#include <utility>

#include "core/store/names.h"
#include "core/sync/launcher.h"
#include "core/sync/service_time.h"

namespace vantorell_desktop_core::tree {
namespace {

db::EntryKind kind_of(const api::FileView& file) {
  if (file.file_type == api::kFolderType) return db::EntryKind::folder();
  if (file.file_type == "CRDT" || file.file_type == "RTDB") {
    // Without a content type, the file type itself, such as `CRDT`, names the application.
    return db::EntryKind::launcher(file.content_type.value_or(*file.file_type));
  }
  return db::EntryKind::file();
}

}  // namespace

RemoteRow entry_row(api::FileView file, std::string parent_node, std::int64_t updated_at) {
  const auto created = parse_time(file.created_at);
  const auto modified = file.modified_at ? parse_time(*file.modified_at) : std::nullopt;
  // A modification time that is missing or can't be parsed gives way to the creation time, and
  // that to a default one.
  const auto time = modified.value_or(created.value_or(base::SystemTime()));
  const auto kind = kind_of(file);
  auto encoded = names::encode_name(file.file_name);
  return {
      .created = created,
      .wanted = kind.is_launcher() ? launcher::name(encoded) : std::move(encoded),
      .row = {.entry_id = std::move(file.id),
              .parent_id = std::move(parent_node),
              // The store knows no empty drive, and rows must compare equal to what it gives back.
              .drive = decode_drive(file.channel.value_or("")),
              .remote_name = std::move(file.file_name),
              .kind = kind,
              .content_id = std::move(file.content_id),
              .size = kind.is_file() ? file.size.value_or(0) : 0,
              .mtime = time,
              .remote_mtime = time,
              .created_at = std::move(file.created_at),
              .updated_at = updated_at},
  };
}

bool same_place(const db::EntryRow& left, const db::EntryRow& right) {
  return left.parent_id == right.parent_id && left.drive == right.drive &&
         left.remote_name == right.remote_name;
}

}  // namespace vantorell_desktop_core::tree
