#pragma once

#include "base/path.h"
#include "base/result.h"
#include "core/service/error.h"
#include "platform/cloud_files.h"

// Short names for the two layers that the provider stands between.
namespace vantorell_desktop_fs_cfapi {

namespace cloud = platform::cloud_files;
namespace core = vantorell_desktop_core;

using base::Path;
using base::Result;

/// What the mount's key allows.
enum class Access { ReadOnly, ReadWrite };

}  // namespace vantorell_desktop_fs_cfapi
