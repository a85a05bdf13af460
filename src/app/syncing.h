#pragma once

#include <memory>
#include <stop_token>
#include <thread>

#include "base/threading.h"
#include "core/sync/feed.h"
#include "core/sync/sync.h"

namespace vantorell {

/// The two tasks that keep a mount in step with the service: one polls the change feed, the other
/// replays the journal. They start out halted. For one thread at a time.
class Syncing {
 public:
  using FeedPoller = vantorell_desktop_core::feed::FeedPoller;
  using SyncWorker = vantorell_desktop_core::sync::SyncWorker;

  Syncing(std::shared_ptr<FeedPoller> feed, std::shared_ptr<SyncWorker> worker);
  ~Syncing() { abort(); }

  /// Starts both tasks, unless they are running.
  void resume();

  /// Ends the polling and lets the replay in flight be the last, without waiting for it.
  void halt();

  /// Halts for good and waits for the replay in flight.
  void stop();

  /// Halts for good and cuts the replay in flight short. Its operation stays in the journal.
  void abort();

 private:
  const std::shared_ptr<FeedPoller> feed_;
  const std::shared_ptr<SyncWorker> worker_;
  base::Notify resumed_;
  std::stop_source aborted_;
  std::jthread feed_task_;
  std::jthread worker_task_;
};

}  // namespace vantorell
