/*
 * Works out the user's folders from environment variables and checks who owns a folder. Only
 * absolute paths are accepted; otherwise the data folders fall back to a place under the home
 * folder, and the temporary one to `/tmp`.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/system_call.h"
#include "platform/linux/xdg.h"
#include "platform/process.h"

namespace platform {
namespace {

using base::Path;

/// A relative path would depend on where the program was started, so it counts as unset.
std::optional<Path> folder_named_by(const char* variable) {
  Path folder = environment_variable(variable).value_or("");
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

// With `XDG_CACHE_HOME` set to `cache` and `HOME` to `/home/u`, the relative value is dropped and
// the result is `/home/u/.cache`.
std::optional<Path> xdg_folder(const char* variable, const Path& fallback) {
  if (auto folder = folder_named_by(variable)) return folder;
  if (const auto home = home_folder()) return *home / fallback;
  return std::nullopt;
}

std::optional<Path> home_folder() { return folder_named_by("HOME"); }

std::optional<Path> local_data_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

std::optional<Path> roaming_data_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

Path temporary_folder() { return folder_named_by("TMPDIR").value_or("/tmp"); }

base::Result<void> check_own_folder(const Path& path) {
  struct stat status{};
  // `lstat` looks at a link itself, so even a link to the user's own folder is refused below.
  TRY(checked(::lstat(path.c_str(), &status)));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
    return base::io_error(base::IoError::Kind::PermissionDenied, "not a folder of this user");
  }
  return {};
}

}  // namespace platform
