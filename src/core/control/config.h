#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/error.h"

namespace vantorell_desktop_core::config {

/// One persistent mount, as it stands in the file. Its values are checked when it is started.
struct MountEntry {
  std::string id;       ///< Decimal digits. Names the mount's state folder.
  std::string account;  ///< The identity whose stored key the mount uses.
  Path mountpoint;
  std::string mode;  ///< "off", "on-demand" or "pinned".
  bool paused = false;
  std::vector<std::string> ignore;                ///< Set by hand only.
  std::optional<std::uint64_t> max_file_size_mb;  ///< Set by hand only.

  bool operator==(const MountEntry&) const = default;
};

/// The content of mounts.toml. Only the daemon writes it; a reader sees it whole, old or new.
struct Config {
  std::optional<std::uint64_t> cache_max_mb;  ///< For each mount that is not pinned. Set by hand.
  std::vector<MountEntry> mounts;             ///< In the order in which they were added.

  static base::Result<Path> path();

  /// Empty if there is no file.
  static Result<Config> load();
  static Result<Config> parse(std::string_view text);

  /// Replaces the file, dropping its comments and unknown keys. Survives a power cut.
  Result<void> save() const;

  /// The smallest positive number that no mount has as its id and that is not `taken`.
  std::string next_id(const std::function<bool(const std::string&)>& taken) const;

  bool operator==(const Config&) const = default;
};

}  // namespace vantorell_desktop_core::config
