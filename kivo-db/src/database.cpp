#include "kivo/db/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "connection_state.hpp"
#include "kivo/text/utf8.hpp"
#include "rebuild_analysis.hpp"
#include "schema.hpp"

namespace kivo::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// SQLITE_OPEN_NOMUTEX turns off SQLite's own lock on the connection, so every use has to go
// through ConnectionState's mutex.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

std::expected<std::vector<std::string>, DbError> analysis_column_names(LockedConnection& connection) {
  std::vector<std::string> names;
  auto listed =
      connection.query("PRAGMA table_info(analysis)", {}, [&](const Row& row) -> std::expected<void, DbError> {
        auto name = row.get_text(1);
        if (!name) return std::unexpected(name.error());
        names.push_back(std::move(*name));
        return {};
      });
  if (!listed) return std::unexpected(listed.error());
  return names;
}

// `names`: the columns of `analysis` before any change.
std::expected<void, DbError> add_missing_columns(LockedConnection& connection, const std::vector<std::string>& names) {
  for (const auto& column : schema::kAddedAnalysisColumns) {
    // SQLite refuses to add a column that exists, so this check lets the step run at every open.
    if (detail::has_column(names, column.name)) continue;
    if (auto added = connection.execute(schema::add_analysis_column(column)); !added) {
      return std::unexpected(added.error());
    }
  }
  return {};
}

// `stored`: the version read before any change; no row is the no-rows error.
std::expected<void, DbError> record_version(LockedConnection& connection,
                                            const std::expected<std::int32_t, DbError>& stored) {
  const Value params[] = {kSchemaVersion};
  // Starts as a success for the case where nothing is written. With kSchemaVersion at 7, a missing
  // row is inserted as 7, a stored 5 becomes 7, and a stored 7 or 9 stays.
  std::expected<std::int64_t, DbError> written = 0;
  if (!stored) {
    written = connection.execute(schema::kInsertVersion, params);
  } else if (*stored < kSchemaVersion) {
    written = connection.execute(schema::kUpdateVersion, params);
  }
  if (!written) return std::unexpected(written.error());
  return {};
}

std::expected<void, DbError> migrate(LockedConnection& connection) {
  if (auto created = connection.execute_batch(schema::create_tables()); !created) return created;
  const auto stored = read_schema_version(connection);
  // A missing row is let through, and record_version inserts one at the end. Any other error means
  // the version is unknown, so migration stops before it changes columns.
  if (!stored && stored.error().kind != DbErrorKind::NoRows) return std::unexpected(stored.error());
  // Listed once, before any column is added, so the adding and the dropping step both work from
  // the table as it was found.
  const auto names = analysis_column_names(connection);
  if (!names) return std::unexpected(names.error());
  if (auto added = add_missing_columns(connection, *names); !added) return added;
  // A file of a later release is kept as it is: its columns are its own, whatever we once called them.
  const bool later_release = stored && *stored > kSchemaVersion;
  if (!later_release) {
    if (auto dropped = detail::drop_legacy_columns(connection, *names); !dropped) return dropped;
    if (auto indexed = connection.execute(schema::kCreateSongListIndex); !indexed) {
      return std::unexpected(indexed.error());
    }
  }
  return record_version(connection, stored);
}

}  // namespace

Database::Database(std::unique_ptr<detail::ConnectionState> state) : state_(std::move(state)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

// The mutex is not recursive: a thread that calls this while it still holds a LockedConnection of
// the same Database blocks itself. The state lives on the heap, so its address stays the same when
// the Database is moved.
LockedConnection Database::lock() { return LockedConnection(std::unique_lock(state_->mutex), *state_); }

std::string Database::file_name() {
  const auto connection = lock();
  // SQLite owns the returned name, so it is copied while the lock is held.
  const char* name = sqlite3_db_filename(state_->db, "main");
  return name == nullptr ? std::string() : std::string(name);
}

std::expected<Database, DbError> open_database(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ignored;  // the open below reports a folder that could not be made
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  const std::string& name = path.native();
  if (!text::is_valid_utf8(name))
    return std::unexpected(DbError{DbErrorKind::InvalidPath, 0, "Invalid path: " + text::to_utf8_lossy(name)});

  // Only a regular file (or none yet) is a library: a FIFO or a device would be waited on or read
  // without end.
  std::error_code status_error;
  // status follows symbolic links, so a link to a regular file passes. A path that does not exist
  // or cannot be examined goes on to sqlite3_open_v2, which creates the file or reports the error.
  const auto status = std::filesystem::status(path, status_error);
  if (!status_error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return std::unexpected(sqlite_error(SQLITE_CANTOPEN, "unable to open database file: not a regular file"));
  }

  sqlite3* handle = nullptr;
  if (const int rc = sqlite3_open_v2(name.c_str(), &handle, kOpenFlags, nullptr); rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed. The
    // message is copied first, because closing frees it.
    DbError error = handle != nullptr ? sqlite_error(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle))
                                      : sqlite_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // The Database owns the handle from here on, so each early return below closes it.
  Database database(std::make_unique<detail::ConnectionState>(handle));
  {
    // The inner scope releases the mutex before `database` is moved into the result. On an error,
    // `connection` is likewise destroyed before the Database that owns the mutex.
    auto connection = database.lock();
    // Write-ahead logging is stored in the file, but foreign-key enforcement belongs to the
    // connection and has to be switched on at each open.
    if (auto configured = connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !configured) {
      return std::unexpected(configured.error());
    }
    if (auto migrated = migrate(connection); !migrated) return std::unexpected(migrated.error());
  }
  return database;
}

std::expected<std::int32_t, DbError> read_schema_version(LockedConnection& connection) {
  std::optional<std::int32_t> version;
  auto read = connection.query(schema::kReadVersion, {}, [&](const Row& row) -> std::expected<void, DbError> {
    auto value = row.get_int32(0);
    if (!value) return std::unexpected(value.error());
    version = *value;
    return {};
  });
  if (!read) return std::unexpected(read.error());
  // A query without rows succeeds and never calls the handler, so an empty `version` is the only
  // sign of a missing row.
  if (!version) return std::unexpected(no_rows_error());
  return *version;
}

}  // namespace kivo::db
