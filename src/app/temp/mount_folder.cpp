/*
 * Tells which files were written below a folder between two walks, by comparing size and
 * modification time, and empties a folder entry by entry. Both work on what the disk shows at that
 * moment.
 */
#include "app/temp/mount_folder.h"

#include "app/temp/log.h"
#include "base/text.h"
#include "platform/file.h"

namespace vantorell::temp {

Inventory::Inventory(Path folder) : folder_(std::move(folder)) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(folder_, error);
       !error && entry != end(entry); entry.increment(error)) {
    // A link is ruled out first, because `is_regular_file` would follow it. With an error code, a
    // file that vanishes during the walk does not throw.
    if (std::error_code gone; !entry->is_symlink(gone) && entry->is_regular_file(gone)) {
      files_.emplace(entry->path(), Stamp{entry->file_size(gone), entry->last_write_time(gone)});
    }
  }
}

std::vector<std::string> Inventory::written_since() const {
  const Inventory now(folder_);
  std::vector<std::string> names;
  // Only the later walk is gone through, so a file deleted since is not named.
  for (const auto& [path, stamp] : now.files_) {
    const auto before = files_.find(path);
    if (before == files_.end() || before->second != stamp) {
      names.push_back(base::lossy_utf8(path.filename().string()));
    }
  }
  return names;
}

void empty_dir(const Path& folder) {
  const auto entries = platform::list_folder(folder);
  if (!entries) return kLog.warn("emptying {}: {}", folder, entries.error());
  for (const Path& entry : *entries) {
    // One entry that stays does not keep the others from being removed.
    if (const auto removed = platform::remove_tree(entry); !removed) {
      kLog.warn("removing {}: {}", entry, removed.error());
    }
  }
}

}  // namespace vantorell::temp
