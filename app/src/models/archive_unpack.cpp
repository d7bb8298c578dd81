// Unpacks the model archive entry by entry, writing each entry ourselves: only regular files
// and folders, named relative to the target without "..", created anew without following a
// link. An archive is refused at its first other entry.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kivo/app/archive_unpack.hpp"
#include "posix_file.hpp"

namespace kivo::app {
namespace {

using posix_file::Fd;
using posix_file::system_text;
using posix_file::write_all;

constexpr std::size_t kReadBuffer = 8 * 1024;   // the compressed archive is read in pieces of this size
constexpr std::size_t kCopyBuffer = 64 * 1024;  // unpacked data is written in pieces of this size
constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::string reader_text(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "the model archive cannot be read";
}

std::string refused(std::string_view name, std::string_view reason) {
  return fmt::format("unsafe entry in model archive: {} ({})", name, reason);
}

// The entry's name as folder components below the target ("." parts dropped); an error for an
// absolute name or one with "..".
std::expected<std::vector<std::string>, std::string> components_of(std::string_view name) {
  if (name.starts_with('/')) return std::unexpected(refused(name, "an absolute name"));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const auto part = name.substr(start, end - start);
    if (part == "..") return std::unexpected(refused(name, "a name that leaves the models folder"));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Opens (creating when missing) each folder of `parts` in turn below `root`, never through a link.
std::expected<Fd, std::string> open_folders(const Fd& root, std::span<const std::string> parts) {
  Fd current(::dup(root.get()));
  if (!current.is_open()) return std::unexpected(system_text(errno));
  for (const auto& part : parts) {
    if (::mkdirat(current.get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return std::unexpected(system_text(errno));
    }
    Fd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.is_open()) return std::unexpected(system_text(errno));
    current = std::move(next);
  }
  return current;
}

std::expected<void, std::string> write_file(archive* reader, const Fd& root, std::span<const std::string> parts) {
  auto folder = open_folders(root, parts.first(parts.size() - 1));
  if (!folder) return std::unexpected(folder.error());
  Fd file(
      ::openat(folder->get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!file.is_open()) return std::unexpected(system_text(errno));
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    const auto n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(reader_text(reader));
    if (n == 0) break;
    if (auto written = write_all(file, std::span(buffer.data(), static_cast<std::size_t>(n))); !written) return written;
  }
  return file.close();
}

// Why an entry of this kind is refused; none for a regular file or a folder.
std::optional<std::string_view> refusal_of(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return "a hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: return std::nullopt;
    case AE_IFLNK: return "a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK: return "a device";
    case AE_IFIFO: return "a named pipe";
    default: return "not a regular file or folder";
  }
}

std::expected<void, std::string> unpack_entry(archive* reader, archive_entry* entry, const Fd& root) {
  const char* raw_name = archive_entry_pathname(entry);
  const std::string_view name = raw_name != nullptr ? raw_name : "";
  if (name.empty()) return std::unexpected(refused("\"\"", "an empty name"));
  if (const auto reason = refusal_of(entry)) return std::unexpected(refused(name, *reason));
  auto parts = components_of(name);
  if (!parts) return std::unexpected(parts.error());
  if (archive_entry_filetype(entry) == AE_IFDIR) {
    auto folder = open_folders(root, *parts);
    if (!folder) return std::unexpected(folder.error());
    return {};
  }
  if (parts->empty()) return std::unexpected(refused(name, "a file without a name"));
  return write_file(reader, root, *parts);
}

}  // namespace

std::expected<void, std::string> unpack_models_archive(const std::filesystem::path& archive_path,
                                                       const std::filesystem::path& target) {
  Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.is_open()) return std::unexpected(system_text(errno));

  Reader reader(archive_read_new(), &archive_read_free);
  if (!reader) return std::unexpected(std::string("the model archive cannot be read: out of memory"));
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), kReadBuffer) != ARCHIVE_OK) {
    return std::unexpected(reader_text(reader.get()));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return std::unexpected(reader_text(reader.get()));
    if (auto unpacked = unpack_entry(reader.get(), entry, root); !unpacked) return unpacked;
  }
  return {};
}

}  // namespace kivo::app
