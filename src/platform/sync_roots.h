#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/result.h"

// The user's registry of sync roots: the folders that may hold placeholders. A registration
// outlives the process that made it. Safe to use from any thread and from several processes.
namespace platform::sync_roots {

enum class HydrationPolicy {
  Full = 2,  ///< The first access downloads the whole file.
};

enum class PopulationPolicy {
  AlwaysFull = 2,  ///< The provider creates every placeholder unasked.
};

// The bits of `SyncRootInfo::in_sync_policy`.
inline constexpr std::uint32_t kFileLastWriteTime = 0x100;
inline constexpr std::uint32_t kDirectoryLastWriteTime = 0x200;
inline constexpr std::uint32_t kPreserveInsyncForSyncEngine = 0x8000'0000;

struct SyncRootInfo {
  std::string id;
  std::string display_name;
  std::string icon;
  std::string version;
  HydrationPolicy hydration_policy = HydrationPolicy::Full;
  PopulationPolicy population_policy = PopulationPolicy::AlwaysFull;
  bool allow_pinning = false;
  std::uint32_t in_sync_policy = 0;
  base::Path path;

  bool operator==(const SyncRootInfo&) const = default;
};

/// Fails, saying why, if a text of `info` is empty, or its folder is missing, cannot hold
/// placeholders, or overlaps another root or the registry itself.
base::Result<void> register_root(const SyncRootInfo& info);

/// Forgets a root that is not connected. Placeholders without data are removed; every other item
/// stays, as a plain file or folder. An unknown id is a `NotFound` error.
base::Result<void> unregister_root(std::string_view id);

/// None if `id` is not registered.
base::Result<std::optional<SyncRootInfo>> find_root(std::string_view id);

base::Result<std::vector<SyncRootInfo>> current_roots();

/// The absolute path, free of links, of an item that exists. Works on a path that the user gave
/// whatever state its root is in: what a crashed provider left in the way is cleared, and a
/// placeholder exists even while no provider is connected.
base::Result<base::Path> canonical_path(const base::Path& path);

}  // namespace platform::sync_roots
