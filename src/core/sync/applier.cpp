/*
 * Brings what the service reports about entries into the local database, weighing it against
 * pending local changes. apply takes rows in batches: admit_new or admit_known lets a row in or
 * refuses it, and an admitted row is written under its old name or given one by write_named. gone
 * handles removals, and pull a single file. News that may not be acted on yet is noted in
 * postponed_, and entries that had to take another name wait in numbered_ for reclaim_names.
 */
#include "core/sync/applier.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/store/journal.h"
#include "core/store/names.h"
#include "core/sync/requests.h"
#include "core/sync/weighing.h"

namespace vantorell_desktop_core::feed {
namespace {

using db::EntryRow;

/// Enough to make commits cheap, and few enough to keep nobody waiting for the database.
constexpr std::size_t kBatchSize = 500;

/// Runs `work` on one slice of `items` after the other, each in a transaction of its own.
template <class T>
Result<void> in_batches(db::Db& db, std::span<const T> items, auto work) {
  // 1200 items make slices of 500, 500 and 200. A failure stops the loop, and slices already done
  // stay committed.
  while (!items.empty()) {
    const auto slice = items.first(std::min(items.size(), kBatchSize));
    TRY(db.batch([&] { return work(slice); }));
    items = items.subspan(slice.size());
  }
  return {};
}

/// The service has no say over the ids that the mount makes up, and a record without an id names
/// no entry.
bool is_reserved(std::string_view id) {
  return id.empty() || id == ids::kRoot || ids::is_room(id) || ids::is_local(id);
}

bool keeps_its_name(const EntryRow& row, const EntryRow& stored) {
  return !row.live() || (stored.live() && tree::same_place(row, stored));
}

}  // namespace

Result<void> take_final_id(db::Db& db, cache::BlobCache& cache, std::string_view provisional,
                           std::string_view final_id) {
  TRY(journal::take_final_id(*db.conn(), provisional, final_id));
  // The cache follows only once the journal's change is committed. The ids are copied, since the
  // views may be gone by then, and cache has to outlive the commit.
  db.after_commit(
      [&cache, provisional = std::string(provisional), final_id = std::string(final_id)] {
        std::ignore = cache.take_final_id(provisional, final_id);
      });
  return {};
}

Applier::Applier(const Mirror& mirror, Source source) : mirror_(mirror), source_(source) {
  if (source == Source::Poller) mirror_.ledger.begin_reading();
}

Standing Applier::standing(const auto& entry) const {
  return source_ == Source::Replay ? Standing::Current : mirror_.ledger.standing(entry);
}

// A refusal keeps the oldest stamp: after 40 and 25 it is 25. InFlight also sets unrepeated, which
// later refusals of another kind do not clear.
bool Applier::may_act(Standing standing, std::int64_t stamp) {
  if (standing == Standing::Current) return true;
  postponed_.oldest_stamp = std::min(postponed_.oldest_stamp, stamp);
  if (standing == Standing::InFlight) postponed_.unrepeated = true;
  return false;
}

void Applier::postpone(std::int64_t stamp) {
  postponed_ = {.oldest_stamp = std::min(postponed_.oldest_stamp, stamp), .unrepeated = true};
}

Result<void> Applier::apply(const RemoteRows& rows) {
  // Numbers come last, so that none takes a name that a row of a later batch wants.
  const auto contested = TRY(apply_in_batches(rows.in_order(), Naming::WantedOnly));
  // Contested rows are unpacked and admitted afresh. Numbered leaves no row over, so the result is
  // dropped.
  TRY(apply_in_batches(contested, Naming::Numbered));
  return {};
}

Result<Applier::Rows> Applier::apply_in_batches(const Rows& rows, Naming naming) {
  Rows left;
  TRY(in_batches(mirror_.db, std::span(rows),
                 [&](auto batch) { return apply_batch(batch, naming, left); }));
  return left;
}

Result<void> Applier::apply_batch(std::span<const PackedRow* const> rows, Naming naming,
                                  Rows& left) {
  // Siblings are named together after the loop, when the rows of this batch that keep their name
  // are already written.
  std::map<std::pair<std::string, Drive>, std::vector<Arrival>> by_folder;
  for (const auto* packed : rows) {
    auto remote = packed->unpack();
    auto& row = remote.row;
    const auto stored = TRY(mirror_.db.get(row.entry_id));
    if (!TRY(stored ? admit_known(remote, *stored) : admit_new(row))) continue;

    if (stored && keeps_its_name(row, *stored)) {
      row.local_name = stored->local_name;
      TRY(mirror_.db.upsert(row));
    } else {
      // The key is copied before remote is moved, since row refers into it.
      auto& siblings = by_folder[{row.parent_id, row.drive}];
      siblings.push_back({packed, std::move(remote)});
    }
  }
  for (auto& [folder, siblings] : by_folder) TRY(write_named(siblings, naming, left));
  return {};
}

// siblings must not be empty and must share one folder and drive, as the first stands for all.
// Suppose two want "a.txt" and the second is assigned another name: under WantedOnly it goes to
// left unwritten, under Numbered it is written and noted with both names.
Result<void> Applier::write_named(std::span<Arrival> siblings, Naming naming, Rows& left) {
  std::vector<names::NamingItem> items;
  for (const auto& [packed, remote] : siblings) {
    items.push_back({remote.row.entry_id, remote.wanted, remote.created});
  }
  const auto& first = siblings.front().remote.row;
  const auto assigned = TRY(names::assign_sticky(mirror_.db, first.parent_id, first.drive, items));

  for (std::size_t i = 0; i < siblings.size(); ++i) {
    auto& [created, wanted, row] = siblings[i].remote;
    row.local_name = assigned[i].name;
    if (row.local_name != wanted) {
      if (naming == Naming::WantedOnly) {
        left.push_back(siblings[i].packed);
        continue;
      }
      numbered_.push_back({row.entry_id, row.local_name, wanted});
    }
    TRY(mirror_.db.upsert(row));
  }
  return {};
}

Result<bool> Applier::admit_new(const EntryRow& row) {
  if (is_reserved(row.entry_id)) return false;
  // An entry that local work may have made counts as InFlight whatever the ledger says, so it is
  // postponed. Way is made only for rows that are admitted.
  const auto trust = TRY(mirror_.work.may_have_made(row)) ? Standing::InFlight : standing(row);
  if (!may_act(trust, row.updated_at)) return false;
  TRY(mirror_.work.make_way_for(row));
  return true;
}

Result<bool> Applier::admit_known(tree::RemoteRow& remote, EntryRow stored) {
  auto& row = remote.row;
  if (is_reserved(row.entry_id) || !is_news(row, stored)) return false;
  auto pending = TRY(mirror_.work.pending(row.entry_id));
  // Both known ids are brought up to date first. Otherwise content that merely got its final id
  // would look changed, and the file would lose its hydrated mark below.
  TRY(take_final_id(row, stored.content_id));
  TRY(take_final_id(row, pending.base_content_id));
  const auto trust = pending.in_transit ? Standing::InFlight : standing(row.entry_id);

  // Without a remote change, the row applies only if no local change is pending; otherwise rule
  // decides.
  Ruling ruling{.apply_remote = pending.changes.empty()};
  if (const auto change = remote_change(row, stored, pending)) {
    ruling = rule(pending.changes, *change);
  }
  if (!ruling.apply_remote) {
    // A row that is ruled out is not postponed; if it is Current, its stamp is still recorded.
    if (trust == Standing::Current) TRY(raise_stamp(row));
    return false;
  }
  if (!may_act(trust, row.updated_at)) return false;

  for (const auto change : ruling.dropped) {
    TRY(mirror_.work.drop_local(row.entry_id, change));
    // Erased here too, so keep_local_state gets only the changes that survived.
    std::erase(pending.changes, change);
  }
  keep_local_state(remote, stored, pending);
  row.hydrated = stored.hydrated && row.content_id == stored.content_id;
  return true;
}

// The same content as before, which the service has finished storing: the files that hold it keep
// their data, and the cache its copy.
Result<void> Applier::take_final_id(const EntryRow& row, std::optional<std::string>& known) {
  if (!row.content_id || !known) return {};
  const auto connection = mirror_.db.conn();
  const auto shown = TRY(journal::resolve_in(*connection, *known));
  // Only a provisional id whose final form is the row's id is replaced; anything else is left as
  // it is.
  if (!ids::is_provisional(shown) || ids::final_form(shown) != *row.content_id) return {};
  TRY(feed::take_final_id(mirror_.db, mirror_.cache, shown, *row.content_id));
  known = row.content_id;
  return {};
}

Result<void> Applier::raise_stamp(const EntryRow& row) {
  // MAX keeps the stamp from going back: 50 stays 50 when 40 arrives.
  constexpr auto kRaise = "UPDATE entries SET updated_at = MAX(updated_at, ?2) WHERE entry_id = ?1";
  if (row.updated_at == tree::kNoStamp) return {};
  return mirror_.db.conn()->execute(kRaise, row.entry_id, row.updated_at);
}

Result<void> Applier::gone(std::span<const std::string> entry_ids, std::int64_t stamp,
                           std::stop_token stop) {
  std::vector<std::string> needed;
  TRY(in_batches(mirror_.db, entry_ids, [&](auto batch) -> Result<void> {
    for (const auto& id : batch) {
      if (TRY(remove(id, stamp))) needed.push_back(id);
    }
    return {};
  }));
  // Restoring asks the service, so it waits until the batches' transactions are over.
  for (const auto& folder : needed) TRY(restore_folder(folder, stamp, stop));
  return {};
}

Result<bool> Applier::remove(const std::string& entry_id, std::int64_t stamp) {
  if (is_reserved(entry_id)) return false;
  auto pending = TRY(mirror_.work.pending(entry_id));
  if (!may_act(pending.in_transit ? Standing::InFlight : standing(entry_id), stamp)) return false;
  // Something moved into the folder counts as a local change, so rule can weigh it against the
  // removal.
  if (TRY(mirror_.work.moved_into(entry_id))) {
    pending.changes.push_back(conflict::LocalChange::IntoFolder);
  }

  const auto ruling = rule(pending.changes, conflict::RemoteChange::Gone);
  for (const auto change : ruling.dropped) TRY(mirror_.work.drop_local(entry_id, change));
  if (ruling.apply_remote && !ruling.restore_remote && !ruling.restore_folder) {
    TRY(mirror_.db.mark_removed(entry_id));
  }
  return ruling.restore_folder;
}

Result<void> Applier::restore_folder(const std::string& entry_id, std::int64_t stamp,
                                     std::stop_token stop) {
  const auto row = TRY(mirror_.db.get(entry_id));
  if (!row) return {};
  const auto parent = mirror_.layout.parent_of(row->parent_id);
  auto restored = tree::restore_entry(mirror_.session, entry_id, parent, stop);
  // These errors end the whole run of gone; those below let the next folder have its turn.
  if (restored || stop.stop_requested() || restored.error().is<ClientError::Network>()) {
    return restored;
  }
  // A refusal is final, but a busy service is asked again.
  if (tree::is_transient(restored.error())) postpone(stamp);
  return {};
}

Result<void> Applier::pull(api::FileView file) {
  if (tree::in_trash(file)) {
    if (is_reserved(file.id)) return {};
    return mirror_.db.batch([&]() -> Result<void> {
      if (may_act(standing(file.id), tree::kNoStamp)) TRY(mirror_.db.mark_removed(file.id));
      return {};
    });
  }
  auto node = mirror_.layout.node_of(file);
  RemoteRows rows;
  rows.put(tree::entry_row(std::move(file), std::move(node), tree::kNoStamp));
  return apply(rows);
}

Result<void> Applier::reclaim_names() {
  // Emptied up front, so each noted entry gets one try at its wanted name.
  const auto numbered = std::exchange(numbered_, {});
  return in_batches(mirror_.db, std::span(numbered), [&](auto batch) -> Result<void> {
    for (const auto& entry : batch) TRY(reclaim(entry));
    return {};
  });
}

// Leaves the entry alone if it is gone, was renamed since, or its wanted name is still taken.
Result<void> Applier::reclaim(const Numbered& numbered) {
  auto row = TRY(mirror_.db.get(numbered.entry_id));
  if (!row || !row->live() || row->local_name != numbered.given) return {};
  if (TRY(names::find_child(mirror_.db, row->parent_id, row->drive, numbered.wanted))) return {};
  row->local_name = numbered.wanted;
  TRY(mirror_.db.upsert(*row));
  return {};
}

}  // namespace vantorell_desktop_core::feed
