#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/failure.h"

// The mount folder of a temporary mount, once nothing is mounted there any more.
namespace vantorell::temp {

/// The files below a folder at one moment.
class Inventory {
 public:
  explicit Inventory(Path folder);

  /// The names of the files that have appeared or changed since.
  std::vector<std::string> written_since() const;

 private:
  struct Stamp {
    std::uintmax_t size;
    std::filesystem::file_time_type modified;

    bool operator==(const Stamp&) const = default;
  };

  Path folder_;
  std::map<Path, Stamp> files_;
};

/// Removes all that is in `folder`, never following a link. Failures are only logged.
void empty_dir(const Path& folder);

}  // namespace vantorell::temp
