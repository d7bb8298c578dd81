/*
 * Runs raw SQL for the tests on a connection of its own and reports a failed open or statement as
 * a failed expectation of the running test, not through a return value. The readers build on one
 * another: rows() steps through a statement, column() keeps the first field of each row, and
 * value() takes the first of those.
 */
#include "raw_db.hpp"

#include <gtest/gtest.h>

namespace kivo::db::testing {

RawDb::RawDb(const std::filesystem::path& path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db_);
  sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(std::string_view sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "") << "\nin: " << sql;
  sqlite3_free(message);
}

std::vector<std::vector<std::string>> RawDb::rows(std::string_view sql) {
  std::vector<std::vector<std::string>> result;
  sqlite3_stmt* statement = nullptr;
  // Compiles the first statement in sql and ignores what follows it, so batches belong in exec().
  // The length is passed along, so the view need not end in a null byte.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db_) << "\nin: " << sql;
    return result;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      row.emplace_back(text != nullptr ? text : "NULL");
    }
    result.push_back(std::move(row));
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db_) << "\nin: " << sql;
  sqlite3_finalize(statement);
  return result;
}

std::vector<std::string> RawDb::column(std::string_view sql) {
  std::vector<std::string> values;
  for (auto& row : rows(sql)) values.push_back(row.at(0));
  return values;
}

std::string RawDb::value(std::string_view sql) {
  const auto values = column(sql);
  return values.empty() ? "<no row>" : values.front();
}

std::vector<std::string> RawDb::table_columns(std::string_view table) {
  std::vector<std::string> names;
  // Field 1 of a table_info row is the column name. An unknown table gives no rows and so an empty
  // list, not a failure.
  for (auto& row : rows("PRAGMA table_info(" + std::string(table) + ")")) names.push_back(row.at(1));
  return names;
}

}  // namespace kivo::db::testing
