#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "platform/file.h"

namespace vantorell_desktop_core::seal {

/// Masks file content under a key that exists only in memory. Safe to use from any thread.
class Seal {
 public:
  using Key = std::array<std::uint8_t, 32>;

  static base::Result<Seal> random();

  explicit Seal(const Key& key) : key_(key) {}

  /// Masks or unmasks `bytes`, which lie at `offset` in the file `path`. Fails, changing nothing,
  /// if they reach beyond 256 GiB.
  base::Result<void> apply(const base::Path& path, std::uint64_t offset,
                           std::span<char> bytes) const;

  /// Writes what unmasks to zeros from `start` up to `end`.
  base::Result<void> zero_fill(const platform::File& file, const base::Path& path,
                               std::uint64_t start, std::uint64_t end) const;

  /// Never shows the key.
  static std::string_view text() { return "Seal(<redacted>)"; }

 private:
  Key key_;
};

}  // namespace vantorell_desktop_core::seal
