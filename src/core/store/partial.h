#pragma once

#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "platform/file.h"

namespace vantorell_desktop_core {

/// Ends the name of a copy that is still being made.
inline constexpr std::string_view kPartialSuffix = ".part";

/// Creates the folder, or deletes the unfinished copies that an earlier process left in it.
inline base::Result<void> prepare_folder_of_copies(const base::Path& folder) {
  TRY(platform::create_private_folders(folder));
  for (const auto& entry : TRY(platform::list_folder(folder))) {
    if (entry.string().ends_with(kPartialSuffix)) std::ignore = platform::remove_file(entry);
  }
  return {};
}

}  // namespace vantorell_desktop_core
