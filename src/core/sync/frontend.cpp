#include "core/sync/frontend.h"

#include <utility>

#include "core/store/held.h"
#include "platform/file.h"

namespace vantorell_desktop_core::frontend {

Result<Engine> OnDemand::open(const std::shared_ptr<session::Session>& session, const Path& folder,
                              std::uint64_t cache_cap, std::shared_ptr<ignore::Policy> policy) {
  TRY(platform::create_private_folders(folder));
  // Also after a kill, the feed goes on from where it was read to: the store keeps what was held
  // beside the rows that it changed, and a listing would say nothing of when the service's changes
  // were made.
  const auto db = TRY(db::Db::open(folder / kDatabaseFile, session->clock()));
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
  const auto db = TRY(db::Db::open(folder / kDatabaseFile));
  return unsynced(*db, *TRY(journal::Journal::make(db, folder / kStagedFolder)));
}

}  // namespace vantorell_desktop_core::frontend
