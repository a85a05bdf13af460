#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/session.h"
#include "core/store/cache.h"
#include "core/store/db.h"
#include "core/sync/layout.h"
#include "core/sync/ledger.h"
#include "core/sync/pending_work.h"
#include "core/sync/remote_rows.h"

namespace vantorell_desktop_core::feed {

/// The database of a mount, with all that it takes to bring it up to date.
struct Mirror {
  session::Session& session;
  const tree::Layout& layout;
  db::Db& db;
  cache::BlobCache& cache;
  PendingWork& work;
  Ledger& ledger;
};

/// The service has finished storing the content `provisional` as `final_id`: the store names it so
/// from now on, and the cache once that is committed. For a caller that holds the database.
Result<void> take_final_id(db::Db& db, cache::BlobCache& cache, std::string_view provisional,
                           std::string_view final_id);

/// What an applier was told and could not act on yet.
struct Postponed {
  std::int64_t oldest_stamp = std::numeric_limits<std::int64_t>::max();
  /// Some of it may never come up in the feed again.
  bool unrepeated = false;
};

/// Takes what the service reports during one reading into the database, without losing local work.
/// Each entry is read, weighed and written in one transaction. For one thread.
class Applier {
 public:
  /// Whose requests the reports answer.
  enum class Source {
    Poller,  ///< They run beside the replay, so the ledger has a say. Make the applier before them.
    Replay,
  };

  Applier(const Mirror& mirror, Source source);

  /// Commits many rows at a time. The names come out as if all rows were named at once.
  Result<void> apply(const RemoteRows& rows);

  /// The entries are no longer at the service. A folder that local work goes into is restored.
  Result<void> gone(std::span<const std::string> entry_ids, std::int64_t stamp,
                    std::stop_token stop);

  /// Applies a record that was fetched by itself.
  Result<void> pull(api::FileView file);

  /// Ends the reading. An entry that had to take a numbered name gets the plain one if a later
  /// change has freed it, as when two entries swap names.
  Result<void> reclaim_names();

  const Postponed& postponed() const { return postponed_; }

 private:
  using Rows = std::vector<const PackedRow*>;
  enum class Naming { WantedOnly, Numbered };

  struct Arrival {
    const PackedRow* packed;
    tree::RemoteRow remote;
  };

  struct Numbered {
    std::string entry_id;
    std::string given;
    std::string wanted;
  };

  /// Gives the rows that are left for want of a name.
  Result<Rows> apply_in_batches(const Rows& rows, Naming naming);
  Result<void> apply_batch(std::span<const PackedRow* const> rows, Naming naming, Rows& left);
  Result<void> write_named(std::span<Arrival> siblings, Naming naming, Rows& left);
  Result<void> reclaim(const Numbered& numbered);

  /// These tell whether the row is to be written, and merge the local state into it.
  Result<bool> admit_new(const db::EntryRow& row);
  Result<bool> admit_known(tree::RemoteRow& remote, db::EntryRow stored);
  /// A `known` content id that is provisional, or stands for a provisional one, whose final form
  /// the row shows, is put in its place from now on, here and in the store.
  Result<void> take_final_id(const db::EntryRow& row, std::optional<std::string>& known);
  Result<void> raise_stamp(const db::EntryRow& row);

  /// Tells whether the entry is a folder that has to be restored.
  Result<bool> remove(const std::string& entry_id, std::int64_t stamp);
  Result<void> restore_folder(const std::string& entry_id, std::int64_t stamp,
                              std::stop_token stop);

  Standing standing(const auto& entry) const;
  /// Postpones the report unless it is current.
  bool may_act(Standing standing, std::int64_t stamp);
  void postpone(std::int64_t stamp);

  const Mirror mirror_;
  const Source source_;
  Postponed postponed_;
  std::vector<Numbered> numbered_;
};

}  // namespace vantorell_desktop_core::feed
