/*
 * Looks after the state folder that belongs to this process's id. An earlier folder is moved aside
 * under its lock, then a new one is created and locked, and at the end it is unlocked and removed.
 * The lock is taken only after the folder has passed the ownership check.
 */
#include "app/temp/state_folder.h"

#include "app/leftovers.h"
#include "base/say.h"
#include "fs_cfapi/root.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace vantorell::temp {
namespace {

using namespace std::chrono_literals;
namespace root = vantorell_desktop_fs_cfapi::root;
using Kind = base::IoError::Kind;

constexpr int kRemoveRetries = 10;
constexpr auto kRemovePause = 200ms;

Result<platform::File> lock_own(const Path& folder) {
  TRY(platform::check_own_folder(folder));
  auto lock = TRY(root::temp_lock(folder));
  TRY(lock.try_lock());
  return lock;
}

}  // namespace

Path StateFolder::path() { return root::temp_dir(platform::process_id()); }

Result<void> StateFolder::make_room(const base::Clock& clock) {
  const auto folder = path();
  // Only a missing folder ends this early. Any other failure of the check comes up again in
  // `lock_own`, which reports it.
  if (failed_with(platform::check_own_folder(folder), Kind::NotFound)) return {};
  // A process in another container can have our id and still be running.
  const auto lock = TRY(about(folder, lock_own(folder)));
  // `lock` is held until the function returns, and so throughout the move.
  const auto moved = TRY(about(folder, move_aside(folder, clock)));
  base::say("An earlier temp mount's data was moved to {}", moved);
  return {};
}

Result<StateFolder> StateFolder::claim() {
  const auto folder = path();
  TRY(platform::create_private_folders(folder));
  return StateFolder(TRY(about(folder, lock_own(folder))));
}

Result<void> StateFolder::remove(base::Clock& clock) && {
  lock_.reset();
  for (int retries = 0;; ++retries) {
    auto removed = platform::remove_tree(path());
    if (removed || failed_with(removed, Kind::NotFound)) return {};
    // The first try and 10 retries make 11 attempts, with 10 pauses of 200 ms between them: two
    // seconds.
    if (retries == kRemoveRetries) return removed;
    std::ignore = clock.sleep(kRemovePause, {});
  }
}

}  // namespace vantorell::temp
