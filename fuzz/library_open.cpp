// Opening any library file: the open may fail with a clear error, but no row that could be read
// before is lost, whether the open succeeds or not. Rows are compared on the columns that exist
// after the open (the rebuild of an old file drops columns no longer kept, not rows); a file of a
// later release must keep every column.

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "kivo/db/database.hpp"

namespace {

using Row = std::map<std::string, std::string>;  // lower-case column name -> value as text

// Every row of `table` that SQLite can read, read-only and without any migration; reading stops
// quietly where the file is damaged.
std::vector<Row> readable_rows(const std::filesystem::path& path, const char* table) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          std::string name = sqlite3_column_name(statement, i);
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          const auto* text = sqlite3_column_blob(statement, i);
          row.emplace(name, std::string(static_cast<const char*>(text),
                                        static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
        }
        rows.push_back(std::move(row));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return rows;
}

// Equal texts, or numbers of equal value (a column's type may turn the text "7" into 7.0).
bool same_value(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* end_a = nullptr;
  char* end_b = nullptr;
  const double x = std::strtod(a.c_str(), &end_a);
  const double y = std::strtod(b.c_str(), &end_b);
  return !a.empty() && !b.empty() && *end_a == '\0' && *end_b == '\0' && x == y;
}

// `before` is found in `after`, as often as it occurs: compared on the columns of `after`, or on
// every column of `before` when `every_column` (a file of a later release loses none).
bool kept(const Row& before, const std::vector<Row>& after, std::vector<bool>& used, bool every_column) {
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (used[i]) continue;
    const bool same = std::all_of(after[i].begin(), after[i].end(),
                                  [&](const auto& column) {
                                    const auto old = before.find(column.first);
                                    return old == before.end() || same_value(old->second, column.second);
                                  }) &&
                      (!every_column || std::all_of(before.begin(), before.end(), [&](const auto& column) {
                        return after[i].contains(column.first);
                      }));
    if (same) {
      used[i] = true;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dir = kivo::fuzz::scratch_dir() / "library";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto path = dir / "library.db";
  kivo::fuzz::write_bytes(path, {data, size});

  const char* tables[] = {"songs", "analysis"};
  std::vector<std::vector<Row>> before;
  for (const char* table : tables) before.push_back(readable_rows(path, table));
  const auto versions = readable_rows(path, "schema_version");
  const bool later_release = !versions.empty() && versions.front().contains("version") &&
                             std::atoll(versions.front().at("version").c_str()) > kivo::db::kSchemaVersion;

  { auto opened = kivo::db::open_database(path); }

  for (std::size_t t = 0; t < std::size(tables); ++t) {
    auto after = readable_rows(path, tables[t]);
    if (std::string_view(tables[t]) == "analysis") {  // rows the rebuild could not place are set aside
      auto aside = readable_rows(path, "analysis_set_aside");
      after.insert(after.end(), aside.begin(), aside.end());
    }
    std::vector<bool> used(after.size(), false);
    for (const Row& row : before[t]) {
      kivo::fuzz::check(kept(row, after, used, later_release),
                        std::string("a readable row of ") + tables[t] + " lost by the open");
    }
  }
  return 0;
}
