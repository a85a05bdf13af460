/*
 * Fills the file, change, upload, version and channel records from parsed JSON. Each `read` lists
 * its keys as required or optional and returns a fault if the value does not fit. Records that
 * contain a `FileView` read their own keys first and then pass the same JSON object on to its
 * `read`, since the keys lie side by side.
 */
#include "core/service/records.h"

namespace vantorell_desktop_core::api {

using json::optional;
using json::required;

// Nothing is required, so even an object with none of these keys passes. The overloads that build
// on this one have to demand whatever they need themselves.
json::Status read(const json::Value& value, FileView& file) {
  return read_record(value, "struct FileView",
                     {
                         optional("id", file.id),
                         optional("contentId", file.content_id),
                         optional("parentId", file.parent_id),
                         optional("rootId", file.root_id),
                         optional("fileName", file.file_name),
                         optional("fileType", file.file_type),
                         optional("contentType", file.content_type),
                         optional("createdAt", file.created_at),
                         optional("modifiedAt", file.modified_at),
                         optional("status", file.status),
                         optional("channel", file.channel),
                         optional("preset", file.preset),
                         optional("size", file.size),
                     });
}

// All three keys are required, which is what lets `FileChange` tell this record from a row.
json::Status read(const json::Value& value, FileGone& gone) {
  return read_record(value, "struct FileGone",
                     {
                         required("id", gone.id),
                         required("updatedAt", gone.updated_at),
                         required("gone", gone.gone),
                     });
}

json::Status read(const json::Value& value, FileChangeRow& row) {
  // The only key that a row must have. `read_shared_record` is used because the object also holds
  // the keys of the file.
  TRY(read_shared_record(value, "struct FileChangeRow", {required("updatedAt", row.updated_at)}));
  return read(value, row.file);
}

json::Status read(const json::Value& value, FileChange& change) {
  // Comes first so that its fault reaches the caller; the faults of the two attempts below are
  // dropped.
  TRY(expect_whole(value));
  // Only their shapes tell the two apart, and a gone entry would also pass for a row.
  if (read(value, change.emplace<FileGone>()) || read(value, change.emplace<FileChangeRow>())) {
    return {};
  }
  // Reached, for example, by an entry without "updatedAt", which both shapes require. By then
  // `change` holds a `FileChangeRow` that may be partly filled, so it must not be used after a
  // failure.
  return std::unexpected(
      json::Fault{"data did not match any variant of untagged enum FileChange", value.end});
}

// "cursor" has to be there even on a page without "next".
json::Status read(const json::Value& value, FileChanges& page) {
  return read_record(value, "struct FileChanges",
                     {
                         required("changes", page.changes),
                         required("cursor", page.cursor),
                         optional("next", page.next),
                     });
}

json::Status read(const json::Value& value, UploadResponse& upload) {
  // "existed" may be missing, and so may each key of the file, so a reply without an id still
  // reads as an upload.
  TRY(read_shared_record(value, "struct UploadResponse", {optional("existed", upload.existed)}));
  return read(value, upload.file);
}

json::Status read(const json::Value& value, PendingReplace& pending) {
  return read_record(value, "struct PendingReplace",
                     {
                         required("entryId", pending.entry_id),
                         required("pendingFileId", pending.pending_file_id),
                     });
}

// Who replaced a version and its size may be unknown; its file id and the time of replacement may
// not.
json::Status read(const json::Value& value, VersionView& version) {
  return read_record(value, "struct VersionView",
                     {
                         required("fileId", version.file_id),
                         required("replacedAt", version.replaced_at),
                         optional("replacedBy", version.replaced_by),
                         optional("size", version.size),
                     });
}

json::Status read(const json::Value& value, Channel& channel) {
  return read_record(value, "struct Channel",
                     {
                         required("name", channel.name),
                         optional("title", channel.title),
                         optional("descr", channel.descr),
                     });
}

}  // namespace vantorell_desktop_core::api
