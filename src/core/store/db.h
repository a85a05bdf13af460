#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/threading.h"
#include "core/service/error.h"
#include "core/store/changes.h"
#include "core/store/entry.h"
#include "core/store/ids.h"
#include "core/store/sqlite.h"

namespace vantorell_desktop_core::db {

struct LiveId {
  std::string entry_id;
  Drive drive;
};

/// The node of a folder, and a name in it.
struct Place {
  std::string parent_id;
  std::string local_name;
  bool operator==(const Place&) const = default;
};

/// Where a live entry is: the node of its folder, and its name there.
struct LivePlace {
  std::string entry_id;
  std::string parent_id;
  std::string local_name;
  /// Where its placeholder was last put, if the entry has moved since.
  std::optional<Place> placed;
};

struct FileContent {
  std::string entry_id;
  std::string content_id;
  bool operator==(const FileContent&) const = default;
};

/// How far the change feed of a drive has been read.
struct FeedCursor {
  std::int64_t since = 0;
  std::optional<std::string> after;
  bool operator==(const FeedCursor&) const = default;
};

struct CachedContent {
  std::string content_id;
  std::uint64_t size = 0;
  bool operator==(const CachedContent&) const = default;
};

/// Decodes a row of "SELECT * FROM entries".
Result<EntryRow> row(const sqlite::Row& columns);

/// The metadata of one mount. Safe to use from any thread: calls run one at a time, and a change is
/// announced only after it is committed. Every failure of the database is an `Io` error.
///
/// A commit survives the end of the process. A power cut may take the last few back, but never one
/// that asked for `flush_on_commit`, nor any before it.
class Db {
 public:
  using LockedConnection =
      base::Guarded<sqlite::Connection, std::recursive_mutex>::Locked<sqlite::Connection>;
  using Action = std::move_only_function<void()>;

  /// Opens or creates the file and brings its schema up to date.
  static Result<std::shared_ptr<Db>> open(const Path& path,
                                          base::Clock& clock = base::Clock::system());
  static Result<std::shared_ptr<Db>> open_in_memory(base::Clock& clock = base::Clock::system());

  base::Clock& clock() const { return clock_; }

  /// For statements of the caller's own. Other threads wait while the result lives; this one may go
  /// on calling the store. For a transaction, use `batch`.
  LockedConnection conn() { return connection_.lock(); }

  /// Runs `work`, which returns a `Result`, as one transaction while other threads wait. All that
  /// it does through the store and its journal takes effect together, or not at all if it fails.
  /// Its changes are announced afterwards, in order. Batches nest. `work` must not wait for long.
  ///
  ///   TRY(db.batch([&]() -> Result<void> {
  ///     for (const auto& row : rows) TRY(db.upsert(row));
  ///     return db.set_cursor(drive, since, after);
  ///   }));
  template <std::invocable Work>
  std::invoke_result_t<Work> batch(Work work) {
    std::optional<std::invoke_result_t<Work>> result;
    const auto done = run_batch([&]() -> Result<void> {
      if (!result.emplace(work())) return std::unexpected(result->error());
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return *std::move(result);
  }

  /// Runs `action` once the current batch is committed and the lock is free; outside one, at once.
  void after_commit(Action action);
  /// Within a batch: runs `action` if the batch is undone, before any other thread gets its turn.
  void on_rollback(Action action);
  /// Within a batch: it succeeds only once it would survive a power cut.
  void flush_on_commit();

  ChangeReceiver subscribe() const { return changes_.subscribe(); }
  /// Announces a change that the caller made through `conn`.
  void changed(std::string_view entry_id);

  /// Whatever its status.
  Result<std::optional<EntryRow>> get(std::string_view entry_id);
  Result<std::optional<EntryRow>> get_by_ino(std::uint64_t ino);
  /// The live child of exactly that name. `names::find_child` ignores letter case.
  Result<std::optional<EntryRow>> lookup(std::string_view parent_id, const Drive& drive,
                                         std::string_view local_name);
  /// The live children, in the byte order of their local names.
  Result<std::vector<EntryRow>> children(std::string_view parent_id, const Drive& drive);
  Result<std::vector<LiveId>> live_ids();
  Result<std::vector<LivePlace>> live_places();
  /// The entry's placeholder has followed it, or has been moved where the entry now is.
  Result<void> followed(std::string_view entry_id);
  /// The drive of some live child.
  Result<Drive> node_drive(std::string_view parent_id);

  /// Writes and announces the entry, and gives its `ino`. A known entry keeps its `ino` and its
  /// pin. Fails if a live sibling has the same local name.
  Result<std::uint64_t> upsert(const EntryRow& entry);
  /// Whether that changed the entry. Only then is it announced.
  Result<bool> mark_removed(std::string_view entry_id);

  /// Pinning needs a live entry, or fails with `NotFound`. Unpinning clears every pin below too.
  Result<void> set_pinned(std::string_view entry_id, bool on);
  /// Whether a live ancestor is pinned.
  Result<bool> pinned_above(std::string_view entry_id);
  /// The live files whose content the service has: `all` of them, or those under a pin.
  Result<std::vector<FileContent>> pinned_files(bool all);

  /// Keeps the digest of the content `content_id`, of `size` bytes, for the entry, in place of any
  /// earlier one. Nothing is announced.
  Result<void> keep_digest(std::string_view entry_id, std::string_view content_id,
                           std::string_view digest, std::uint64_t size);
  /// The digest kept for the entry, if it is of the content `content_id` and that has `size` bytes.
  Result<std::optional<std::string>> digest(std::string_view entry_id, std::string_view content_id,
                                            std::uint64_t size);

  Result<std::optional<FeedCursor>> cursor(const Drive& drive);
  Result<void> set_cursor(const Drive& drive, std::int64_t since,
                          const std::optional<std::string>& after);
  Result<void> drop_cursor(const Drive& drive);
  /// The rooms that have a cursor, in byte order.
  Result<std::vector<std::string>> room_drives();

  /// The "local:" id that the entry had before the service named it.
  Result<std::optional<std::string>> local_alias(std::string_view service_id);

  /// Records a use of cached content. Its entries become hydrated.
  Result<void> lru_touch(std::string_view content_id, std::uint64_t size);
  Result<void> lru_remove(std::string_view content_id);
  Result<std::uint64_t> lru_total();
  /// All cached content, least recently used first.
  Result<std::vector<CachedContent>> lru_oldest();

 private:
  /// What the open batches have left to do when they end.
  struct Deferred {
    std::vector<Action> after_commit;
    std::vector<Action> on_rollback;
    bool flush = false;
  };

  static Result<std::shared_ptr<Db>> init(sqlite::Connection connection, base::Clock& clock);

  Db(sqlite::Connection connection, base::Clock& clock)
      : clock_(clock), connection_(std::move(connection)) {}

  Result<void> run_batch(const std::function<Result<void>()>& work);
  Result<void> transact(sqlite::Connection& connection, const std::function<Result<void>()>& work);

  base::Clock& clock_;
  base::Guarded<sqlite::Connection, std::recursive_mutex> connection_;
  Deferred deferred_;  ///< Under the connection's lock.
  ChangeSender changes_;
};

}  // namespace vantorell_desktop_core::db
