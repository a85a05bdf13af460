#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "base/stoppable_mutex.h"
#include "base/threading.h"
#include "core/sync/replay.h"

namespace vantorell_desktop_core::sync {

/// Takes the journal of a mount to the service, one operation at a time. Safe to use from any
/// thread.
class SyncWorker {
 public:
  explicit SyncWorker(const Services& services);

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
  enum class Verdict {
    Retry,
    Fail,  ///< The operation stays in the journal and is never tried again.
    Dead,  ///< The key is refused.
  };

  /// The next operation, which the feed from then on knows to be in flight.
  Result<std::optional<journal::PendingOp>> take_next();
  Result<void> replay(const journal::PendingOp& op, std::stop_token stop);
  Verdict classify(const ClientError& error, std::stop_token stop);
  /// Tells whether the worker should back off.
  bool record(const journal::PendingOp& op, const ClientError& error, Verdict verdict);

  const Services services_;
  const tree::Layout layout_;
  base::StoppableMutex running_;
  base::Guarded<std::stop_source> pause_;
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
