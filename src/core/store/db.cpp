/*
 * Opens the store and runs its batches. `transact` commits or undoes one level of nesting, while
 * actions queued by the work gather in `deferred_`. The outermost level takes them out under the
 * lock, flushes if asked, and runs them after letting go of its own hold on the connection.
 */
#include "core/store/db.h"

#include <chrono>
#include <utility>

#include "base/scope_exit.h"
#include "core/store/schema.h"

namespace vantorell_desktop_core::db {
namespace {

constexpr std::chrono::milliseconds kBusyTimeout{5000};

// With these settings a commit does not wait for the disk. What the service can send again does not
// need to, and the rest asks for it with `flush_on_commit`.
constexpr const char* kSettings = R"(
    PRAGMA journal_mode = WAL;
    PRAGMA synchronous = NORMAL;
    PRAGMA temp_store = MEMORY;
    )";

}  // namespace

Result<std::shared_ptr<Db>> Db::open(const Path& path, base::Clock& clock) {
  return init(TRY(sqlite::Connection::open(path, kBusyTimeout)), clock);
}

Result<std::shared_ptr<Db>> Db::open_in_memory(base::Clock& clock) {
  return open(":memory:", clock);
}

Result<std::shared_ptr<Db>> Db::init(sqlite::Connection connection, base::Clock& clock) {
  TRY(connection.run_script(kSettings));
  TRY(migrate(connection));
  return std::shared_ptr<Db>(new Db(std::move(connection), clock));
}

Result<void> Db::run_batch(const std::function<Result<void>()>& work) {
  Deferred due;
  Result<void> flushed;
  {
    const auto connection = conn();
    TRY(transact(*connection, work));
    if (connection->in_transaction()) return {};  // The outermost batch does the rest.
    // Emptied while still locked, so that a batch started by another thread, or by one of these
    // actions, begins with a clean list.
    due = std::exchange(deferred_, {});
    if (due.flush) flushed = connection->flush();
  }
  // Runs even if the flush failed, because the commit has already happened.
  for (auto& action : due.after_commit) action();
  return flushed;
}

Result<void> Db::transact(sqlite::Connection& connection,
                          const std::function<Result<void>()>& work) {
  // Remembers where this level began. If the outer batch had queued 2 commit actions and a failing
  // inner one adds 3, the list shrinks from 5 back to 2.
  base::ScopeExit undo([this, commits = deferred_.after_commit.size(),
                        rollbacks = deferred_.on_rollback.size(), flush = deferred_.flush] {
    for (auto& actions = deferred_.on_rollback; actions.size() > rollbacks; actions.pop_back()) {
      actions.back()();
    }
    deferred_.after_commit.resize(commits);
    deferred_.flush = flush;
  });
  // Declared after `undo` and so destroyed before it: the rollback actions, newest first, run once
  // the transaction object is gone.
  auto transaction = TRY(sqlite::Transaction::begin(connection));
  TRY(work());
  TRY(transaction.commit());
  undo.dismiss();
  return {};
}

void Db::after_commit(Action action) {
  if (const auto connection = conn(); connection->in_transaction()) {
    deferred_.after_commit.push_back(std::move(action));
    return;
  }
  action();
}

void Db::on_rollback(Action action) { deferred_.on_rollback.push_back(std::move(action)); }

void Db::flush_on_commit() { deferred_.flush = true; }

void Db::changed(std::string_view entry_id) {
  after_commit([this, id = std::string(entry_id)]() mutable { changes_.send(std::move(id)); });
}

}  // namespace vantorell_desktop_core::db
