#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "base/threading.h"
#include "core/store/entry.h"
#include "core/store/journal.h"

namespace vantorell_desktop_core::feed {

/// How far the service's word on an entry can be trusted.
enum class Standing {
  Current,
  /// An operation on the entry was acknowledged since the reading began, so the word may be older
  /// than the row. The feed will tell of the entry again.
  Outdated,
  /// An operation on the entry is under way, and the word may be our own half-done work.
  InFlight,
};

/// What the replay does at the service while the feed is being read. The replay writes it and the
/// feed asks it, both while they hold the database, so that an answer stays true for the length of
/// a batch. Safe to use from any thread.
class Ledger {
 public:
  /// `op` is about to be sent.
  void begin(const journal::PendingOp& op);
  /// The service has named the entry that the operation creates.
  void identify(const std::string& entry_id);
  void acknowledge();
  void end();

  /// Forgets what is acknowledged by now, which any answer from now on reflects. There is one
  /// reading at a time.
  void begin_reading();

  Standing standing(const std::string& entry_id) const;
  /// Also knows an entry that is being created, by its place.
  Standing standing(const db::EntryRow& remote) const;

  /// Whether a move was under way at any time since the reading began.
  bool saw_move() const { return state_.lock()->saw_move; }

 private:
  struct State {
    std::optional<journal::PendingOp> in_flight;
    std::unordered_set<std::string> acknowledged;
    bool saw_move = false;
  };

  base::Guarded<State> state_;
};

}  // namespace vantorell_desktop_core::feed
