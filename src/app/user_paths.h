#pragma once

#include "app/failure.h"

// Checks on the paths that a user gives. A failure names the path as it was given.
namespace vantorell {

/// The canonical path of something that exists, even in a mount whose process was killed.
Result<Path> canonicalize(const Path& path);

/// The canonical path of an empty folder.
Result<Path> check_mountpoint(const Path& path);

/// `check_mountpoint`, after creating the folder and its parents if it is missing.
Result<Path> prepare_folder(const Path& path);

}  // namespace vantorell
