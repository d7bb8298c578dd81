#pragma once
// The library layer's error value: SQLite's own message for a failing statement, or one of the
// wrapper's fixed texts for its own checks.

#include <string>

namespace kivo::db {

enum class DbErrorKind {
  Sqlite,                // a statement or the open failed; `code` holds SQLite's extended result code
  NoRows,                // a single-row query or an update that must match found nothing
  InvalidParameterName,  // a parameter was refused before any statement ran
  InvalidColumnType,     // a column held NULL or a value of another type than the one read
  InvalidColumnName,     // a result has no column of the name read
  OutOfRange,            // an integer column does not fit the integer type read
  InvalidText,           // a text column that must be read holds bytes that are not UTF-8
  InvalidPath,           // the library path is not valid Unicode text
};

struct DbError {
  DbErrorKind kind = DbErrorKind::Sqlite;
  int code = 0;         // SQLite's extended result code for DbErrorKind::Sqlite, else 0
  std::string message;  // the display text, shown to the user unchanged or behind a prefix
};

// SQLite's message with its extended result code.
DbError sqlite_error(int code, std::string message);
// "Query returned no rows".
DbError no_rows_error();
// "Invalid parameter name: " + detail.
DbError invalid_parameter_error(const std::string& detail);

}  // namespace kivo::db
