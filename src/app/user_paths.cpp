/*
 * Resolves user-given paths to canonical ones and accepts only empty folders as mountpoints.
 */
#include "app/user_paths.h"

#include "platform/file.h"
#include "platform/sync_roots.h"

namespace vantorell {

Result<Path> canonicalize(const Path& path) {
  return about(path, platform::sync_roots::canonical_path(path));
}

Result<Path> check_mountpoint(const Path& path) {
  auto folder = TRY(canonicalize(path));
  if (!platform::is_folder(folder)) return fail("{}: not a directory", path);
  // `folder` is the one examined, but messages show `path`, as the user typed it.
  if (!TRY(about(path, platform::list_folder(folder))).empty()) return fail("{}: not empty", path);
  return folder;
}

Result<Path> prepare_folder(const Path& path) {
  // A folder just created goes through the same check as one that was there.
  if (!canonicalize(path)) TRY(about(path, platform::create_private_folders(path)));
  return check_mountpoint(path);
}

}  // namespace vantorell
