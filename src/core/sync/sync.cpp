/*
 * Empties the journal towards the service in a single loop. Each round takes the next ready
 * operation, enters it in the feed's ledger and replays it. When the replay fails, the error is
 * sorted into a verdict, which tells the journal whether to try the operation again and the loop
 * whether to wait, go on or end. A pause and `stop` both end the loop, but only `stop` is handed
 * to the replay.
 */
#include "core/sync/sync.h"

#include <algorithm>

#include "base/scope_exit.h"
#include "core/sync/requests.h"

namespace vantorell_desktop_core::sync {
namespace {

using journal::PendingOp;

constexpr std::chrono::seconds kShortestBackOff{1};
constexpr std::chrono::seconds kLongestBackOff{300};
constexpr std::chrono::seconds kIdleWait{60};

/// Ends the code with which the service refuses a move between drives.
constexpr std::string_view kCrossRoom = "CROSSROOM";

}  // namespace

SyncWorker::SyncWorker(const Services& services)
    : services_(services), layout_(services.session->creds()) {}

// The pause token is read once, at the start, so a `resume` that puts in a fresh stop source
// cannot revive a run that was already paused.
void SyncWorker::run(std::stop_token stop) {
  // A pause ends the loop and its naps. Only `stop` reaches into a replay.
  const base::EitherStop ending(stop, pause_.lock()->get_token());
  const auto end = ending.token();

  const auto held = running_.lock(end);
  if (!held) return;

  auto& clock = services_.session->clock();
  auto back_off = kShortestBackOff;
  while (!dead_ && !end.stop_requested()) {
    const auto next = take_next();
    if (!next) {
      std::ignore = clock.sleep(kLongestBackOff, end);
    } else if (!*next) {
      services_.journal->notified(base::Deadline(clock, kIdleWait, end).token());
    } else if (const auto replayed = replay(**next, stop)) {
      back_off = kShortestBackOff;
      services_.feed->trigger();
    } else {
      const auto verdict = classify(replayed.error(), stop);
      // A `Fail` that was recorded goes straight on to the next operation, since waiting would not
      // help the others.
      if (stop.stop_requested() || !record(**next, replayed.error(), verdict)) continue;
      std::ignore = clock.sleep(back_off, end);
      // Waits run 1, 2, 4 and so on to 256 seconds, then stay at 300, as 512 is capped. One
      // success starts again at 1.
      back_off = std::min(2 * back_off, kLongestBackOff);
    }
  }
}

void SyncWorker::pause() { pause_.lock()->request_stop(); }

void SyncWorker::resume() {
  const auto pause = pause_.lock();
  if (pause->stop_requested()) *pause = {};
}

Result<std::optional<PendingOp>> SyncWorker::take_next() {
  // Held, so that the feed cannot drop or rename the operation between the two steps.
  const auto connection = services_.db->conn();
  auto op = TRY(services_.journal->next_ready());
  if (op) services_.feed->ledger().begin(*op);
  return op;
}

Result<void> SyncWorker::replay(const PendingOp& op, std::stop_token stop) {
  // The ledger lets go of the operation however the replay ends, before its outcome is recorded.
  const base::ScopeExit landing([this] { services_.feed->ledger().end(); });
  return Replay(services_, layout_, op, stop).run();
}

SyncWorker::Verdict SyncWorker::classify(const ClientError& error, std::stop_token stop) {
  if (tree::is_transient(error)) return Verdict::Retry;
  const auto* forbidden = error.as<ClientError::Forbidden>();
  if (!forbidden || forbidden->code.ends_with(kCrossRoom)) return Verdict::Fail;

  // Is it this operation that the service refuses, or the key?
  const auto probe = services_.session->key_dead(layout_.root, stop);
  // Only a `Forbidden` from the probe condemns the key. A network failure leaves the question
  // open, so the operation is kept for another try.
  if (probe) return Verdict::Fail;
  if (probe.error().is<ClientError::Forbidden>()) return Verdict::Dead;
  return probe.error().is<ClientError::Network>() ? Verdict::Retry : Verdict::Fail;
}

// Asks for a back-off also when the journal could not be written, because the same operation may
// then come up again at once. A dead key fails no operation: it is left for a later try.
bool SyncWorker::record(const PendingOp& op, const ClientError& error, Verdict verdict) {
  if (verdict == Verdict::Dead) dead_ = true;
  const auto recorded = verdict == Verdict::Fail
                            ? services_.journal->fail(op.seq, error.text())
                            : services_.journal->retry_later(op.seq, error.text());
  return verdict == Verdict::Retry || !recorded;
}

// Counts by the error text that `record` stored, so a new wording would no longer match older
// rows. `SUM` over no rows is null, hence the `COALESCE`.
Result<Failures> failures(db::Db& db) {
  constexpr auto kCount =
      "SELECT COALESCE(SUM(last_error = ?1), 0), COALESCE(SUM(last_error = ?2), 0)"
      " FROM pending_ops WHERE failed = 1";
  const ClientError too_large = ClientError::TooLarge{};
  const ClientError quota_exceeded = ClientError::QuotaExceeded{};
  return db.conn()
      ->query(kCount, too_large.text(), quota_exceeded.text())
      .one(sqlite::into<Failures, &Failures::too_large, &Failures::quota_exceeded>);
}

}  // namespace vantorell_desktop_core::sync
