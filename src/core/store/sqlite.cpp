/*
 * Prepares SQL, binds arguments, steps through rows and turns SQLite's codes into errors.
 * Connection finds or prepares a statement, a Query borrows it, binds to it and steps it, and a
 * Row reads typed columns from the current row. A failure to prepare or bind stays in the Query
 * until its first step reports it. Transaction counts nesting in the connection's depth_, which
 * decides between a real transaction and a savepoint, so nested ones must end in reverse order.
 */
#include "core/store/sqlite.h"

#include <algorithm>
#include <chrono>

#include <sqlite3.h>

#include "base/text.h"

namespace vantorell_desktop_core::sqlite {
namespace {

using base::io_error;
using std::chrono::milliseconds;

constexpr auto kOther = base::IoError::Kind::Other;

std::unexpected<base::IoError> last_error(sqlite3* database) {
  return io_error(kOther, "{}", sqlite3_errmsg(database));
}

Result<void> checked(int code) {
  if (code != SQLITE_OK) return io_error(kOther, "{}", sqlite3_errstr(code));
  return {};
}

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

bool Row::is_null(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// The type is checked before a value is fetched, because SQLite would otherwise convert it
// silently: the text '12' would read as the integer 12.
Result<void> Row::expect(int column, int type) const {
  if (column >= sqlite3_column_count(statement_)) {
    return io_error(kOther, "invalid column index: {}", column);
  }
  const int found = sqlite3_column_type(statement_, column);
  if (found == type) return {};
  return io_error(kOther, "invalid column type {} at index: {}, name: {}", type_name(found), column,
                  sqlite3_column_name(statement_, column));
}

Result<void> Row::read_column(int column, std::string& value) const {
  TRY(expect(column, SQLITE_TEXT));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  value.assign(text, sqlite3_column_bytes(statement_, column));
  return {};
}

Result<void> Row::read_column(int column, std::int64_t& value) const {
  TRY(expect(column, SQLITE_INTEGER));
  value = sqlite3_column_int64(statement_, column);
  return {};
}

Result<void> Row::read_column(int column, std::uint64_t& value) const {
  TRY(expect(column, SQLITE_INTEGER));
  value = std::max<std::int64_t>(sqlite3_column_int64(statement_, column), 0);
  return {};
}

Result<void> Row::read_column(int column, bool& value) const {
  TRY(expect(column, SQLITE_INTEGER));
  value = sqlite3_column_int64(statement_, column) != 0;
  return {};
}

Result<void> Row::read_column(int column, base::SystemTime& value) const {
  // The last whole millisecond that base::Ticks can hold; later times are cut to it, and negative
  // ones to the epoch.
  constexpr auto kLatest = std::chrono::floor<milliseconds>(base::Ticks::max());
  TRY(expect(column, SQLITE_INTEGER));
  const milliseconds stored(sqlite3_column_int64(statement_, column));
  value = base::SystemTime(std::clamp(stored, milliseconds::zero(), kLatest));
  return {};
}

// The statement stays in the connection's cache, so it is reset for the next query with the same
// text. Two such queries must not be in use at once, as they share it.
Query::~Query() {
  if (statement_) sqlite3_reset(*statement_);
}

Result<std::uint64_t> Query::run() && {
  while (TRY(step())) {
  }
  return sqlite3_changes64(sqlite3_db_handle(*statement_));
}

void Query::bind(int position, std::nullopt_t) {
  if (statement_) check_bound(sqlite3_bind_null(*statement_, position));
}

void Query::bind(int position, std::string_view text) {
  if (!statement_) return;
  const char* bytes = text.empty() ? "" : text.data();  // A null pointer would bind NULL.
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the text may go away after the call.
  check_bound(sqlite3_bind_text64(*statement_, position, bytes, text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
}

void Query::bind(int position, std::int64_t number) {
  if (statement_) check_bound(sqlite3_bind_int64(*statement_, position, number));
}

void Query::bind(int position, base::SystemTime time) {
  bind(position, base::since_epoch<milliseconds>(time));
}

// Replaces the statement with the error, so later binds do nothing and the first failure is the
// one step returns.
void Query::check_bound(int code) {
  if (auto bound = checked(code); !bound) statement_ = std::unexpected(std::move(bound).error());
}

Result<bool> Query::step() {
  sqlite3_stmt* statement = TRY(statement_);
  const int code = sqlite3_step(statement);
  if (code != SQLITE_ROW && code != SQLITE_DONE) return last_error(sqlite3_db_handle(statement));
  return code == SQLITE_ROW;
}

// first calls this once the row is decoded, since a reset invalidates the columns. Unlike the
// destructor, it reports a failure.
Result<void> Query::finish() { return checked(sqlite3_reset(*statement_)); }

// SQLite refuses to close while statements exist; statements_ is declared after database_ and thus
// destroyed before it.
void Connection::Close::operator()(sqlite3* database) const { sqlite3_close(database); }

void Connection::Close::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Result<Connection> Connection::open(const Path& path, base::Duration patience) {
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                         SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const std::string name = path.string();
  // c_str would end at a zero byte and so name another file.
  if (!base::is_utf8(name) || name.contains('\0')) {
    return io_error(kOther, "invalid path: {}", path);
  }
  sqlite3* database = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &database, kFlags, nullptr);
  Connection connection(database);  // A handle that failed to open needs closing too.
  if (code != SQLITE_OK) return last_error(database);
  // Two seconds become 2000; less than a millisecond becomes 0, which means no waiting.
  sqlite3_busy_timeout(database, static_cast<int>(patience / milliseconds(1)));
  return connection;
}

Result<void> Connection::run_script(const std::string& sql) {
  const int code = sqlite3_exec(database_.get(), sql.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return last_error(database_.get());
  return {};
}

Result<void> Connection::flush() {
  sqlite3_file* log = nullptr;
  TRY(checked(sqlite3_file_control(database_.get(), "main", SQLITE_FCNTL_JOURNAL_POINTER,
                                   static_cast<void*>(&log))));
  // Only a write-ahead log is open between transactions.
  if (log == nullptr || log->pMethods == nullptr) return {};
  // After a power cut SQLite recovers the commits from the log, so only the log needs syncing.
  return checked(log->pMethods->xSync(log, SQLITE_SYNC_NORMAL));
}

Result<sqlite3_stmt*> Connection::prepare(std::string_view sql) {
  // Some failures, such as a full disk, make SQLite undo the whole transaction. The rest of it must
  // not then commit piece by piece.
  if (in_transaction() && sqlite3_get_autocommit(database_.get()) != 0) {
    return io_error(kOther, "transaction was rolled back");
  }
  if (const auto known = statements_.find(sql); known != statements_.end()) {
    return known->second.get();
  }
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v3(database_.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) return last_error(database_.get());
  statements_.emplace(sql, statement);
  return statement;
}

Result<Transaction> Transaction::begin(Connection& connection) {
  // All savepoints share one name, which SQLite takes to mean the innermost. depth_ rises only
  // after the statement succeeds.
  TRY(connection.query(connection.in_transaction() ? "SAVEPOINT nested" : "BEGIN DEFERRED").run());
  return Transaction(connection);
}

Transaction::~Transaction() {
  if (connection_ == nullptr) return;
  // Lowered first, so that in_transaction tells whether an outer transaction remains. Rolling back
  // to a savepoint keeps it open, hence the RELEASE. The script does not go through prepare, which
  // refuses work once SQLite has undone the transaction.
  --connection_->depth_;
  std::ignore = connection_->run_script(
      connection_->in_transaction() ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK");
}

Result<void> Transaction::commit() {
  // If this fails, connection_ stays set and the destructor rolls back. depth_ counts this
  // transaction too, so 1 means the outermost.
  TRY(connection_->query(connection_->depth_ > 1 ? "RELEASE nested" : "COMMIT").run());
  --std::exchange(connection_, nullptr)->depth_;
  return {};
}

}  // namespace vantorell_desktop_core::sqlite
