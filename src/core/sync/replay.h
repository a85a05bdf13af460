#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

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
/// its arguments but the operation.
class Replay {
 public:
  Replay(const Services& services, const tree::Layout& layout, const journal::PendingOp& op,
         std::stop_token stop);

  /// Carries the operation out at the service and acknowledges it. Nothing is undone on failure.
  Result<void> run();

 private:
  using OptionalId = std::optional<std::string>;

  /// Whether an entry that the service has by the name `found` may be what we sent as `name`.
  using NameTest = bool (*)(std::string_view found, std::string_view name);

  Result<void> send();
  Result<void> replay_create();
  Result<void> replay_replace();
  Result<void> replay_mkdir();
  Result<void> replay_patch(const std::optional<api::Parent>& target);
  Result<void> replay_trash();

  /// The entry that an earlier attempt made, or else a new one.
  Result<api::FileView> create(const api::Parent& folder, const Path& content);
  Result<api::FileView> make_folder(const api::Parent& folder);
  /// What an earlier attempt, whose answer never came, made in `folder`: an entry that no row
  /// knows, whose name `fits` the one that the operation has or was last sent under, and which is a
  /// folder if there is no `content`, or else a file that holds it.
  Result<std::optional<api::FileView>> made_before(const api::Parent& folder, NameTest fits,
                                                   const Path* content);
  /// What an earlier attempt `made`, under the name that the operation has now.
  Result<api::FileView> renamed(api::FileView made);
  /// From now on, the service may have carried the operation out under its present name.
  Result<void> sending();

  Result<bool> is_mere_copy(const api::FileView& entry, const Path& content) const;
  Result<void> take_final_base();
  /// Theirs took the place of ours in the file that we `created`.
  Result<void> copy_beside(const std::string& created);
  /// Ours went into `copy`, and the entry holds another's.
  Result<void> settle_conflict(const api::UploadResponse& copy);
  Result<void> acknowledge(const OptionalId& entry_id, const OptionalId& content_id);
  /// Before each acknowledgement of sent content: the cache takes a copy of it under `content_id`,
  /// the service's id for it, final or provisional, which the temporary id then stands for.
  void keep_sent(const OptionalId& content_id);
  Result<void> give_way(api::FileView entry);

  Result<api::Parent> parent() const;
  Result<Path> staged() const;

  const Services& services_;
  const tree::Layout& layout_;
  /// As the journal has it, also when an attempt changes it there.
  journal::PendingOp op_;
  const std::stop_token stop_;
  const std::string name_;
  std::optional<api::Parent> parent_;
};

}  // namespace vantorell_desktop_core::sync
