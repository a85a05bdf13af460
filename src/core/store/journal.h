#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/threading.h"
#include "core/service/error.h"
#include "core/store/db.h"
#include "core/store/ids.h"

namespace vantorell_desktop_core::journal {

/// An operation's place in the journal. Once recorded, it is never given to another.
using Seq = std::int64_t;

enum class OpKind { Create, Replace, Mkdir, Rename, Move, Trash };

/// As the log shows it: "Create".
std::string_view name_of(OpKind kind);

/// The text of the column `op`: "create".
std::string_view encode_kind(OpKind kind);
/// From that text.
std::optional<OpKind> decode_kind(std::string_view stored);

/// One local change. Whoever records it leaves out what the journal fills in.
struct PendingOp {
  Seq seq = 0;  ///< Filled in.
  OpKind kind = OpKind::Create;
  std::string entry_id;  ///< Filled in for `Create` and `Mkdir`.
  std::string local_path_hint;
  std::optional<std::string> parent_id;
  Drive drive;
  std::optional<std::string> name;
  std::optional<Path> staged_blob;  ///< Filled in.
  std::optional<std::string> base_content_id;

  /// When the change was made, in seconds since 1970. Filled in with the present if 0.
  std::int64_t created_at = 0;

  // The rest is filled in too.
  std::int64_t attempts = 0;
  std::optional<std::string> last_error;
  bool failed = false;
  /// An attempt may have reached the service. What it made is looked for before the next one.
  bool sent = false;
  /// What the last attempt called it. The operation's `name` may have changed since.
  std::optional<std::string> sent_name;
};

struct Counts {
  std::uint64_t queued = 0;  ///< The failed ones included.
  std::uint64_t failed = 0;
  bool operator==(const Counts&) const = default;
};

/// The id of the entry that an operation creates, until the service names it.
std::string local_id(Seq seq);
/// The id of the content that an operation staged, until the service names it.
std::string pending_cid(Seq seq);

/// Decodes a row of "SELECT * FROM pending_ops".
Result<PendingOp> op_row(const sqlite::Row& columns);

/// `Journal::resolve` for a caller that holds the connection.
Result<std::string> resolve_in(sqlite::Connection& connection, std::string_view id);

/// The service has made `provisional_id` final as `final_id`. Puts that in place of it, and of the
/// temporary ids that stand for it, everywhere, as an acknowledgement with the final id would have.
/// For a caller that holds the connection.
Result<void> take_final_id(sqlite::Connection& connection, std::string_view provisional_id,
                           std::string_view final_id);

/// A private, flushed copy of some content. It is deleted unless the journal records it.
class StagedContent {
 public:
  StagedContent(StagedContent&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ~StagedContent();

 private:
  friend class Journal;

  explicit StagedContent(Path path) : path_(std::move(path)) {}

  Path path_;
};

/// Local changes that the service has not accepted yet. Safe to use from any thread, and inside a
/// `Db::batch`. Only one journal at a time may be open over a folder.
class Journal {
 public:
  /// Creates the folder for staged content, or clears it of unfinished copies.
  static Result<std::shared_ptr<Journal>> make(std::shared_ptr<db::Db> db, Path staged);

  /// Records `op` with a private copy of `content`. Once this returns, both survive a power cut.
  Result<Seq> enqueue(const PendingOp& op, const std::optional<Path>& content = {});

  /// The two steps of `enqueue`, for a caller who writes the entry's row in the same batch, so that
  /// no acknowledgement comes between them. Copying takes long and belongs outside:
  ///
  ///   auto copy = TRY(journal.stage(path));
  ///   TRY(db.batch([&]() -> Result<std::uint64_t> {
  ///     row.content_id = pending_cid(TRY(journal.record(op, std::move(copy))));
  ///     return db.upsert(row);
  ///   }));
  Result<StagedContent> stage(const Path& content);
  Result<Seq> record(const PendingOp& op, std::optional<StagedContent> content = {});

  /// The oldest operation that has not failed and waits for no earlier one on its entry or parent.
  Result<std::optional<PendingOp>> next_ready();

  /// The service has accepted the operation. Removes it and its content, puts the service's ids in
  /// place of the temporary ones everywhere, and announces the entry. Once this returns, the
  /// acknowledgement survives a power cut, so the operation is never sent again. A provisional
  /// `content_id` is put in place of the temporary one only where `resolve` looks: the rows keep
  /// the temporary id until the service makes its own final.
  Result<void> ack(Seq seq, const std::optional<std::string>& entry_id = {},
                   const std::optional<std::string>& content_id = {});
  /// As `ack` without ids, for a replacement whose content the service keeps in a conflict copy as
  /// `copy_content_id`, while the entry holds another's. The temporary content id stands for the
  /// copy's from now on, also a provisional one, so that a file which still holds it is known to
  /// have been sent.
  Result<void> ack_as_copy(Seq seq, const std::optional<std::string>& copy_content_id);
  /// The operation is about to be sent under `name`. Once this returns, that survives a power cut,
  /// so that no later attempt takes the service for untouched.
  Result<void> sending(Seq seq, std::string_view name);
  /// The service made the entry that the creation asked for, but holds other content in it. Puts
  /// the service's id in place of the temporary one. The operation stays, with its content, as the
  /// replacement of the entry's content with no base: all that is left to send is a conflict copy.
  Result<void> created_without_content(Seq seq, const std::string& entry_id);
  /// Takes back the creation of the entry `entry_id`, a temporary id, and all that waits on it,
  /// with their content, unless it has been sent: the service has then never heard of the entry.
  /// Tells whether it did. The caller makes sure that the creation is not on its way meanwhile.
  Result<bool> withdraw(std::string_view entry_id);
  Result<void> retry_later(Seq seq, std::string_view message);
  /// Gives up on the operation. It stays, and holds back those that depend on it.
  Result<void> fail(Seq seq, std::string_view message);

  Result<Counts> counts();
  /// The names of the files whose content is queued, in failed operations too.
  Result<std::vector<std::string>> queued_files();
  /// Whether any operation, failed or not, acts on the entry.
  Result<bool> has_pending(std::string_view entry_id);
  /// The service's id for a temporary one that was acknowledged; any other id as it is.
  Result<std::string> resolve(std::string_view id);

  /// The staged file behind a "pending-" content id, while it exists.
  std::optional<Path> pending_blob(std::string_view content_id) const;
  Path staged_path(Seq seq) const;

  /// Waits until an operation has been recorded since the last wait. False if `stop` came instead.
  bool notified(std::stop_token stop) { return recorded_.wait(stop); }

 private:
  enum class Outlook { Retry, GiveUp };

  Journal(std::shared_ptr<db::Db> db, Path staged)
      : db_(std::move(db)), staged_(std::move(staged)) {}

  Result<void> attach(StagedContent content, Seq seq);
  /// The last step of an acknowledgement, inside its batch.
  Result<void> forget(Seq seq, const std::optional<PendingOp>& op,
                      const std::optional<std::string>& entry_id);
  Result<void> note(Seq seq, std::string_view message, Outlook outlook);

  const std::shared_ptr<db::Db> db_;
  const Path staged_;
  base::Notify recorded_;
  std::atomic<std::uint64_t> copies_ = 0;
};

}  // namespace vantorell_desktop_core::journal
