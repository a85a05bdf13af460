#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/threading.h"

namespace vantorell_desktop_core::ignore {

/// Why a file stays local.
enum class Kept : std::uint8_t { Ignored, TooLarge };

/// As the log shows it: "TooLarge".
std::string_view name_of(Kept reason);

struct KeptCounts {
  std::uint64_t ignored = 0;
  std::uint64_t too_large = 0;
  bool operator==(const KeptCounts&) const = default;
};

/// Whether `pattern` matches all of `name`. "*" stands for any characters and "?" for one.
bool glob(std::string_view pattern, std::string_view name);

/// Which files of a mount are never sent to the service. Safe to use from any thread.
class Policy {
 public:
  /// `patterns` add to the built-in ones, which cover the scratch files of common programs.
  explicit Policy(const std::vector<std::string>& patterns = {},
                  std::optional<std::uint64_t> max_file_size_mb = {});

  /// `name` is one path component.
  bool ignored(std::string_view name) const;

  /// In bytes. A larger file stays local.
  std::uint64_t max_file_size() const { return max_file_size_; }

  /// Notes why the file that the caller knows by `key` stays local, or that it no longer does.
  void mark(std::uint64_t key, std::optional<Kept> reason);
  KeptCounts kept() const;

 private:
  std::vector<std::string> patterns_;
  std::uint64_t max_file_size_;
  base::Guarded<std::unordered_map<std::uint64_t, Kept>> marks_;
};

}  // namespace vantorell_desktop_core::ignore
