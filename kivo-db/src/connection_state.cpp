/*
 * Keeps prepared statements for reuse and closes the connection. take hands ownership to the
 * caller and give_back returns it at the front, so the back holds the statement unused for
 * longest.
 */
#include "connection_state.hpp"

namespace kivo::db::detail {

StatementCache::~StatementCache() { clear(); }

sqlite3_stmt* StatementCache::take(std::string_view sql) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == sql) {
      sqlite3_stmt* statement = it->second;
      entries_.erase(it);
      return statement;
    }
  }
  return nullptr;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* statement) {
  entries_.emplace_front(std::move(sql), statement);
  while (entries_.size() > capacity) {
    sqlite3_finalize(entries_.back().second);
    entries_.pop_back();
  }
}

void StatementCache::clear() {
  for (auto& entry : entries_) sqlite3_finalize(entry.second);
  entries_.clear();
}

ConnectionState::~ConnectionState() {
  // sqlite3_close_v2 would keep the connection open while unfinalized statements remain.
  statements.clear();
  sqlite3_close_v2(db);
}

}  // namespace kivo::db::detail
