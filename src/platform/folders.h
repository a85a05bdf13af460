#pragma once

#include <optional>

#include "base/path.h"
#include "base/result.h"

// Where the user's things are kept. None where the system cannot tell.
namespace platform {

std::optional<base::Path> home_folder();

/// Application data that stays on this machine.
std::optional<base::Path> local_data_folder();

/// Application data that follows the user.
std::optional<base::Path> roaming_data_folder();

/// The folder for temporary files. Other users can write there too.
base::Path temporary_folder();

/// Succeeds if `path` is a folder of this user and not a link to one. Ask before using, moving or
/// removing anything in the temporary folder.
base::Result<void> check_own_folder(const base::Path& path);

}  // namespace platform
