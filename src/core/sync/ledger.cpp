/*
 * Keeps the one operation that the replay has under way and the entries acknowledged since the
 * reading began, so that a report can be judged by them. The order is `begin`, `identify` for a
 * new entry, `acknowledge`, `end`; the middle two dereference the operation and so need a `begin`
 * before them.
 */
#include "core/sync/ledger.h"

namespace vantorell_desktop_core::feed {
namespace {

using journal::OpKind;

/// An operation that is ready carries a local id only if it creates the entry.
bool may_have_created(const journal::PendingOp& op, const db::EntryRow& remote) {
  return ids::is_local(op.entry_id) && op.parent_id == remote.parent_id &&
         op.name == remote.remote_name;
}

}  // namespace

void Ledger::begin(const journal::PendingOp& op) {
  const auto state = state_.lock();
  state->in_flight = op;
  if (op.kind == OpKind::Move) state->saw_move = true;
}

void Ledger::identify(const std::string& entry_id) {
  state_.lock()->in_flight->entry_id = entry_id;
}

void Ledger::acknowledge() {
  const auto state = state_.lock();
  // Uses the id that `identify` put in, so a created entry must be identified first.
  state->acknowledged.insert(state->in_flight->entry_id);
}

void Ledger::end() { state_.lock()->in_flight.reset(); }

void Ledger::begin_reading() {
  const auto state = state_.lock();
  state->acknowledged.clear();
  // A move still in flight counts for the new reading too, though it began earlier.
  state->saw_move = state->in_flight && state->in_flight->kind == OpKind::Move;
}

Standing Ledger::standing(const std::string& entry_id) const {
  const auto state = state_.lock();
  if (state->acknowledged.contains(entry_id)) return Standing::Outdated;
  if (state->in_flight && state->in_flight->entry_id == entry_id) return Standing::InFlight;
  return Standing::Current;
}

Standing Ledger::standing(const db::EntryRow& remote) const {
  // Asked first, because `identify` may come between the two questions.
  if (const auto state = state_.lock();
      state->in_flight && may_have_created(*state->in_flight, remote)) {
    return Standing::InFlight;
  }
  // The lock above ended with the `if`, as this overload takes it again.
  return standing(remote.entry_id);
}

}  // namespace vantorell_desktop_core::feed
