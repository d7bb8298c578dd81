#pragma once
// The song library file: one SQLite connection behind one mutex, opened, configured and brought
// to the current schema version.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "kivo/db/connection.hpp"
#include "kivo/db/error.hpp"

namespace kivo::db {

inline constexpr std::int32_t kSchemaVersion = 7;

// One connection to the library file. Every operation takes the mutex for its own statements;
// dropping the Database closes the connection. Movable, not copyable.
class Database {
 public:
  explicit Database(std::unique_ptr<detail::ConnectionState> state);
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Takes the mutex (waiting for other users of this Database) and hands out the connection.
  LockedConnection lock();

  // The library file's full path as SQLite resolved it: the same text for every connection to
  // one file, so it tells libraries apart.
  std::string file_name();

 private:
  std::unique_ptr<detail::ConnectionState> state_;
};

// Creates the parent folder if needed, opens (or creates) the file with write-ahead logging,
// foreign keys and a 5000 ms busy timeout, and migrates it to kSchemaVersion. A file with a
// higher version is accepted unchanged. Anything at `path` that is not a regular file (a FIFO,
// a device, a folder) is refused before SQLite sees it. An old file whose rebuild meets odd rows
// or views keeps them and names them in a warning (target kivo_db::migration).
std::expected<Database, DbError> open_database(const std::filesystem::path& path);

// The stored schema version as a signed 32-bit integer; no row is the no-rows error.
std::expected<std::int32_t, DbError> read_schema_version(LockedConnection& connection);

}  // namespace kivo::db
