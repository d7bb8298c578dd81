#pragma once
// A plain SQLite connection for tests: builds fixture files with raw SQL and reads files back
// without going through the library layer.

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::db::testing {

class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs a batch; a failure fails the current test.
  void exec(std::string_view sql);
  // Every row, each column as text (write quote(col) to see types); NULL reads as "NULL".
  std::vector<std::vector<std::string>> rows(std::string_view sql);
  // The first column of every row.
  std::vector<std::string> column(std::string_view sql);
  // The first column of the first row, or "<no row>".
  std::string value(std::string_view sql);
  // The column names of a table, in table order.
  std::vector<std::string> table_columns(std::string_view table);

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace kivo::db::testing
