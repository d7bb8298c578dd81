/*
 * Builds DbError values in one place; a SQLite error carries the caller's code, the other two
 * kinds set it to 0.
 */
#include "kivo/db/error.hpp"

#include <utility>

namespace kivo::db {

DbError sqlite_error(int code, std::string message) { return {DbErrorKind::Sqlite, code, std::move(message)}; }

DbError no_rows_error() { return {DbErrorKind::NoRows, 0, "Query returned no rows"}; }

DbError invalid_parameter_error(const std::string& detail) {
  return {DbErrorKind::InvalidParameterName, 0, "Invalid parameter name: " + detail};
}

}  // namespace kivo::db
