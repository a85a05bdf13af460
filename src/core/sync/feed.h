#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/stoppable_mutex.h"
#include "base/threading.h"
#include "core/service/session.h"
#include "core/store/atomic.h"
#include "core/store/conflict.h"
#include "core/store/db.h"
#include "core/sync/reader.h"

namespace vantorell_desktop_core::feed {

/// Keeps the database of a mount in step with the service. Safe to use from any thread.
class FeedPoller {
 public:
  FeedPoller(std::shared_ptr<session::Session> session, std::shared_ptr<db::Db> db,
             std::shared_ptr<cache::BlobCache> cache);

  /// Runs a cycle now, every minute and when triggered, until `stop`. A failed cycle is left to the
  /// next one.
  void run(std::stop_token stop);

  /// Has `run` start a cycle as soon as it can.
  void trigger();

  /// One cycle. A drive that fails keeps no other from being read; the first error is the result.
  Result<void> sync(std::stop_token stop);

  /// Is stopped once a cycle that begins after this call has read every drive to its end: then
  /// every change that the service had made by the call has been weighed against the local work.
  /// Its callbacks run on the thread of that cycle, and must not wait.
  std::stop_token caught_up();

  /// Has remote changes of the entry weighed against an operation that is not in the journal yet.
  /// If one of them supersedes it, the poller claims `hold`. Call this before changing the row.
  /// Whoever else claims the hold must keep their copy of it until the operation is in the journal
  /// or given up: for so long the poller leaves the entry alone. `made` is when the change was
  /// made, in seconds since 1970.
  void hold(std::string entry_id, conflict::LocalChange change, atomic::Hold hold,
            std::int64_t made);

  /// For the replay: where it notes what it is doing, and how it applies a record of the entry
  /// that it is working on.
  Ledger& ledger() { return ledger_; }
  Result<void> pull(api::FileView file);

 private:
  struct Rooms {
    base::Instant fetched;
    std::vector<std::string> drives;
  };

  Result<void> read_all(std::stop_token stop);
  Result<std::vector<std::string>> rooms(std::stop_token stop);
  Result<void> read(const Feed& feed, std::stop_token stop);
  Result<void> resolve_contents(std::stop_token stop);

  const std::shared_ptr<session::Session> session_;
  const std::shared_ptr<db::Db> db_;
  const std::shared_ptr<cache::BlobCache> cache_;
  const tree::Layout layout_;
  PendingWork work_;
  Ledger ledger_;
  const Mirror mirror_{*session_, layout_, *db_, *cache_, work_, ledger_};
  base::Notify wake_;
  base::StoppableMutex cycle_;
  std::optional<Rooms> rooms_;  ///< Under `cycle_`.
  /// For the callers of `caught_up` who asked since the last cycle began, and for those who asked
  /// before a cycle that failed. One source serves all who asked between two cycles.
  base::Guarded<std::optional<std::stop_source>> asked_;
  std::vector<std::stop_source> reading_;  ///< Under `cycle_`.
};

}  // namespace vantorell_desktop_core::feed
