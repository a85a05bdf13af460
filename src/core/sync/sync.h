#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "core/service/session.h"
#include "core/store/cache.h"
#include "core/store/db.h"
#include "core/store/journal.h"
#include "core/sync/feed.h"
#include "core/sync/upload.h"

namespace vantorell_desktop_core::sync {

/// Takes the journal of a mount to the service, one operation at a time. Safe to use from any
/// thread.
class SyncWorker {
 public:
  /// Replays operations until the worker is paused or dead. `stop` ends it at once, and records
  /// nothing against the operation in flight. A second call waits for the first to return.
  void run(std::stop_token stop);

  /// Has `run` return once the operation in flight is done, even if `resume` follows sooner.
  void pause();

  /// Starts nothing: call `run` again.
  void resume();

  /// Whether the service has refused the device key. That is final.
  bool dead() const { return dead_; }

 private:
  std::atomic<bool> dead_ = false;
};

/// How many operations have failed for good, by cause.
struct Failures {
  std::uint64_t too_large = 0;
  std::uint64_t quota_exceeded = 0;
  bool operator==(const Failures&) const = default;
};

Result<Failures> failures(db::Db& db);

}  // namespace vantorell_desktop_core::sync
