/*
 * Assembles the SQL that creates and extends the tables. The analysis table of a new library and
 * the analysis_new table of a rebuild come from one generator, so their columns cannot drift
 * apart.
 */
#include "schema.hpp"

#include <fmt/format.h>

namespace kivo::db::schema {
namespace {

constexpr std::string_view kCreateFixedTables = R"(
CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER
);
CREATE TABLE IF NOT EXISTS songs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hash TEXT UNIQUE NOT NULL,
    title TEXT NOT NULL,
    source_type TEXT NOT NULL,
    source_path TEXT,
    source_url TEXT,
    duration_seconds REAL,
    status TEXT NOT NULL DEFAULT 'importing',
    error_message TEXT,
    imported_at TEXT NOT NULL
);
)";

// "CREATE TABLE <head> (<every analysis column with its definition>);"
std::string create_analysis_table(std::string_view head) {
  std::string sql = fmt::format("CREATE TABLE {} (", head);
  for (std::size_t i = 0; i < kAnalysisColumns.size(); ++i) {
    // The comma goes before each column but the first, since SQLite rejects a trailing one.
    sql += fmt::format("{}\n    {} {}", i == 0 ? "" : ",", kAnalysisColumns[i].name, kAnalysisColumns[i].definition);
  }
  return sql + "\n);\n";
}

}  // namespace

const std::string& create_tables() {
  // On an existing file IF NOT EXISTS leaves an older analysis table with its old columns.
  static const std::string sql = std::string(kCreateFixedTables) + create_analysis_table("IF NOT EXISTS analysis");
  return sql;
}

std::string add_analysis_column(const Column& column) {
  // Existing rows read the definition's default, such as 0 for count_in_bars, or NULL without one.
  return fmt::format("ALTER TABLE analysis ADD COLUMN {} {}", column.name, column.definition);
}

const std::string& create_analysis_new() {
  // Without IF NOT EXISTS, a leftover analysis_new makes the statement fail.
  static const std::string sql = create_analysis_table("analysis_new");
  return sql;
}

std::string analysis_column_list(std::string_view prefix) {
  std::string list;
  for (const auto& column : kAnalysisColumns) {
    list += fmt::format("{}{}{}", list.empty() ? "" : ", ", prefix, column.name);
  }
  return list;
}

}  // namespace kivo::db::schema
