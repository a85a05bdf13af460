#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/time.h"
#include "core/store/ids.h"

namespace vantorell_desktop_core::db {

/// A file, a folder, or the launcher document of an application.
class EntryKind {
 public:
  static EntryKind file() { return {}; }
  static EntryKind folder() { return {Variant::Folder, ""}; }
  static EntryKind launcher(std::string app) { return {Variant::Launcher, std::move(app)}; }

  /// From the stored text. Whatever is not understood is a file.
  static EntryKind decode(std::string_view stored);

  EntryKind() = default;

  bool is_file() const { return variant_ == Variant::File; }
  bool is_folder() const { return variant_ == Variant::Folder; }
  bool is_launcher() const { return variant_ == Variant::Launcher; }
  /// Empty unless this is a launcher.
  const std::string& app() const { return app_; }

  std::string encode() const;
  /// As the log shows it: File, Folder or Launcher { app: "notes" }.
  std::string text() const;

  bool operator==(const EntryKind&) const = default;

 private:
  enum class Variant { File, Folder, Launcher };

  EntryKind(Variant variant, std::string app) : variant_(variant), app_(std::move(app)) {}

  Variant variant_ = Variant::File;
  std::string app_;
};

enum class Status { Live, Removed };

/// Whether the store keeps the two as one time. It keeps milliseconds.
inline bool same_time(base::SystemTime left, base::SystemTime right) {
  using std::chrono::milliseconds;
  return base::since_epoch<milliseconds>(left) == base::since_epoch<milliseconds>(right);
}

/// One entry of the service, as this machine knows it.
struct EntryRow {
  std::uint64_t ino = 0;  ///< Given by the store, and never to another entry.
  std::string entry_id;
  std::string parent_id;  ///< An entry, the root or a room.
  Drive drive;
  std::string remote_name;
  std::string local_name;  ///< No other live entry of the folder has it.
  EntryKind kind;
  std::optional<std::string> content_id;
  std::uint64_t size = 0;
  base::SystemTime mtime;  ///< Stored to the millisecond. A program here may have set it.
  /// The time that the service gave it last, where known. Only another one is news for `mtime`.
  std::optional<base::SystemTime> remote_mtime;
  std::string created_at;
  std::int64_t updated_at = 0;  ///< The service's change stamp; 0 or less where it is not known.
  Status status = Status::Live;
  bool hydrated = false;  ///< Whether the content cache holds its content.

  bool live() const { return status == Status::Live; }

  bool operator==(const EntryRow&) const = default;
};

}  // namespace vantorell_desktop_core::db
