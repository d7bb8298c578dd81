#include "rebuild_analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "kivo/log/log.hpp"
#include "schema.hpp"

namespace kivo::db::detail {
namespace {

constexpr std::string_view kLogTarget = "kivo_db::migration";

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::expected<std::int64_t, DbError> count(LockedConnection& connection, std::string_view sql) {
  std::int64_t value = 0;
  auto read = connection.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
    auto n = row.get_int64(0);
    if (!n) return std::unexpected(n.error());
    value = *n;
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return value;
}

std::expected<std::vector<std::string>, DbError> texts(LockedConnection& connection, std::string_view sql) {
  std::vector<std::string> values;
  auto read = connection.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
    values.push_back(row.lenient_text(0).value_or(""));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return values;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The kept columns, and what the old table gives for each: its column, or NULL for a column of
// the first release that a damaged file lacks (the later ones were added before the rebuild).
struct CopiedColumns {
  std::string target;  // "song_id, key_primary, ..."
  std::string ranked;  // a query of the old rows under those names, each with copy_rank: 1 for one
                       // row per song id, above 1 for the song id's other rows
};

CopiedColumns copied_columns(const std::vector<std::string>& names) {
  CopiedColumns columns;
  std::string source;
  for (const auto& kept : schema::kAnalysisColumns) {
    const std::string_view column = kept.name;
    const bool added =
        std::ranges::any_of(schema::kAddedAnalysisColumns, [&](const auto& a) { return a.name == column; });
    const auto separator = columns.target.empty() ? "" : ", ";
    columns.target += fmt::format("{}{}", separator, column);
    source += fmt::format("{}{} AS {}", separator, added || has_column(names, column) ? column : "NULL", column);
  }
  // Ordered by every column, so that identical rows are interchangeable and the two statements
  // that read this query split the rows the same way.
  columns.ranked = fmt::format(
      "SELECT *, row_number() OVER (PARTITION BY song_id ORDER BY {0}) AS copy_rank FROM (SELECT {1} FROM analysis)",
      columns.target, source);
  return columns;
}

// The steps between BEGIN and COMMIT.
std::expected<void, DbError> rebuild(LockedConnection& connection, const std::vector<std::string>& names) {
  const auto columns = copied_columns(names);
  // The old table's own indexes and triggers go with it; their definitions are made again after.
  const auto extras = texts(connection,
                            "SELECT name || char(10) || sql FROM sqlite_master WHERE tbl_name = 'analysis' "
                            "AND type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY type, name");
  if (!extras) return std::unexpected(extras.error());
  const auto views =
      texts(connection, "SELECT name FROM sqlite_master WHERE type = 'view' AND sql LIKE '%analysis%' ORDER BY name");
  if (!views) return std::unexpected(views.error());

  if (auto created = connection.execute_batch(schema::create_analysis_new()); !created) return created;
  // One row per song id stays; the others, and rows without a song id, are set aside.
  const auto copy =
      fmt::format("INSERT INTO analysis_new ({0}) SELECT {0} FROM ({1}) WHERE song_id IS NOT NULL AND copy_rank = 1",
                  columns.target, columns.ranked);
  if (auto copied = connection.execute(copy); !copied) return std::unexpected(copied.error());
  const auto total = count(connection, "SELECT count(*) FROM analysis");
  const auto kept = count(connection, "SELECT count(*) FROM analysis_new");
  if (!total) return std::unexpected(total.error());
  if (!kept) return std::unexpected(kept.error());
  if (*total > *kept) {
    const auto set_aside = fmt::format(
        "CREATE TABLE IF NOT EXISTS analysis_set_aside AS SELECT {0} FROM analysis_new WHERE 0;"
        "INSERT INTO analysis_set_aside ({0}) SELECT {0} FROM ({1}) WHERE song_id IS NULL OR copy_rank > 1;",
        columns.target, columns.ranked);
    if (auto moved = connection.execute_batch(set_aside); !moved) return moved;
    log::warn(kLogTarget, fmt::format("{} analysis rows without a song id of their own kept in analysis_set_aside",
                                      *total - *kept));
  }
  if (auto swapped = connection.execute_batch("DROP TABLE analysis; ALTER TABLE analysis_new RENAME TO analysis;");
      !swapped) {
    return swapped;
  }
  for (const auto& extra : *extras) {
    const auto newline = extra.find('\n');
    if (auto remade = connection.execute_batch(std::string_view(extra).substr(newline + 1)); !remade) {
      log::warn(kLogTarget, fmt::format("{} of the old analysis table not kept: {}", extra.substr(0, newline),
                                        remade.error().message));
    }
  }
  if (!views->empty()) log::warn(kLogTarget, "views over analysis kept: " + joined(*views));

  const auto orphans = count(connection, "SELECT count(*) FROM pragma_foreign_key_check('analysis')");
  if (!orphans) return std::unexpected(orphans.error());
  if (*orphans > 0) {
    log::warn(kLogTarget, fmt::format("{} analysis row{} to a song that does not exist, kept", *orphans,
                                      *orphans == 1 ? " refers" : "s refer"));
  }
  return {};
}

}  // namespace

bool has_column(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::any_of(names, [&](const std::string& candidate) { return same_name(candidate, name); });
}

std::expected<void, DbError> drop_legacy_columns(LockedConnection& connection, const std::vector<std::string>& names) {
  const bool has_legacy = std::ranges::any_of(schema::kLegacyAnalysisColumns,
                                              [&](std::string_view legacy) { return has_column(names, legacy); });
  if (!has_legacy) return {};

  // Foreign keys cannot be switched inside a transaction; the renaming must not rewrite or check
  // the views that name the table.
  if (auto off = connection.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"); !off) return off;
  auto rebuilt = connection.execute_batch("BEGIN IMMEDIATE");
  if (rebuilt) {
    rebuilt = rebuild(connection, names);
    rebuilt = rebuilt ? connection.execute_batch("COMMIT") : rebuilt;
    if (!rebuilt) (void)connection.execute_batch("ROLLBACK");
  }
  auto on = connection.execute_batch("PRAGMA legacy_alter_table=OFF; PRAGMA foreign_keys=ON;");
  return rebuilt ? on : rebuilt;
}

}  // namespace kivo::db::detail
