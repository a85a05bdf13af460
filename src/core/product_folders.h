#pragma once

#include <optional>

#include "base/path.h"
#include "base/product.h"
#include "base/result.h"
#include "platform/folders.h"

// Our folders among the user's application data. They need not exist yet.
namespace vantorell_desktop_core {

/// Holds the configuration, and the device keys that no keyring would take.
inline base::Result<base::Path> roaming_product_folder() {
  if (const auto folder = platform::roaming_data_folder()) return *folder / base::kProductName;
  return base::io_error(base::IoError::Kind::Other,
                        "no config dir ($XDG_CONFIG_HOME / $HOME unset)");
}

/// Holds the state of the mounts and of the daemon.
inline std::optional<base::Path> local_product_folder() {
  if (const auto folder = platform::local_data_folder()) return *folder / base::kProductName;
  return std::nullopt;
}

}  // namespace vantorell_desktop_core
