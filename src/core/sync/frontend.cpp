#include "core/sync/frontend.h"

#include <utility>

#include "core/store/held.h"
#include "platform/file.h"

namespace vantorell_desktop_core::frontend {
namespace {

/// Whoever opens the database first after a kill has to act on it, since closing removes the sign.
Result<std::shared_ptr<db::Db>> open_database(const Path& folder, base::Clock& clock) {
  const bool killed = db::Db::left_open(folder / kDatabaseFile);
  auto db = TRY(db::Db::open(folder / kDatabaseFile, clock));
  // Renames and deletions that were still held have changed their rows ahead of the service, and
  // the feed has nothing to say about those entries. A listing brings each record again, to be
  // weighed against them.
  if (killed) TRY(feed::demand_rescan(*db));
  return db;
}

}  // namespace

Result<Engine> OnDemand::open(const std::shared_ptr<session::Session>& session, const Path& folder,
                              std::uint64_t cache_cap, std::shared_ptr<ignore::Policy> policy) {
  TRY(platform::create_private_folders(folder));
  const auto db = TRY(open_database(folder, session->clock()));
  const auto journal = TRY(journal::Journal::make(db, folder / kStagedFolder));
  const auto cache = TRY(cache::BlobCache::make(folder / kBlobsFolder, cache_cap, db));

  const auto feed = std::make_shared<feed::FeedPoller>(session, db, cache);
  const auto uploader = std::make_shared<upload::Uploader>(session);
  const auto worker = std::make_shared<sync::SyncWorker>(
      sync::Services{session, uploader, db, journal, cache, feed});
  return Engine{{db, cache, feed, journal, std::move(policy)}, worker, uploader};
}

Result<journal::Counts> unsynced(db::Db& db, journal::Journal& journal) {
  // In one step, or a held operation that reaches the journal meanwhile would be missed.
  return db.batch([&]() -> Result<journal::Counts> {
    auto counts = TRY(journal.counts());
    counts.queued += TRY(held::count(db));
    return counts;
  });
}

Result<journal::Counts> stored_counts(const Path& folder) {
  if (!platform::is_file(folder / kDatabaseFile)) return journal::Counts{};
  const auto db = TRY(open_database(folder, base::Clock::system()));
  return unsynced(*db, *TRY(journal::Journal::make(db, folder / kStagedFolder)));
}

}  // namespace vantorell_desktop_core::frontend
