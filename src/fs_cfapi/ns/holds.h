#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/store/atomic.h"
#include "core/sync/frontend.h"
#include "fs_cfapi/alarm.h"
#include "fs_cfapi/paths.h"
#include "fs_cfapi/vocabulary.h"

// Deletes and renames of placeholders, on their way to the journal.
namespace vantorell_desktop_fs_cfapi::ns {

/// How long a program has to begin a new file in the place of one that it deleted or renamed. A
/// file that is still being written there when the time is up has until it has been quiet.
inline constexpr std::chrono::seconds kHoldPeriod{5};

/// A file's `Trash`, `Rename` or `Move`, and all that is needed to take it back.
struct Held {
  paths::Key key;            ///< Where the placeholder stood.
  core::db::EntryRow entry;  ///< As it was before.
  std::string content_tag;   ///< The placeholder's: what a file in its place was made from.
  core::journal::PendingOp op;
  /// Shared with the feed poller, which claims it if a remote change makes the operation void.
  core::atomic::Hold fired;
};

/// Holds operations back, so that a program which saves by replacing a file keeps its entry. An
/// entry has at most one. The store keeps each until the journal has it or another in its stead, so
/// that what a program was told it had done survives a crash. The caller holds the namespace lock,
/// except for `count`.
class Holds {
 public:
  Holds(core::frontend::OnDemand on_demand, Alarm& alarm)
      : on_demand_(std::move(on_demand)), alarm_(alarm) {}

  /// Holds again what the store kept when the last connection ended without journalling it, each
  /// for a whole period from now, and beyond until the feed has caught up: only then have the
  /// service's changes since then been weighed against it. Call it before the feed is first read.
  void resume();

  /// Journals what is held for the entry, holds `held` instead, and sets the alarm for its end. A
  /// `Trash` takes over the place and the time of a rename that is still held. Call it in the batch
  /// that changes the entry's row.
  void hold(Held held);

  /// The oldest operation that left a place, taken out.
  struct Adoption {
    Held held;
    /// The feed poller was first, and has given the entry back as the service has it. What the file
    /// in that place was made from is all that counts of the operation then.
    bool overruled = false;
  };
  /// Takes out the oldest operation that left `key`. The caller keeps one that was not overruled
  /// until that operation, or another in its stead, is in the journal: until then the store keeps
  /// it too, and the caller drops it there in the batch that records the other.
  std::optional<Adoption> adopt(const paths::Key& key);
  /// The entry whose operation left `key`, if one is held.
  const core::db::EntryRow* left(const paths::Key& key) const;
  /// Likewise, for the `Trash` of an entry.
  std::optional<Held> take_trash(const core::db::EntryRow& entry);
  /// Keeps the operation that left `key` from firing while the file at `saver` waits before it can
  /// adopt it, until `go_on` for that path.
  void postpone(const paths::Key& key, const Path& saver);
  /// Lets what waited for the file at `saver` fire when it is due.
  void go_on(const Path& saver);

  /// The renamed file has given its entry new content, which one in its old place will succeed.
  void edited(const core::db::EntryRow& entry, std::string content_tag);

  /// Until when a file that is being written in a place stays unclassified; none if none is.
  using Written = std::function<std::optional<base::Instant>(const paths::Key& place)>;

  /// When the next operation that may be fired is due.
  std::optional<base::Instant> next_due() const;
  void fire_next();
  /// The same, unless a file is being written where the operation left: it is put off until that
  /// file's classification, which may adopt it.
  void fire_next(const Written& written);
  /// Fires what is held for the entry, if anything.
  void fire_for(const core::db::EntryRow& entry);
  /// Fires the operations of the files that left the folder, those that await the feed too.
  void fire_inside(const std::string& node);

  /// Journals an operation now. A failure is logged.
  void journal(const core::journal::PendingOp& op);
  /// Journals a held operation in place of what the store kept of it.
  void journal(const Held& held);

  std::size_t count() const { return count_; }

 private:
  using Serial = std::uint64_t;

  /// Whether the feed has yet to weigh the service's changes against an operation.
  enum class Weighing { Done, AwaitsTheFeed };

  struct Waiting {
    Held held;
    base::Instant due;
    Weighing weighing;
    std::optional<Path> saver;  ///< The file that is to adopt it, while that waits.
  };

  using Queue = std::map<Serial, Waiting>;

  void hold(Held held, Weighing weighing);
  /// The feed has caught up since `resume`. Called on the feed's thread.
  void weighed();
  Queue::const_iterator next_to_fire() const;
  std::optional<Serial> find(const paths::Key& key) const;
  bool rearm(Held& earlier, core::journal::PendingOp trash);
  void tell_feed(const Held& held);
  void fire(Serial serial);
  std::optional<Held> claim(Serial serial);
  void erase(Serial serial);

  void keep(const Held& held);
  void drop(const Held& held);
  /// Journals `op`, and forgets in the same step what the store kept for the entry `held_ino`.
  void journal(const core::journal::PendingOp& op, std::optional<std::uint64_t> held_ino);

  std::vector<std::string> ids_of(const std::string& node) const;

  core::frontend::OnDemand on_demand_;
  Alarm& alarm_;

  Queue waiting_;
  std::set<std::pair<paths::Key, Serial>> by_key_;
  std::set<std::pair<base::Instant, Serial>> by_due_;
  /// An entry keeps its `ino` when the service gives it a new id.
  std::unordered_map<std::uint64_t, Serial> by_ino_;
  Serial next_serial_ = 0;
  std::atomic<std::size_t> count_ = 0;

  std::atomic<bool> weighed_ = false;
  /// Until it is gone, the feed may call `weighed`.
  std::optional<std::stop_callback<std::function<void()>>> weighing_;
};

}  // namespace vantorell_desktop_fs_cfapi::ns
