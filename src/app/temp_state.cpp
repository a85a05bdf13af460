/*
 * Creates, locks, moves aside and removes the folder that holds a temporary mount's state, at a
 * path derived from the process id. Two processes are kept apart by the lock, not by the id alone.
 * `make_room` has to run before `claim`, which would otherwise take over a folder that an earlier
 * process left.
 */
#include "app/temp_state.h"

#include "app/daemon/folders.h"
#include "app/say.h"
#include "fs_cfapi/root.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace vantorell::temp {
namespace {

using namespace std::chrono_literals;
namespace root = vantorell_desktop_fs_cfapi::root;

constexpr int kRemoveRetries = 10;
constexpr auto kRemovePause = 200ms;

bool is_missing(const base::Result<void>& outcome) {
  return !outcome && outcome.error().kind() == base::IoError::Kind::NotFound;
}

Result<platform::File> lock_own(const Path& folder) {
  // Checked before the lock is opened, so that nothing is touched in a folder that is not ours.
  TRY(platform::check_own_folder(folder));
  auto lock = TRY(root::temp_lock(folder));
  TRY(lock.try_lock());
  return lock;
}

}  // namespace

Path StateFolder::path() { return root::temp_dir(platform::process_id()); }

Result<void> StateFolder::make_room(const base::Clock& clock) {
  const auto folder = path();
  // A folder that exists but fails the check gets past this line and is refused by `lock_own`.
  if (is_missing(platform::check_own_folder(folder))) return {};
  // A process in another container can have our id and still be running.
  const auto lock = TRY(about(folder, lock_own(folder)));
  const auto moved = TRY(about(folder, daemon::move_aside(folder, clock)));
  say("An earlier temp mount's data was moved to {}", moved);
  return {};
}

Result<StateFolder> StateFolder::claim() {
  const auto folder = path();
  TRY(platform::create_private_folders(folder));
  return StateFolder(TRY(about(folder, lock_own(folder))));
}

Result<void> StateFolder::remove(base::Clock& clock) && {
  // Our own lock is let go before the first attempt at removal.
  lock_.reset();
  for (int retries = 0;; ++retries) {
    auto removed = platform::remove_tree(path());
    // A folder that is already gone counts as removed, also when an earlier attempt got that far.
    if (removed || is_missing(removed)) return {};
    // Reached after 11 attempts and 10 pauses of 200 ms; the last error is the one returned.
    if (retries == kRemoveRetries) return removed;
    std::ignore = clock.sleep(kRemovePause, {});
  }
}

}  // namespace vantorell::temp
