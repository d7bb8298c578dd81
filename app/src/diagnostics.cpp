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
#include "kivo/db/utf8.hpp"
#include "kivo/log/format.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecentErrors = 20;

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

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
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return errno_text(errno);
    return std::nullopt;
  }

 private:
  int fd_;
};

// The whole file; it is read before its entry starts, so the entry's size is known.
std::expected<std::string, std::string> read_file(const fs::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.get() < 0) return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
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
  start.tm_year = 80;
  start.tm_mday = 1;
  start.tm_isdst = -1;
  return std::mktime(&start);
}

class ZipWriter {
 public:
  ZipWriter() : archive_(archive_write_new(), &archive_write_free) {}

  std::expected<void, std::string> open(int fd) {
    if (!archive_) return std::unexpected("out of memory");
    if (archive_write_set_format_zip(archive_.get()) != ARCHIVE_OK ||
        archive_write_set_options(archive_.get(), "zip:compression=deflate,zip:compression-level=6") != ARCHIVE_OK ||
        archive_write_open_fd(archive_.get(), fd) != ARCHIVE_OK) {
      return std::unexpected(error_text());
    }
    return {};
  }

  std::expected<void, std::string> start_entry(const std::string& name, std::size_t size) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    if (!entry) return std::unexpected("out of memory");
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), earliest_zip_time(), 0);
    if (archive_write_header(archive_.get(), entry.get()) < ARCHIVE_WARN) return std::unexpected(error_text());
    return {};
  }

  std::expected<void, std::string> write(std::string_view data) {
    std::size_t written = 0;
    while (written < data.size()) {
      const la_ssize_t n = archive_write_data(archive_.get(), data.data() + written, data.size() - written);
      if (n <= 0) return std::unexpected(error_text());
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::expected<void, std::string> finish() {
    if (archive_write_close(archive_.get()) != ARCHIVE_OK) return std::unexpected(error_text());
    return {};
  }

 private:
  std::string error_text() const {
    const char* text = archive_error_string(archive_.get());
    return text != nullptr ? text : "unknown archive error";
  }

  std::unique_ptr<archive, decltype(&archive_write_free)> archive_;
};

std::expected<void, std::string> bundle_logs(ZipWriter& zip, const fs::path& logs) {
  std::error_code error;
  if (!fs::is_directory(logs, error)) return {};
  fs::directory_iterator it(logs, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const auto type = it->symlink_status(error).type();
    if (error) break;
    const std::string name = it->path().filename().string();
    if (type != fs::file_type::regular || !db::is_valid_utf8(name)) continue;
    auto content = read_file(it->path());
    if (!content) return std::unexpected(content.error());
    if (auto started = zip.start_entry("logs/" + name, content->size()); !started) return started;
    if (auto written = zip.write(*content); !written) return written;
  }
  if (error) return std::unexpected(error.message());
  return {};
}

// Opens `target` for writing without following a link at its last component, refuses what is
// not a regular file, then empties it.
std::expected<FileDescriptor, std::string> create_zip_file(const fs::path& target) {
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected("not a regular file");
  if (::ftruncate(file.get(), 0) != 0) return std::unexpected(errno_text(errno));
  return file;
}

}  // namespace

std::string system_info_text(const core::DataDir& data_dir, std::chrono::system_clock::time_point now) {
  return fmt::format("app_version: {}\nos: linux\nfamily: unix\narch: {}\ndata_dir: {}\ngenerated_at: {}\n", kVersion,
                     kArch, data_dir.root.string(),
                     log::rfc3339(now, log::FractionDigits::AsNeeded, log::UtcZone::ZeroOffset));
}

std::string library_summary_text(const fs::path& library_db) {
  auto db = db::open_database(library_db);
  if (!db) return fmt::format("library_db_open_error: {}\n", db.error().message);
  auto songs = db::query_all_songs(*db);
  if (!songs) return fmt::format("library_db_query_error: {}\n", songs.error().message);

  std::map<std::string, std::size_t> per_status;
  for (const auto& song : *songs) ++per_status[song.status];
  std::ranges::sort(*songs, std::ranges::greater{}, &db::SongRecord::id);

  std::string text = fmt::format("total_songs: {}\n", songs->size());
  for (const auto& [status, count] : per_status) text += fmt::format("  {}: {}\n", status, count);
  text += "\nrecent_error_messages (newest first, up to 20):\n";
  std::size_t listed = 0;
  for (const auto& song : *songs) {
    if (listed == kRecentErrors) break;
    if (song.status != db::song_status::kError || !song.error_message) continue;
    std::string message = *song.error_message;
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
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return data_dir.root / fmt::format("diagnostics-{}.zip", stamp);
}

std::expected<fs::path, std::string> export_diagnostics(const core::DataDir& data_dir, const fs::path& library_db,
                                                        std::optional<fs::path> target,
                                                        std::chrono::system_clock::time_point now) {
  const fs::path path = target ? std::move(*target) : default_diagnostics_path(data_dir, now);
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(fmt::format("create parent dir failed: {}", error.message()));
  }
  auto file = create_zip_file(path);
  if (!file) return std::unexpected(fmt::format("create zip failed at {}: {}", path.string(), file.error()));
  ZipWriter zip;
  if (auto opened = zip.open(file->get()); !opened) {
    return std::unexpected(fmt::format("create zip failed at {}: {}", path.string(), opened.error()));
  }

  if (auto bundled = bundle_logs(zip, data_dir.logs()); !bundled) {
    return std::unexpected(fmt::format("bundling logs failed: {}", bundled.error()));
  }
  const std::string system_info = system_info_text(data_dir, now);
  if (auto started = zip.start_entry("system_info.txt", system_info.size()); !started) {
    return std::unexpected(fmt::format("zip entry start failed: {}", started.error()));
  }
  if (auto written = zip.write(system_info); !written) {
    return std::unexpected(fmt::format("write system_info failed: {}", written.error()));
  }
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
  if (auto closed = file->close()) return std::unexpected(fmt::format("zip finalize failed: {}", *closed));
  return path;
}

}  // namespace kivo::app
