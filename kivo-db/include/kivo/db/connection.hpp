#pragma once
// Running statements on a library connection while its mutex is held: values to bind, rows as
// they come back, and the connection handle that owns the lock.

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kivo/db/error.hpp"

struct sqlite3_stmt;

namespace kivo::db {

namespace detail {
struct ConnectionState;
}

// A value bound to a numbered parameter: NULL, a 64-bit integer, a 64-bit float or text.
// Text is bound without a copy; it must live until the call that binds it returns, which is
// why a temporary string is refused at compile time.
class Value {
 public:
  using Variant = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

  Value(std::nullptr_t) : value_(nullptr) {}
  Value(std::int64_t number) : value_(number) {}
  Value(std::int32_t number) : value_(std::int64_t{number}) {}
  Value(double number) : value_(number) {}
  Value(std::string_view text) : value_(text) {}
  Value(const std::string& text) : value_(std::string_view(text)) {}
  Value(const char* text) : value_(std::string_view(text)) {}
  Value(std::string&&) = delete;

  const Variant& get() const { return value_; }

 private:
  Variant value_;
};

enum class ColumnType { Integer, Real, Text, Blob, Null };

// One result row, valid only inside the row handler that receives it. Column indices start at 0.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  int column_count() const;
  std::string_view column_name(int index) const;
  // The first column with this name, ASCII letter case aside as in SQLite itself, or none.
  std::optional<int> column_index(std::string_view name) const;
  ColumnType type(int index) const;

  // Strict readers: a NULL or a value of another storage type is DbErrorKind::InvalidColumnType.
  std::expected<std::int64_t, DbError> get_int64(int index) const;
  // As get_int64, and DbErrorKind::OutOfRange outside the signed 32-bit range.
  std::expected<std::int32_t, DbError> get_int32(int index) const;
  // Text that must be valid UTF-8 (DbErrorKind::InvalidText otherwise).
  std::expected<std::string, DbError> get_text(int index) const;
  // NULL gives none; otherwise as get_text.
  std::expected<std::optional<std::string>, DbError> get_optional_text(int index) const;
  // NULL gives none; an integer is widened; other types are DbErrorKind::InvalidColumnType.
  std::expected<std::optional<double>, DbError> get_optional_real(int index) const;

  // Lenient readers: NULL, another type, an out-of-range integer or text that is not UTF-8
  // all give none.
  std::optional<std::int32_t> lenient_int32(int index) const;
  std::optional<double> lenient_real(int index) const;
  std::optional<std::string> lenient_text(int index) const;

 private:
  DbError type_error(int index) const;
  sqlite3_stmt* statement_;
};

// Receives each row in turn; an error stops the query and is returned by it.
using RowHandler = std::function<std::expected<void, DbError>(const Row&)>;

// A Database's connection with the Database's mutex held; dropping it releases the mutex.
// Statements take numbered parameters ("?1", "?2" ...) bound from `params` in order; prepared
// statements are kept in the connection's cache and reused.
class LockedConnection {
 public:
  LockedConnection(std::unique_lock<std::mutex> lock, detail::ConnectionState& state)
      : lock_(std::move(lock)), state_(&state) {}

  // Runs every statement of `sql` in order, without parameters; stops at the first failure.
  std::expected<void, DbError> execute_batch(std::string_view sql);
  // Runs one statement to its end; returns the number of rows it changed.
  std::expected<std::int64_t, DbError> execute(std::string_view sql, std::span<const Value> params = {});
  // Runs one query and hands every row to `on_row`, in SQLite's order.
  std::expected<void, DbError> query(std::string_view sql, std::span<const Value> params, const RowHandler& on_row);
  // The row id of the most recent successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;

 private:
  std::unique_lock<std::mutex> lock_;
  detail::ConnectionState* state_;
};

}  // namespace kivo::db
