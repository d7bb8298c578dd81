#pragma once
// What a Database owns: the SQLite handle, its mutex and its cache of prepared statements.

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kivo::db::detail {

// Prepared statements by their SQL text, most recently used first. A statement is taken out
// while it runs, so a statement run from inside another one's row handler never shares it.
class StatementCache {
 public:
  static constexpr std::size_t capacity = 32;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache();

  // The cached statement for `sql`, removed from the cache, or nullptr.
  sqlite3_stmt* take(std::string_view sql);
  // Puts a reset statement back; the least recently used one is finalized when full.
  void give_back(std::string sql, sqlite3_stmt* statement);
  void clear();

 private:
  std::list<std::pair<std::string, sqlite3_stmt*>> entries_;
};

struct ConnectionState {
  explicit ConnectionState(sqlite3* handle) : db(handle) {}
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;
  ~ConnectionState();

  sqlite3* db;
  std::mutex mutex;
  StatementCache statements;
};

}  // namespace kivo::db::detail
