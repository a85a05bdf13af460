#include "app/daemon/folders.h"

#include "base/text.h"
#include "core/product_folders.h"
#include "platform/file.h"

namespace vantorell::daemon {

Result<Path> cache_root() {
  if (auto folder = vantorell_desktop_core::local_product_folder()) return *std::move(folder);
  return fail("no cache dir ($XDG_CACHE_HOME / $HOME unset)");
}

Result<void> private_dir(const Path& folder) {
  TRY(platform::create_private_folders(folder));
  return {};
}

Result<Path> private_cache_root() {
  auto root = TRY(cache_root());
  TRY(private_dir(root));
  return root;
}

Result<Path> cache_dir(std::string_view id) {
  if (id.empty() || !base::all_digits(id)) {
    return fail("bad mount id {} in mounts.toml", base::quote(id));
  }
  return TRY(cache_root()) / id;
}

Result<void> check_clear_of_own_folders(const Path& mountpoint) {
  const auto state = TRY(cache_root());
  const auto keys = TRY(vantorell_desktop_core::roaming_product_folder());
  for (const Path& own : {state, keys}) {
    std::error_code unresolved;
    const Path resolved = std::filesystem::weakly_canonical(own, unresolved);
    if (base::paths_overlap(mountpoint, unresolved ? own : resolved)) {
      return fail("mount {}: overlaps {}, where vantorell keeps its own files", mountpoint, own);
    }
  }
  return {};
}

}  // namespace vantorell::daemon
