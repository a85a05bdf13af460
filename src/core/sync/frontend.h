#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "core/service/session.h"
#include "core/store/cache.h"
#include "core/store/db.h"
#include "core/store/ignore.h"
#include "core/store/journal.h"
#include "core/sync/feed.h"
#include "core/sync/sync.h"
#include "core/sync/upload.h"

// What a mount is made of, apart from its file system.
namespace vantorell_desktop_core::frontend {

/// What the state folder of a mount holds.
inline constexpr std::string_view kDatabaseFile = "meta.sqlite";
inline constexpr std::string_view kStagedFolder = "staged";
inline constexpr std::string_view kBlobsFolder = "blobs";

struct Engine;

/// The handles that a file system works with. Copies share them.
struct OnDemand {
  /// Opens or creates the state folder and builds the workers on it, all on the session's clock.
  /// Starts nothing: the caller runs the worker and the feed. `cache_cap` is in bytes.
  static Result<Engine> open(const std::shared_ptr<session::Session>& session, const Path& folder,
                             std::uint64_t cache_cap, std::shared_ptr<ignore::Policy> policy);

  std::shared_ptr<db::Db> db;
  std::shared_ptr<cache::BlobCache> cache;
  std::shared_ptr<feed::FeedPoller> feed;
  std::shared_ptr<journal::Journal> journal;
  std::shared_ptr<ignore::Policy> policy;
};

struct Engine {
  OnDemand on_demand;
  std::shared_ptr<sync::SyncWorker> worker;
  std::shared_ptr<upload::Uploader> uploader;  ///< The worker's.
};

/// What waits in a mount's store for the service: every operation in the journal, the failed ones
/// included, and every delete or rename that is held back from it, which counts as queued.
Result<journal::Counts> unsynced(db::Db& db, journal::Journal& journal);

/// What `unsynced` counts for a mount that is not running. Creates no database in `folder`.
Result<journal::Counts> stored_counts(const Path& folder);

namespace mode {

/// No database. The provider refuses it.
struct Off {};

/// Files are listed from the database and fetched when they are opened.
struct OnDemand {
  frontend::OnDemand handles;
};

/// Likewise, and every file stays on the disk.
struct Pinned {
  frontend::OnDemand handles;
};

}  // namespace mode

using Mode = std::variant<mode::Off, mode::OnDemand, mode::Pinned>;

struct MountOptions {
  Path staging;
  std::shared_ptr<upload::Uploader> uploader;
  Mode mode;
  bool evict_on_close = false;  ///< Drops the local copy of a file's content when it is closed.
};

}  // namespace vantorell_desktop_core::frontend
