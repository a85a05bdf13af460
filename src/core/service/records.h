#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_reader.h"

// What the service says about files.
namespace vantorell_desktop_core::api {

namespace json = base::json;

/// What the service calls the root of a drive, and its trash, in the place of a folder id.
inline constexpr std::string_view kRootId = "__root__";
inline constexpr std::string_view kTrashId = "__trash__";

/// The `file_type` of a folder.
inline constexpr std::string_view kFolderType = "FLDR";

/// The envelope of every reply.
template <class T>
struct Page {
  T data;
  std::optional<std::string> next;  ///< The cursor of the next page, if there is one.
};

/// One file or folder. Times are RFC 3339 text.
struct FileView {
  std::string id;
  std::optional<std::string> content_id;
  std::optional<std::string> parent_id;
  std::optional<std::string> root_id;
  std::string file_name;
  std::optional<std::string> file_type;
  std::optional<std::string> content_type;
  std::string created_at;
  std::optional<std::string> modified_at;
  std::string status;
  std::optional<std::string> channel;
  std::optional<std::string> preset;
  std::optional<std::uint64_t> size;
};

/// A removed entry in the change feed.
struct FileGone {
  std::string id;
  std::int64_t updated_at = 0;
  bool gone = false;  ///< Means nothing: the record's shape says that the entry is gone.
};

/// A live entry in the change feed.
struct FileChangeRow {
  std::int64_t updated_at = 0;
  FileView file;
};

using FileChange = std::variant<FileGone, FileChangeRow>;

/// One page of the change feed. Its stamps are seconds since 1970.
struct FileChanges {
  std::vector<FileChange> changes;
  std::int64_t cursor = 0;
  std::optional<std::string> next;
};

struct UploadResponse {
  bool existed = false;
  FileView file;
};

/// New content that the service has taken, under an id that may not be final yet.
struct PendingReplace {
  std::string entry_id;
  std::string pending_file_id;
};

/// An earlier version of a file.
struct VersionView {
  std::string file_id;
  std::string replaced_at;
  std::optional<std::string> replaced_by;
  std::optional<std::uint64_t> size;
};

/// A room, which has a drive of its own.
struct Channel {
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> descr;
};

json::Status read(const json::Value& value, FileView& file);
json::Status read(const json::Value& value, FileGone& gone);
json::Status read(const json::Value& value, FileChangeRow& row);
json::Status read(const json::Value& value, FileChange& change);
json::Status read(const json::Value& value, FileChanges& page);
json::Status read(const json::Value& value, UploadResponse& upload);
json::Status read(const json::Value& value, PendingReplace& pending);
json::Status read(const json::Value& value, VersionView& version);
json::Status read(const json::Value& value, Channel& channel);

template <class T>
json::Status read(const json::Value& value, Page<T>& page) {
  return json::read_record(value, "struct Envelope",
                           {json::required("data", page.data), json::optional("next", page.next)});
}

}  // namespace vantorell_desktop_core::api
