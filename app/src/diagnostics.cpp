/*
 * Packs the log files, a system description and a library summary into one zip. export_diagnostics
 * settles the target, has write_zip fill a temporary file beside it, and renames that over the
 * target only once it is finished and closed, so a failed export leaves an earlier report as it
 * was. Each entry's text is held whole in memory before it is written, because its size is given
 * ahead of its data. The inner functions return bare reasons, and their callers add which step
 * failed.
 */
#include "kivo/app/diagnostics.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "kivo/app/version.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/format.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// The heading in library_summary_text spells out the same 20, so both change together.
constexpr std::size_t kRecentErrors = 20;

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Sole owner of a descriptor, with -1 for none. A move empties the source, so the number is closed
// once. The destructor drops a close error; a caller that needs it uses close().
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; the error text of a failed close, or none.
  std::optional<std::string> close() {
    // Cleared before the call, so the destructor does not close the number again even when this
    // close fails; by then it could belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return errno_text(errno);
    return std::nullopt;
  }

 private:
  int fd_;
};

// The whole file; it is read before its entry starts, so the entry's size is known.
std::expected<std::string, std::string> read_file(const fs::path& path) {
  // O_NOFOLLOW refuses a link as the last part of the path, also one put there after bundle_logs
  // looked at the file's type.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.get() < 0) return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// 1980-01-01 00:00:00 as the zip writer stores it: the writer turns an entry's time into the
// archive's local date and time, so the time given is that moment in local time.
std::time_t earliest_zip_time() {
  std::tm start{};
  // tm_year counts from 1900, so 80 is 1980; the month stays 0, which is January.
  start.tm_year = 80;
  start.tm_mday = 1;
  // Lets mktime work out whether daylight saving time applied at that moment.
  start.tm_isdst = -1;
  return std::mktime(&start);
}

// The calls go in a fixed order: open, then start_entry and write for each entry, then finish. The
// descriptor stays the caller's and must remain open until finish has returned.
class ZipWriter {
 public:
  ZipWriter() : archive_(archive_write_new(), &archive_write_free) {}

  std::expected<void, std::string> open(int fd) {
    if (!archive_) return std::unexpected("out of memory");
    // The options address the zip format, so the format has to be set first; the || chain keeps
    // that order and stops at the first failure.
    if (archive_write_set_format_zip(archive_.get()) != ARCHIVE_OK ||
        archive_write_set_options(archive_.get(), "zip:compression=deflate,zip:compression-level=6") != ARCHIVE_OK ||
        archive_write_open_fd(archive_.get(), fd) != ARCHIVE_OK) {
      return std::unexpected(error_text());
    }
    return {};
  }

  // The size must equal the number of bytes then passed to write, since it is declared in the
  // entry's header.
  std::expected<void, std::string> start_entry(const std::string& name, std::size_t size) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    if (!entry) return std::unexpected("out of memory");
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), earliest_zip_time(), 0);
    // libarchive's failures are negative and lower is worse, so a result of ARCHIVE_WARN itself
    // still counts as a started entry.
    if (archive_write_header(archive_.get(), entry.get()) < ARCHIVE_WARN) return std::unexpected(error_text());
    return {};
  }

  // libarchive may take fewer bytes than offered, so the loop goes on from what was written. Empty
  // data makes no call and succeeds, which is how an empty log file gets its entry.
  std::expected<void, std::string> write(std::string_view data) {
    std::size_t written = 0;
    while (written < data.size()) {
      const la_ssize_t n = archive_write_data(archive_.get(), data.data() + written, data.size() - written);
      // Zero is a failure as well, or the loop would stay at the same place for ever.
      if (n <= 0) return std::unexpected(error_text());
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::expected<void, std::string> finish() {
    // Closing writes the zip's directory, without which the archive is incomplete. The deleter
    // would close it too, but its result would be lost.
    if (archive_write_close(archive_.get()) != ARCHIVE_OK) return std::unexpected(error_text());
    return {};
  }

 private:
  std::string error_text() const {
    // libarchive gives null when it has recorded no error text.
    const char* text = archive_error_string(archive_.get());
    return text != nullptr ? text : "unknown archive error";
  }

  std::unique_ptr<archive, decltype(&archive_write_free)> archive_;
};

// Adds the regular files directly in the folder, without descending into subfolders. A folder that
// does not exist adds nothing and is no failure; a file that cannot be read ends the whole export.
std::expected<void, std::string> bundle_logs(ZipWriter& zip, const fs::path& logs) {
  std::error_code error;
  if (!fs::is_directory(logs, error)) return {};
  fs::directory_iterator it(logs, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // symlink_status looks at the link itself, so a link to a regular file is skipped.
    const auto type = it->symlink_status(error).type();
    if (error) break;
    const std::string name = it->path().filename().string();
    // start_entry hands the name over as UTF-8, so a name that is not valid UTF-8 is left out.
    if (type != fs::file_type::regular || !text::is_valid_utf8(name)) continue;
    auto content = read_file(it->path());
    if (!content) return std::unexpected(content.error());
    if (auto started = zip.start_entry("logs/" + name, content->size()); !started) return started;
    if (auto written = zip.write(*content); !written) return written;
  }
  // A failed increment also ends the loop, so only this check tells a failure from the end of the
  // folder.
  if (error) return std::unexpected(error.message());
  return {};
}

// Refuses what stands at `target` unless it is nothing or a regular file: a link, a folder or a
// device is never written through or replaced.
std::expected<void, std::string> check_replaceable(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) {
    // Nothing at the target is the ordinary case of a new report.
    if (errno == ENOENT) return {};
    return std::unexpected(errno_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected("not a regular file");
  return {};
}

// A new file beside `target`, to be renamed over it once whole.
std::expected<FileDescriptor, std::string> create_temporary(const fs::path& temporary) {
  ::unlink(temporary.c_str());  // a leftover of an export cut short
  // With O_EXCL the open fails if something appeared under this name after the unlink, so the file
  // is newly made here.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  return file;
}

// Whether `path` lies in `folder`, by whole path components.
bool lies_in(const fs::path& path, const fs::path& folder) {
  // Comparing components keeps "/data/cache2/a.zip" out of "/data/cache": "cache2" differs from
  // "cache", although the text begins alike. A folder counts as lying in itself.
  auto inside = path.begin();
  for (const auto& part : folder) {
    if (inside == path.end() || *inside != part) return false;
    ++inside;
  }
  return true;
}

// A target named by the caller: a ".zip" file in a folder that exists, outside the library and
// the song and model folders. The refusal's reason otherwise.
std::expected<fs::path, std::string> check_requested_target(const core::DataDir& data_dir, const fs::path& target) {
  const auto name = target.filename().string();
  // The case matters: "report.ZIP" is refused.
  if (!name.ends_with(".zip"))
    return std::unexpected("the report is written only to a file whose name ends in \".zip\"");
  std::error_code error;
  // A bare file name means the current folder. Links are resolved here, so a folder that leads
  // into the cache by a link is recognised below.
  const auto folder = fs::canonical(target.has_parent_path() ? target.parent_path() : fs::path("."), error);
  if (error || !fs::is_directory(folder, error)) return std::unexpected("its folder does not exist");
  const auto resolved = folder / name;
  for (const auto& kept : {data_dir.cache_root(), data_dir.models()}) {
    // The weak form is used because these folders need not exist yet, and canonical would fail on
    // a missing one.
    const auto kept_folder = fs::weakly_canonical(kept, error);
    if (!error && lies_in(resolved, kept_folder)) {
      return std::unexpected("it would lie in the library's own files (library.db, cache, models)");
    }
  }
  return resolved;
}

// The zip's entries, written to `file` and closed; the failure's text.
std::expected<void, std::string> write_zip(const core::DataDir& data_dir, const fs::path& library_db,
                                           std::chrono::system_clock::time_point now, FileDescriptor& file) {
  ZipWriter zip;
  if (auto opened = zip.open(file.get()); !opened)
    return std::unexpected(fmt::format("zip open failed: {}", opened.error()));

  if (auto bundled = bundle_logs(zip, data_dir.logs()); !bundled) {
    return std::unexpected(fmt::format("bundling logs failed: {}", bundled.error()));
  }
  // Built before the entry starts, since start_entry needs its size.
  const std::string system_info = system_info_text(data_dir, now);
  if (auto started = zip.start_entry("system_info.txt", system_info.size()); !started) {
    return std::unexpected(fmt::format("zip entry start failed: {}", started.error()));
  }
  if (auto written = zip.write(system_info); !written) {
    return std::unexpected(fmt::format("write system_info failed: {}", written.error()));
  }
  // A library that cannot be opened or read does not stop the export; the summary then holds the
  // error's text.
  const std::string summary = library_summary_text(library_db);
  if (auto started = zip.start_entry("library_summary.txt", summary.size()); !started) {
    return std::unexpected(fmt::format("zip entry start failed: {}", started.error()));
  }
  if (auto written = zip.write(summary); !written) {
    return std::unexpected(fmt::format("write library_summary failed: {}", written.error()));
  }
  if (auto finished = zip.finish(); !finished) {
    return std::unexpected(fmt::format("zip finalize failed: {}", finished.error()));
  }
  // Closed here and not by the destructor, so that a failed close is reported before
  // export_diagnostics renames the file.
  if (auto closed = file.close()) return std::unexpected(fmt::format("zip finalize failed: {}", *closed));
  return {};
}

}  // namespace

std::string system_info_text(const core::DataDir& data_dir, std::chrono::system_clock::time_point now) {
  return fmt::format("app_version: {}\nos: linux\nfamily: unix\narch: {}\ndata_dir: {}\ngenerated_at: {}\n", kVersion,
                     kArch, data_dir.root.string(),
                     log::rfc3339(now, log::FractionDigits::AsNeeded, log::UtcZone::ZeroOffset));
}

// Has no failure result: an open or query error becomes the one line of the returned text.
std::string library_summary_text(const fs::path& library_db) {
  auto db = db::open_database(library_db);
  if (!db) return fmt::format("library_db_open_error: {}\n", db.error().message);
  auto songs = db::query_all_songs(*db);
  if (!songs) return fmt::format("library_db_query_error: {}\n", songs.error().message);

  // The map sorts the statuses by name, so the counts come out in a stable order.
  std::map<std::string, std::size_t> per_status;
  for (const auto& song : *songs) ++per_status[song.status];
  // "Newest first" rests on the ids: the highest comes first.
  std::ranges::sort(*songs, std::ranges::greater{}, &db::SongRecord::id);

  std::string text = fmt::format("total_songs: {}\n", songs->size());
  for (const auto& [status, count] : per_status) text += fmt::format("  {}: {}\n", status, count);
  text += "\nrecent_error_messages (newest first, up to 20):\n";
  std::size_t listed = 0;
  for (const auto& song : *songs) {
    if (listed == kRecentErrors) break;
    // A failed song without a message is counted in the totals above but takes none of the 20
    // places.
    if (song.status != db::song_status::kError || !song.error_message) continue;
    std::string message = *song.error_message;
    // Each message must stay on its own list line; a "\r\n" becomes two spaces.
    std::ranges::replace(message, '\n', ' ');
    std::ranges::replace(message, '\r', ' ');
    text += fmt::format("  - {}\n", message);
    ++listed;
  }
  if (listed == 0) text += "  (none)\n";
  return text;
}

fs::path default_diagnostics_path(const core::DataDir& data_dir, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  // The stamp is in UTC and whole seconds, so two exports in one second share a name and the later
  // replaces the earlier. It takes 16 characters for a four-digit year.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return data_dir.root / fmt::format("diagnostics-{}.zip", stamp);
}

std::expected<fs::path, std::string> export_diagnostics(const core::DataDir& data_dir, const fs::path& library_db,
                                                        std::optional<fs::path> target,
                                                        std::chrono::system_clock::time_point now) {
  fs::path path;
  if (target) {
    auto checked = check_requested_target(data_dir, *target);
    if (!checked) return std::unexpected(fmt::format("create zip failed at {}: {}", target->string(), checked.error()));
    path = std::move(*target);
  } else {
    path = default_diagnostics_path(data_dir, now);
    std::error_code error;
    // Only the default target has its folder made; a requested one must already have it.
    fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(fmt::format("create parent dir failed: {}", error.message()));
  }
  if (auto replaceable = check_replaceable(path); !replaceable) {
    return std::unexpected(fmt::format("create zip failed at {}: {}", path.string(), replaceable.error()));
  }
  auto temporary = path;
  // Appended to the whole name: "a.zip" gives "a.zip.tmp". In the same folder the rename stays
  // within one file system and replaces the target in a single step.
  temporary += ".tmp";
  auto file = create_temporary(temporary);
  if (!file) return std::unexpected(fmt::format("create zip failed at {}: {}", path.string(), file.error()));
  auto written = write_zip(data_dir, library_db, now, *file);
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(fmt::format("zip finalize failed: {}", errno_text(errno)));
  }
  // Covers a failed write and a failed rename alike, so neither leaves the temporary file behind.
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(written.error());
  }
  return path;
}

}  // namespace kivo::app
