/*
 * Parks each delete or rename for a while before it reaches the journal. `waiting_` owns the
 * operations by serial number, and three indexes find them by place, due time and inode; `hold`
 * fills all four and `erase` empties them together. An operation leaves when it is fired, or when
 * `adopt` or `take_trash` takes it out. The feed poller competes for it through `fired`, so each
 * way out claims that flag to learn whether the operation still counts.
 */
#include "fs_cfapi/ns/holds.h"

#include <ranges>

#include "core/service/session.h"
#include "core/store/held.h"
#include "fs_cfapi/ns/log.h"

namespace vantorell_desktop_fs_cfapi::ns {

using core::conflict::LocalChange;
using core::journal::OpKind;
using core::journal::PendingOp;

void Holds::resume() {
  auto kept = core::held::kept(*on_demand_.db);
  if (!kept) return kLog.warn("held operations of the last connection: {}", kept.error());
  if (kept->empty()) return;

  // The service may have changed the entries since, and has yet to tell.
  for (auto& [op, key_parent, key_name, content_tag, before] : *kept) {
    hold({.key = {std::move(key_parent), std::move(key_name)},
          .entry = std::move(before),
          .content_tag = std::move(content_tag),
          .op = std::move(op)},
         Weighing::AwaitsTheFeed);
  }
  // A `stop_callback` whose token was triggered earlier runs at once, within this line, so a feed
  // that has caught up by now still leads to `weighed`.
  weighing_.emplace(on_demand_.feed->caught_up(), [this] { weighed(); });
}

void Holds::weighed() {
  // The flag goes first, so that the work which the alarm starts finds these operations free to
  // fire.
  weighed_ = true;
  alarm_.set(alarm_.now());
}

void Holds::hold(Held held) { hold(std::move(held), Weighing::Done); }

void Holds::hold(Held held, Weighing weighing) {
  // The feed weighs it by when it was made, which is now unless nothing was mounted then.
  if (held.op.created_at == 0) held.op.created_at = core::session::now(on_demand_.db->clock());
  // A rename followed by a `Trash` becomes one `Trash` under the rename's serial and due time. A
  // rename followed by another rename sends the first to the journal. If the poller has claimed
  // the first, `rearm` returns false and `fire` only drops its record.
  if (const auto earlier = by_ino_.find(held.entry.ino); earlier != by_ino_.end()) {
    const auto serial = earlier->second;
    if (held.op.kind == OpKind::Trash && rearm(waiting_.at(serial).held, held.op)) return;
    fire(serial);
  }
  // This has to come after `fire`, which can drop the store's record by inode: written earlier,
  // the new record would go with the old one.
  keep(held);
  tell_feed(held);

  const auto serial = next_serial_++;
  const auto due = alarm_.now() + kHoldPeriod;
  by_key_.emplace(held.key, serial);
  by_due_.emplace(due, serial);
  by_ino_.emplace(held.entry.ino, serial);
  waiting_.emplace(serial, Waiting{std::move(held), due, weighing});
  ++count_;
  alarm_.set(due);
}

/// The feed poller can claim the old flag at any moment, so the `Trash` gets a new one.
bool Holds::rearm(Held& earlier, PendingOp trash) {
  if (!earlier.fired.claim()) return false;
  // While we keep the old flag, the poller waits for our operation. Keep it until it has the new.
  const auto old_flag = std::exchange(earlier.fired, {});
  earlier.op = std::move(trash);
  keep(earlier);
  tell_feed(earlier);
  return true;
}

void Holds::tell_feed(const Held& held) {
  const auto change =
      held.op.kind == OpKind::Trash ? LocalChange::Trash : LocalChange::RenameOrMove;
  on_demand_.feed->hold(held.op.entry_id, change, held.fired, held.op.created_at);
}

std::optional<Holds::Adoption> Holds::adopt(const paths::Key& key) {
  const auto found = find(key);
  if (!found) return std::nullopt;
  // Copied, because `erase` destroys the waiting one. The copy shares its flag with the poller, so
  // claiming it afterwards still decides who was first.
  Adoption adoption{waiting_.at(*found).held};
  erase(*found);
  adoption.overruled = !adoption.held.fired.claim();
  if (adoption.overruled) drop(adoption.held);
  return adoption;
}

const core::db::EntryRow* Holds::left(const paths::Key& key) const {
  const auto found = find(key);
  return found ? &waiting_.at(*found).held.entry : nullptr;
}

void Holds::postpone(const paths::Key& key, const Path& saver) {
  if (const auto found = find(key)) waiting_.at(*found).saver = saver;
}

/// It may be long overdue.
void Holds::go_on(const Path& saver) {
  for (auto& waiting : waiting_ | std::views::values) {
    if (waiting.saver != saver) continue;
    waiting.saver.reset();
    alarm_.set(waiting.due);
  }
}

/// The oldest operation that left `key`, of a file: nothing can save a folder.
std::optional<Holds::Serial> Holds::find(const paths::Key& key) const {
  for (auto& parent : ids_of(key.parent)) {
    const paths::Key known_as{std::move(parent), key.folded_name};
    // The serial sorts second and starts at 0, so this finds the oldest operation for the place
    // under this parent id, and the loop climbs past folders to newer ones.
    for (auto found = by_key_.lower_bound({known_as, 0});
         found != by_key_.end() && found->first == known_as; ++found) {
      if (waiting_.at(found->second).held.entry.kind.is_file()) return found->second;
    }
  }
  return std::nullopt;
}

std::optional<Held> Holds::take_trash(const core::db::EntryRow& entry) {
  const auto found = by_ino_.find(entry.ino);
  if (found == by_ino_.end() || waiting_.at(found->second).held.op.kind != OpKind::Trash) {
    return std::nullopt;
  }
  auto held = claim(found->second);
  if (held) drop(*held);
  return held;
}

void Holds::edited(const core::db::EntryRow& entry, std::string content_tag) {
  const auto found = by_ino_.find(entry.ino);
  if (found == by_ino_.end()) return;
  auto& held = waiting_.at(found->second).held;
  held.content_tag = std::move(content_tag);
  keep(held);
}

// None also when all that waits is postponed or awaits the feed; `go_on` and `weighed` set the
// alarm for those.
std::optional<base::Instant> Holds::next_due() const {
  const auto next = next_to_fire();
  if (next == waiting_.end()) return std::nullopt;
  return next->second.due;
}

void Holds::fire_next() {
  if (const auto next = next_to_fire(); next != waiting_.end()) fire(next->first);
}

void Holds::fire_next(const Written& written) {
  const auto next = next_to_fire();
  if (next == waiting_.end()) return;
  const auto serial = next->first;
  auto& waiting = waiting_.at(serial);
  // With `due` at 5 s and a file being written until 7 s, the operation moves to 7 s; with 5 s or
  // less, it fires. `by_due_` sorts by the time, so the pair must leave under the old one before
  // `due` changes.
  if (const auto until = written(waiting.held.key); until && *until > waiting.due) {
    by_due_.erase({waiting.due, serial});
    waiting.due = *until;
    by_due_.emplace(waiting.due, serial);
    return alarm_.set(waiting.due);
  }
  fire(serial);
}

void Holds::fire_for(const core::db::EntryRow& entry) {
  if (const auto found = by_ino_.find(entry.ino); found != by_ino_.end()) fire(found->second);
}

Holds::Queue::const_iterator Holds::next_to_fire() const {
  // Goes from the earliest due time on, so an operation that may not fire yet does not block those
  // behind it.
  for (const auto& [due, serial] : by_due_) {
    const auto waiting = waiting_.find(serial);
    if (waiting->second.saver) continue;
    if (weighed_ || waiting->second.weighing == Weighing::Done) return waiting;
  }
  return waiting_.end();
}

void Holds::fire_inside(const std::string& node) {
  // The serials are gathered first, since `fire` erases from `by_key_` and would invalidate the
  // iterator of a running scan.
  std::set<Serial> inside;
  for (const auto& parent : ids_of(node)) {
    for (auto held = by_key_.lower_bound({{parent, ""}, 0});
         held != by_key_.end() && held->first.parent == parent; ++held) {
      inside.insert(held->second);
    }
  }
  for (const auto serial : inside) fire(serial);
}

void Holds::journal(const PendingOp& op) { journal(op, std::nullopt); }

void Holds::journal(const Held& held) { journal(held.op, held.entry.ino); }

void Holds::journal(const PendingOp& op, std::optional<std::uint64_t> held_ino) {
  auto& db = *on_demand_.db;
  const auto journalled = db.batch([&]() -> core::Result<void> {
    TRY(on_demand_.journal->enqueue(op));
    // Shares the batch with the enqueue, so that the operation passes from the held records to the
    // journal in one step.
    if (held_ino) TRY(core::held::drop(db, *held_ino));
    return {};
  });
  if (!journalled) {
    kLog.warn("journaling {} of {}: {}", name_of(op.kind), op.local_path_hint, journalled.error());
  }
  on_demand_.feed->trigger();
}

/// The operation is counted as held until the journal has it.
void Holds::fire(Serial serial) {
  const auto& held = waiting_.at(serial).held;
  if (held.fired.claim()) {
    journal(held);
  } else {
    drop(held);
  }
  // Comes last, since `held` refers into `waiting_` and dies here.
  erase(serial);
}

std::optional<Held> Holds::claim(Serial serial) {
  auto held = waiting_.at(serial).held;
  erase(serial);
  if (!held.fired.claim()) return std::nullopt;
  return held;
}

void Holds::erase(Serial serial) {
  // The extracted node outlives its place in the map, as its key, due time and inode are needed to
  // find the index entries. `due` must equal the one in `by_due_`.
  const auto gone = waiting_.extract(serial);
  by_key_.erase({gone.mapped().held.key, serial});
  by_due_.erase({gone.mapped().due, serial});
  by_ino_.erase(gone.mapped().held.entry.ino);
  --count_;
}

void Holds::keep(const Held& held) {
  const core::held::HeldOp kept{.op = held.op,
                                .key_parent = held.key.parent,
                                .key_name = held.key.folded_name,
                                .content_tag = held.content_tag,
                                .before = held.entry};
  if (const auto written = core::held::keep(*on_demand_.db, kept); !written) {
    kLog.warn("keeping {} of {}: {}", name_of(held.op.kind), held.op.local_path_hint,
              written.error());
  }
}

void Holds::drop(const Held& held) {
  if (const auto dropped = core::held::drop(*on_demand_.db, held.entry.ino); !dropped) {
    kLog.warn("dropping {} of {}: {}", name_of(held.op.kind), held.op.local_path_hint,
              dropped.error());
  }
}

/// A key may be older than the service's id for its folder.
std::vector<std::string> Holds::ids_of(const std::string& node) const {
  // With nothing held there is nothing to match, which spares the store a lookup. A failed lookup
  // below counts as no alias.
  if (waiting_.empty()) return {};
  if (auto alias = on_demand_.db->local_alias(node).value_or(std::nullopt)) {
    return {*std::move(alias), node};
  }
  return {node};
}

}  // namespace vantorell_desktop_fs_cfapi::ns
