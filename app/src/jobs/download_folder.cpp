/*
 * Makes a temporary folder for one job, ties its life to an object, and clears out folders that
 * dead processes left. create writes its process id into the folder's name, and
 * remove_stale_download_folders reads it back to tell a leftover from a folder in use. Both find
 * the parent through folder_root, so the same root leads them to the same place.
 */
#include "jobs/download_folder.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "kivo-yt-";

std::expected<fs::path, std::string> folder_root(const fs::path& root) {
  if (!root.empty()) return root;
  std::error_code error;
  auto temporary = fs::temp_directory_path(error);
  if (error) return std::unexpected("create temp dir: " + error.message());
  return temporary;
}

// Whether the folder named `name` may belong to a running job: its name holds the id of a live
// process.
bool held_by_live_process(std::string_view name) {
  // The caller must have checked the prefix first. "kivo-yt-4321-Ab12Cd" leaves "4321-Ab12Cd",
  // where the dash at 4 ends the id 4321.
  name.remove_prefix(kPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;  // an older release's name: no process
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || pid <= 0) return false;
  // Signal 0 only tests for the process; EPERM means it exists but may not be signalled.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::expected<DownloadFolder, std::string> DownloadFolder::create(const fs::path& root) {
  const auto parent = folder_root(root);
  if (!parent) return std::unexpected(parent.error());
  std::string name = (*parent / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so name then holds the real path.
  if (::mkdtemp(name.data()) == nullptr)
    return std::unexpected("create temp dir: " + std::string(std::strerror(errno)));
  return DownloadFolder(std::move(name));
}

// Empties the source's path, so only one of the two objects removes the folder.
DownloadFolder::DownloadFolder(DownloadFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

DownloadFolder::~DownloadFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

int remove_stale_download_folders(const fs::path& root) {
  const auto parent = folder_root(root);
  if (!parent) return 0;
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(*parent, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    struct stat info {};
    // The prefix test comes first because held_by_live_process relies on it. lstat does not follow
    // a symbolic link, so a link with a matching name is skipped.
    if (!name.starts_with(kPrefix) || ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || held_by_live_process(name)) {
      continue;
    }
    std::error_code ignored;
    if (fs::remove_all(it->path(), ignored) > 0 && !ignored) ++removed;
  }
  return removed;
}

}  // namespace kivo::app
