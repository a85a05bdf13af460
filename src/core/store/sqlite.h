#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/time.h"
#include "core/service/error.h"

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite. Nothing here is thread-safe, and every failure is an `Io` error in the
// database's words.
//
//   TRY(connection.execute("DELETE FROM notes WHERE id = ?1", id));
//   const auto titles = TRY(connection.query("SELECT title FROM notes").all<std::string>());
//
// Arguments and columns are texts, integers, booleans, times (kept as milliseconds since 1970) and
// optionals of those (none is NULL). Unsigned numbers and times are clamped to what fits.
namespace vantorell_desktop_core::sqlite {

/// The row that a query stands on. A column that holds another type than was asked for is an error.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  /// Reads the first columns, in order, into `values`.
  template <class... Values>
  Result<void> read(Values&... values) const {
    Result<void> result;
    int column = 0;
    std::ignore = ((result = read_column(column++, values)) && ...);
    return result;
  }

 private:
  Result<void> read_column(int column, std::string& value) const;
  Result<void> read_column(int column, std::int64_t& value) const;
  Result<void> read_column(int column, std::uint64_t& value) const;
  Result<void> read_column(int column, bool& value) const;
  Result<void> read_column(int column, base::SystemTime& value) const;

  template <class T>
  Result<void> read_column(int column, std::optional<T>& value) const {
    if (!is_null(column)) return read_column(column, value.emplace());
    value.reset();
    return {};
  }

  bool is_null(int column) const;
  Result<void> expect(int column, int type) const;

  sqlite3_stmt* statement_;
};

template <class T>
using Decoder = Result<T> (*)(const Row&);

/// Decodes a row as one value, or as a tuple of its columns.
template <class T>
Result<T> columns(const Row& row) {
  T value{};
  if constexpr (requires { std::tuple_size<T>::value; }) {
    TRY(std::apply([&](auto&... parts) { return row.read(parts...); }, value));
  } else {
    TRY(row.read(value));
  }
  return value;
}

/// Decodes a row into members of a struct: `.all(into<Note, &Note::id, &Note::title>)`.
template <class T, auto... Members>
Result<T> into(const Row& row) {
  T value{};
  TRY(row.read(value.*Members...));
  return value;
}

/// A statement with its arguments. Use it up in the expression that made it.
class [[nodiscard]] Query {
 public:
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  /// Runs a statement that writes, and tells how many rows it changed.
  Result<std::uint64_t> run() &&;

  template <class T>
  Result<std::vector<T>> all(Decoder<T> decode = columns<T>) && {
    std::vector<T> rows;
    while (TRY(step())) rows.push_back(TRY(decode(Row(*statement_))));
    return rows;
  }

  /// The first row, if there is one.
  template <class T>
  Result<std::optional<T>> first(Decoder<T> decode = columns<T>) && {
    if (!TRY(step())) return std::nullopt;
    auto row = TRY(decode(Row(*statement_)));
    TRY(finish());
    return row;
  }

  /// The row of a statement that always yields one.
  template <class T>
  Result<T> one(Decoder<T> decode = columns<T>) && {
    auto row = TRY(std::move(*this).first(decode));
    if (!row) return base::io_error(base::IoError::Kind::Other, "query returned no rows");
    return *std::move(row);
  }

 private:
  friend class Connection;

  template <class... Arguments>
  explicit Query(Result<sqlite3_stmt*> statement, const Arguments&... arguments)
      : statement_(std::move(statement)) {
    [[maybe_unused]] int position = 0;
    (bind(++position, arguments), ...);
  }

  void bind(int position, std::nullopt_t);
  void bind(int position, std::string_view text);
  void bind(int position, std::int64_t number);
  void bind(int position, base::SystemTime time);

  template <std::integral T>
  void bind(int position, T number) {
    constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();
    bind(position, std::in_range<std::int64_t>(+number) ? std::int64_t(number) : kLargest);
  }

  template <class T>
  void bind(int position, const std::optional<T>& value) {
    value ? bind(position, *value) : bind(position, std::nullopt);
  }

  /// Keeps a failure to bind for whoever uses the query.
  void check_bound(int code);
  /// Moves to the next row. False after the last.
  Result<bool> step();
  /// Ends the statement, which outside a transaction commits what it wrote.
  Result<void> finish();

  Result<sqlite3_stmt*> statement_;
};

/// One open database. Each statement is prepared once and kept.
class Connection {
 public:
  /// Opens or creates the file. A statement waits up to `patience` for another connection's lock.
  static Result<Connection> open(const Path& path, base::Duration patience);

  /// Binds `arguments` to ?1, ?2 and so on. `sql` is a fixed text, never one built from data.
  template <class... Arguments>
  Query query(std::string_view sql, const Arguments&... arguments) {
    return Query(prepare(sql), arguments...);
  }

  /// Runs a statement whose outcome does not matter beyond its success.
  template <class... Arguments>
  Result<void> execute(std::string_view sql, const Arguments&... arguments) {
    TRY(query(sql, arguments...).run());
    return {};
  }

  /// Runs any number of statements that are needed only once.
  Result<void> run_script(const std::string& sql);

  bool in_transaction() const { return depth_ > 0; }

  /// Makes all that was committed survive a power cut, where commits do not see to that themselves.
  Result<void> flush();

 private:
  friend class Transaction;

  struct Close {
    void operator()(sqlite3* database) const;
    void operator()(sqlite3_stmt* statement) const;
  };

  explicit Connection(sqlite3* database) : database_(database) {}

  Result<sqlite3_stmt*> prepare(std::string_view sql);

  std::unique_ptr<sqlite3, Close> database_;
  std::map<std::string, std::unique_ptr<sqlite3_stmt, Close>, std::less<>> statements_;
  int depth_ = 0;
};

/// Undoes what was written during its life, unless it is committed. One that begins inside another
/// can fail alone, but takes effect only with the outermost.
class [[nodiscard]] Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) { ++connection.depth_; }

  Connection* connection_;  ///< Null once it has ended.
};

}  // namespace vantorell_desktop_core::sqlite
