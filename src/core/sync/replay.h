#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/service/session.h"
#include "core/store/cache.h"
#include "core/store/db.h"
#include "core/store/journal.h"
#include "core/sync/feed.h"
#include "core/sync/layout.h"
#include "core/sync/upload.h"

namespace vantorell_desktop_core::sync {

/// The parts of a mount that the journal is replayed with.
struct Services {
  std::shared_ptr<session::Session> session;
  std::shared_ptr<upload::Uploader> uploader;
  std::shared_ptr<db::Db> db;
  std::shared_ptr<journal::Journal> journal;
  std::shared_ptr<cache::BlobCache> cache;
  std::shared_ptr<feed::FeedPoller> feed;
};

/// The error for an operation that lacks what its kind needs.
ClientError incomplete(const journal::PendingOp& op);

/// One attempt at one operation, which the feed's ledger knows to be in flight. It refers to all
/// its arguments.
class Replay {
 public:
  Replay(const Services& services, const tree::Layout& layout, const journal::PendingOp& op,
         std::stop_token stop);

  /// Carries the operation out at the service and acknowledges it. Nothing is undone on failure.
  Result<void> run();

 private:
  using OptionalId = std::optional<std::string>;

  Result<void> send();
  Result<void> replay_create();
  Result<void> replay_replace();
  Result<void> replay_mkdir();
  Result<void> replay_patch(const std::optional<api::Parent>& target);
  Result<void> replay_trash();
  Result<bool> is_mere_copy(const api::FileView& entry, const Path& content) const;
  /// Ours went into `copy`, and the entry, which the operation may have `created`, holds another's.
  Result<void> settle_conflict(const api::UploadResponse& copy, const OptionalId& created = {});
  Result<void> acknowledge(const OptionalId& entry_id, const OptionalId& content_id);
  Result<void> give_way(api::FileView entry);

  Result<api::Parent> parent() const;
  Result<Path> staged() const;

  const Services& services_;
  const tree::Layout& layout_;
  const journal::PendingOp& op_;
  const std::stop_token stop_;
  const std::string name_;
  std::optional<api::Parent> parent_;
};

}  // namespace vantorell_desktop_core::sync
