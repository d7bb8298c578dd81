/*
 * Runs SQL for a caller that holds the connection's mutex and turns result columns into checked
 * C++ values. execute and query borrow a prepared statement from the cache through a Statement,
 * bind the parameters, step it, and hand it back on every way out. query passes its handler one
 * Row over that statement, so each step changes what the Row reads. The strict readers report a
 * wrong type as an error, and the lenient ones call them and drop the error. execute_batch uses
 * sqlite3_exec and bypasses the cache.
 */
#include "kivo/db/connection.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>

#include "connection_state.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::db {
namespace {

// SQLite compares identifiers with ASCII letters folded to one case, and nothing else folded.
bool same_identifier(std::string_view a, std::string_view b) {
  // Bytes outside A to Z pass unchanged, so "BPM" equals "bpm", but accented letters match only
  // byte for byte.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Unknown";
}

// SQLite keeps only the latest call's code and message, so this has to run before any further call
// on the connection.
DbError last_error(sqlite3* db) { return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

bool fits_int32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// A prepared statement borrowed from the cache; reset, unbound and returned when dropped.
class Statement {
 public:
  // A null statement_ after take means the SQL is not cached, and prepare_and_bind then compiles
  // it. Only a view of `sql` is kept, so the text must outlive the Statement: the destructor
  // copies it as the cache key.
  Statement(detail::ConnectionState& state, std::string_view sql) : state_(state), sql_(sql) {
    statement_ = state_.statements.take(sql);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    // Still null when preparing failed or was never tried, so there is nothing to give back.
    if (statement_ == nullptr) return;
    // Ends a run that stopped early, which would otherwise keep its read transaction open. The
    // return code is ignored because it only repeats an error that the step already reported.
    sqlite3_reset(statement_);
    // Bound text still points into the caller's memory. Clearing it keeps the cached statement
    // from holding pointers that soon dangle.
    sqlite3_clear_bindings(statement_);
    state_.statements.give_back(std::string(sql_), statement_);
  }

  std::expected<void, DbError> prepare_and_bind(std::span<const Value> params) {
    if (statement_ == nullptr) {
      // The length is passed, so `sql` needs no terminating NUL. Only the first statement in the
      // text is compiled. The persistent flag tells SQLite that the statement will be kept and
      // reused.
      const int rc = sqlite3_prepare_v3(state_.db, sql_.data(), static_cast<int>(sql_.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
      if (rc != SQLITE_OK) return std::unexpected(last_error(state_.db));
    }
    // SQLite reads an unbound parameter as NULL, so a list that is too short would otherwise run
    // with wrong values. The count is the highest parameter number: a statement using ?1 twice and
    // ?2 once takes two.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(statement_)) {
      return std::unexpected(
          sqlite_error(SQLITE_RANGE, fmt::format("statement takes {} parameters, {} given",
                                                 sqlite3_bind_parameter_count(statement_), params.size())));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, so params[0] goes to ?1.
      const int index = static_cast<int>(i) + 1;
      const int rc = std::visit(
          [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              return sqlite3_bind_null(statement_, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              return sqlite3_bind_int64(statement_, index, value);
            } else if constexpr (std::is_same_v<T, double>) {
              return sqlite3_bind_double(statement_, index, value);
            } else {
              // An empty view may have no data pointer, which SQLite would bind as NULL.
              const char* data = value.data() != nullptr ? value.data() : "";
              return sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
          },
          params[i].get());
      if (rc != SQLITE_OK) return std::unexpected(last_error(state_.db));
    }
    return {};
  }

  sqlite3_stmt* get() const { return statement_; }

 private:
  detail::ConnectionState& state_;
  std::string_view sql_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

int Row::column_count() const { return sqlite3_column_count(statement_); }

std::string_view Row::column_name(int index) const {
  const char* name = sqlite3_column_name(statement_, index);
  // SQLite gives a null name for an index out of range or when memory runs out, and a string_view
  // must not be built from null.
  return name == nullptr ? std::string_view() : std::string_view(name);
}

std::optional<int> Row::column_index(std::string_view name) const {
  for (int i = 0; i < column_count(); ++i) {
    if (same_identifier(column_name(i), name)) return i;
  }
  return std::nullopt;
}

ColumnType Row::type(int index) const {
  // The readers ask for the type before they fetch the value, because SQLite leaves the type
  // undefined once a fetch has converted it.
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

DbError Row::type_error(int index) const {
  return {DbErrorKind::InvalidColumnType, 0,
          fmt::format("Invalid column type {} at index {} ({})", type_name(type(index)), index, column_name(index))};
}

std::expected<std::int64_t, DbError> Row::get_int64(int index) const {
  if (type(index) != ColumnType::Integer) return std::unexpected(type_error(index));
  return sqlite3_column_int64(statement_, index);
}

std::expected<std::int32_t, DbError> Row::get_int32(int index) const {
  const auto value = get_int64(index);
  if (!value) return std::unexpected(value.error());
  // Without this check the cast would wrap: a stored 2147483648 would come back as -2147483648
  // instead of as an error.
  if (!fits_int32(*value)) {
    return std::unexpected(
        DbError{DbErrorKind::OutOfRange, 0,
                fmt::format("Integral value out of range at index {} ({}): {}", index, column_name(index), *value)});
  }
  return static_cast<std::int32_t>(*value);
}

std::expected<std::string, DbError> Row::get_text(int index) const {
  if (type(index) != ColumnType::Text) return std::unexpected(type_error(index));
  // The text is fetched before its length, so that the byte count belongs to the UTF-8 form. Using
  // that count also keeps any NUL bytes inside the text. SQLite owns the buffer only until the
  // next step or reset, hence the copy returned below.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
  if (!text::is_valid_utf8(text)) {
    return std::unexpected(DbError{DbErrorKind::InvalidText, 0,
                                   fmt::format("Invalid UTF-8 text at index {} ({})", index, column_name(index))});
  }
  return std::string(text);
}

std::expected<std::optional<std::string>, DbError> Row::get_optional_text(int index) const {
  // NULL has to be handled first, since get_text refuses it as a wrong type.
  if (type(index) == ColumnType::Null) return std::optional<std::string>();
  auto text = get_text(index);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::optional<double>, DbError> Row::get_optional_real(int index) const {
  switch (type(index)) {
    case ColumnType::Null: return std::optional<double>();
    case ColumnType::Real:
    case ColumnType::Integer: return std::optional<double>(sqlite3_column_double(statement_, index));
    default: return std::unexpected(type_error(index));
  }
}

std::optional<std::int32_t> Row::lenient_int32(int index) const {
  // The type rule of get_int64 still holds here: a stored real 3.0 gives none, not 3.
  const auto value = get_int32(index);
  return value ? std::optional<std::int32_t>(*value) : std::nullopt;
}

std::optional<double> Row::lenient_real(int index) const {
  const auto value = get_optional_real(index);
  // *value is itself an optional, so a NULL column and a failed read both end as none.
  return value ? *value : std::nullopt;
}

std::optional<std::string> Row::lenient_text(int index) const {
  auto value = get_text(index);
  return value ? std::optional<std::string>(std::move(*value)) : std::nullopt;
}

std::expected<void, DbError> LockedConnection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The message may be null, for example when memory runs out, and then the general text for `rc`
  // stands in. It is copied into the error before being freed.
  DbError error = sqlite_error(sqlite3_extended_errcode(state_->db), message != nullptr ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::expected<std::int64_t, DbError> LockedConnection::execute(std::string_view sql, std::span<const Value> params) {
  Statement statement(*state_, sql);
  if (auto bound = statement.prepare_and_bind(params); !bound) return std::unexpected(bound.error());
  // Starting from SQLITE_ROW makes the loop step at least once. Rows that the statement returns
  // are discarded.
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement.get());
  // The error is built before `statement` is destroyed, while the connection still describes this
  // failure.
  if (rc != SQLITE_DONE) return std::unexpected(last_error(state_->db));
  // SQLite counts only the rows changed directly by the latest INSERT, UPDATE or DELETE, so rows
  // removed by a foreign-key cascade are not included.
  return sqlite3_changes64(state_->db);
}

std::expected<void, DbError> LockedConnection::query(std::string_view sql, std::span<const Value> params,
                                                     const RowHandler& on_row) {
  Statement statement(*state_, sql);
  if (auto bound = statement.prepare_and_bind(params); !bound) return std::unexpected(bound.error());
  const Row row(statement.get());
  for (;;) {
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(last_error(state_->db));
    // A handler error leaves the query half run, and the Statement's destructor then resets it.
    if (auto handled = on_row(row); !handled) return handled;
  }
}

std::int64_t LockedConnection::last_insert_rowid() const { return sqlite3_last_insert_rowid(state_->db); }

}  // namespace kivo::db
