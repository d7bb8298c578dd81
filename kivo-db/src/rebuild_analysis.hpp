#pragma once
// Dropping the legacy columns of `analysis` by rebuilding the table, the way SQLite documents
// for any table change it cannot make in place.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kivo/db/connection.hpp"
#include "kivo/db/error.hpp"

namespace kivo::db::detail {

// Whether `names` holds `name`, letter case aside, as SQLite compares column names.
bool has_column(const std::vector<std::string>& names, std::string_view name);

// When `names` (the columns of `analysis`) holds a legacy column, rebuilds the table with exactly
// the current columns in one write transaction, foreign keys off around it:
// - rows whose song id is missing or already taken are kept in "analysis_set_aside";
// - rows of songs that no longer exist stay (foreign_key_check counts them);
// - the old table's indexes and triggers are made again where they still apply; views stay.
// Each of these is named in a warning. A failure rolls everything back and is returned.
std::expected<void, DbError> drop_legacy_columns(LockedConnection& connection, const std::vector<std::string>& names);

}  // namespace kivo::db::detail
