#pragma once
// The video import's download folder: "kivo-yt-<pid>-XXXXXX" in the temporary-files folder,
// the job's own, removed with everything in it when the job lets it go. A folder whose process
// is gone (the program was killed or closed during a download) is removed at the next start.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace kivo::app {

class DownloadFolder {
 public:
  // A new folder in `root`, or in the system's temporary folder (TMPDIR, else /tmp) when `root`
  // is empty. Fails with "create temp dir: " and the system's text.
  static std::expected<DownloadFolder, std::string> create(const std::filesystem::path& root);

  DownloadFolder(DownloadFolder&& other) noexcept;
  DownloadFolder& operator=(DownloadFolder&&) = delete;
  ~DownloadFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit DownloadFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes the download folders in `root` (the system's temporary folder when empty) that no
// running process holds: this user's "kivo-yt-*" folders whose name names no live process (or
// no process at all, as an older release named them). The number removed.
int remove_stale_download_folders(const std::filesystem::path& root);

}  // namespace kivo::app
