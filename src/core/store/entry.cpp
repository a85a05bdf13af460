/*
 * Turns an entry's kind into its stored text and back; a launcher carries its application after
 * the prefix, so "launcher:notes" gives the app "notes".
 */
#include "core/store/entry.h"

#include "base/text.h"

namespace vantorell_desktop_core::db {
namespace {

constexpr std::string_view kLauncherPrefix = "launcher:";

}  // namespace

EntryKind EntryKind::decode(std::string_view stored) {
  if (stored == "folder") return folder();
  // Decoding cannot fail, but encoding the result again writes "file".
  if (!stored.starts_with(kLauncherPrefix)) return file();
  return launcher(std::string(stored.substr(kLauncherPrefix.size())));
}

std::string EntryKind::encode() const {
  if (is_launcher()) return std::string(kLauncherPrefix) + app_;
  return is_folder() ? "folder" : "file";
}

std::string EntryKind::text() const {
  if (is_launcher()) return "Launcher { app: " + base::quote(app_) + " }";
  return is_folder() ? "Folder" : "File";
}

}  // namespace vantorell_desktop_core::db
