#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/service/session.h"
#include "core/store/db.h"
#include "core/store/journal.h"
#include "core/sync/layout.h"

// The replay can run into a remote change before the feed has told of it. That must end as it would
// have the other way round, and not with an operation that has failed for good.
namespace vantorell_desktop_core::sync {

namespace remedy {

/// The refusal stands.
struct None {};

/// The way may be clear now. An obstacle that cannot be found may have gone just after the refusal.
struct Resend {};

/// The remote change wins over the rename or move, and `entry` is what the service has.
struct GiveWay {
  api::FileView entry;
};

}  // namespace remedy

using Remedy = std::variant<remedy::None, remedy::Resend, remedy::GiveWay>;

/// Finds out why the service has refused one operation. It refers to all its arguments.
class Obstacles {
 public:
  Obstacles(session::Session& session, db::Db& db, const tree::Layout& layout,
            const journal::PendingOp& op, std::stop_token stop)
      : session_(session), db_(db), layout_(layout), op_(op), stop_(std::move(stop)) {}

  /// Restores the operation's folder if that is in the trash.
  Result<Remedy> clear(const ClientError& refusal);

 private:
  Result<Remedy> clear_missing();
  Result<Remedy> clear_circle();
  Result<void> restore(const std::string& folder_id);

  /// The operation's folder and those above it, as far as the service shows them.
  Result<std::vector<api::FileView>> lineage();
  /// None if the service will not show it.
  Result<std::optional<api::FileView>> look_up(const std::string& entry_id);

  session::Session& session_;
  db::Db& db_;
  const tree::Layout& layout_;
  const journal::PendingOp& op_;
  const std::stop_token stop_;
};

}  // namespace vantorell_desktop_core::sync
