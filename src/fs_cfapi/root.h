#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "platform/file.h"

// Naming and registering sync roots. A root stays registered while nothing is connected to it.
namespace vantorell_desktop_fs_cfapi::root {

using base::Path;
using base::Result;

/// The id of this user's root for `account`: a mount id, or `temp_account`.
Result<std::string> sync_root_id(std::string_view account);

/// Registers `folder`, which must exist, for the identity `id_tag`. An id that is registered there
/// already stays as it is; one that is registered elsewhere moves.
Result<void> register_root(std::string_view id, const Path& folder, std::string_view id_tag);

/// Placeholders without data go; every other item stays, as a plain file or folder.
Result<void> unregister_root(std::string_view id);

/// The account of the temporary mount of a process.
std::string temp_account(std::uint32_t process_id);

/// The state folder of the temporary mount of a process. It lies where other users can write.
Path temp_dir(std::uint32_t process_id);

/// Opens the lock file in a `temp_dir`, without locking it. A mount lives while that is locked.
Result<platform::File> temp_lock(const Path& folder);

/// Unregisters the roots of temporary mounts whose process is gone, and removes their state unless
/// it holds unsynced changes, which is said on standard error. Their mount folders keep every file
/// that has data.
Result<void> sweep_temp_roots();

/// `error` as a failure of the mount at `path`.
base::IoError at(const Path& path, const base::IoError& error);

/// An error of any layer as one of the provider, with the same text.
base::IoError win(const base::HasText auto& error) {
  return {base::IoError::Kind::Other, std::string(error.text())};
}

}  // namespace vantorell_desktop_fs_cfapi::root
