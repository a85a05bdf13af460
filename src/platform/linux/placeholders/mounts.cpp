/*
 * Finds this program's mounts in the system's table and clears those whose provider has died.
 * `has_live_mount` repeats the lookup until the folder is served or no longer listed. `resolve`
 * follows a path name by name, so that it can clear a dead mount before any call has to pass
 * through it.
 */
#include "platform/linux/placeholders/mounts.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <string>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include "platform/file.h"
#include "platform/linux/placeholders/record.h"
#include "platform/linux/spawn.h"
#include "platform/linux/system_call.h"

namespace platform::placeholders {
namespace {

/// The table writes white space and backslashes as a backslash and three octal digits.
Path unescape(std::string_view field) {
  constexpr std::size_t kEscapeSize = 4;
  std::string path;
  while (!field.empty()) {
    unsigned char byte = field.front();
    const bool escaped = byte == '\\' && field.size() >= kEscapeSize;
    // For "\040" this parses the digits 040 as octal, which gives 32, a space, and then four
    // characters are skipped.
    if (escaped) std::from_chars(field.data() + 1, field.data() + kEscapeSize, byte, 8);
    path.push_back(static_cast<char>(byte));
    field.remove_prefix(escaped ? kEscapeSize : 1);
  }
  return path;
}

/// Unlike stat, this call is never answered from the kernel's cache.
bool is_dead(const Path& folder) {
  struct statvfs status{};
  return ::statvfs(folder.c_str(), &status) == -1 && (errno == ENOTCONN || errno == ECONNABORTED);
}

bool is_mount_point(const std::vector<Path>& mounts, const Path& folder) {
  return std::ranges::find(mounts, folder) != mounts.end();
}

/// None for an item that is no link, or a link that stands for a placeholder.
Result<std::optional<Path>> link_target(const Path& path) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(path, error);
  // EINVAL is how the system says that the item exists but is no link; other errors, such as a
  // missing item, end the search.
  if (error && error != std::errc::invalid_argument) return system_error(error.value());
  if (error || decode(target.native())) return std::nullopt;
  return target;
}

Result<void> detach_through_helper(const Path& folder) {
  if (reap(TRY(spawn({"fusermount3", "-uqz", "--", folder})))) return {};
  return base::io_error(base::IoError::Kind::Other, "fusermount3 could not unmount {}", folder);
}

}  // namespace

Result<std::vector<Path>> mount_points() {
  const auto table = TRY(read_file("/proc/thread-self/mounts"));
  const auto type = fmt::format("fuse.{}", kMountSubtype);
  std::vector<Path> folders;
  for (std::string_view rest = table; !rest.empty();) {
    auto line = base::pop_field(rest, '\n');
    base::pop_field(line, ' ');  // Its source.
    const auto folder = base::pop_field(line, ' ');
    if (base::pop_field(line, ' ') == type) folders.push_back(unescape(folder));
  }
  return folders;
}

Result<void> detach_mount(const Path& folder) {
  if (::umount2(folder.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0) return {};
  // Unmounting takes a privilege that an ordinary user lacks, so EPERM leads to the fusermount3
  // helper, which may do it for the user's own FUSE mounts.
  return errno == EPERM ? detach_through_helper(folder) : system_error();
}

Result<bool> has_live_mount(const Path& folder) {
  // Mounts can be stacked on one folder, so the table is read again after each one is detached.
  while (is_mount_point(TRY(mount_points()), folder)) {
    if (!is_dead(folder)) return true;
    // Another process may have been quicker.
    const auto detached = detach_mount(folder);
    // A failure counts only if the folder is still dead; otherwise the next pass looks at the
    // table afresh.
    if (!detached && is_dead(folder)) return std::unexpected(detached.error());
  }
  return false;
}

Result<Path> resolve(const Path& path) {
  constexpr int kMostLinks = 40;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  if (error) return system_error(path.empty() ? ENOENT : error.value());

  const auto mounts = TRY(mount_points());
  std::deque<Path> names(absolute.begin(), absolute.end());
  Path reached;
  for (int links = 0; !names.empty();) {
    const auto name = std::move(names.front());
    names.pop_front();
    // A trailing slash yields an empty last name, so "file/" fails with ENOTDIR like "file/."
    // does. Links in `reached` are already replaced, so ".." can simply drop its last name.
    if (name.empty() || name == "." || name == "..") {
      if (!is_folder(reached)) return system_error(ENOTDIR);
      if (name == "..") reached = reached.parent_path();
      continue;
    }
    reached /= name;
    if (is_mount_point(mounts, reached)) TRY(has_live_mount(reached));
    if (const auto target = TRY(link_target(reached))) {
      // The limit also ends links that lead in a circle: the 41st fails with ELOOP.
      if (++links > kMostLinks) return system_error(ELOOP);
      // The target's names come before the rest. For "/a/link/b" with a link to "../c", the names
      // left are "..", "c" and "b" and `reached` returns to "/a", giving "/c/b". An absolute
      // target starts with "/", which replaces `reached` altogether.
      names.insert(names.begin(), target->begin(), target->end());
      reached = reached.parent_path();
    }
  }
  return reached;
}

}  // namespace platform::placeholders
