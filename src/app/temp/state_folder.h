#pragma once

#include <optional>

#include "app/failure.h"
#include "base/clock.h"
#include "platform/file.h"

namespace vantorell::temp {

/// The folder in which this process's temporary mount keeps its database and staged content. While
/// it is locked, other processes take the mount to be alive. It lies where other users can write,
/// so nothing is done to one that is a link or somebody else's.
class StateFolder {
 public:
  static Path path();

  /// Moves aside what an earlier process with the same id has left, and tells the user.
  static Result<void> make_room(const base::Clock& clock);

  /// Creates and locks the folder. It stays locked until this is destroyed.
  static Result<StateFolder> claim();

  /// Unlocks the folder and removes it with its content, trying for two seconds.
  Result<void> remove(base::Clock& clock) &&;

 private:
  explicit StateFolder(platform::File lock) : lock_(std::move(lock)) {}

  std::optional<platform::File> lock_;
};

}  // namespace vantorell::temp
