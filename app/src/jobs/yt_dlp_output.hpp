#pragma once
// What the video import reads from yt-dlp: the video's id and title, the download's progress
// lines, and which file of its download folder is the audio.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivo::app {

struct VideoMetadata {
  std::string id;     // never empty
  std::string title;  // the id when yt-dlp printed none
};

// The metadata run's standard output ("<id>\n<title>\n"): the first line trimmed is the id,
// the second trimmed the title. Fails with "yt-dlp did not return a video id" when the first
// line is missing or blank.
std::expected<VideoMetadata, std::string> parse_video_metadata(std::string_view output);

// The import's progress for one line of the download run's standard output, a fraction from
// 0.1 (nothing downloaded) to 0.7 (all of it): for a line with "[download]" and a "%", the
// last word before the first "%" read as a percentage p, giving 0.1 + 0.6 * clamp(p, 0, 100)
// / 100 in 32-bit arithmetic. A "nan" percentage gives NaN. Any other line, or a word that is
// not a number, gives none.
std::optional<float> parse_download_percent(std::string_view line);

// One entry of the download folder, in listing order.
struct FolderEntry {
  std::filesystem::path path;
  bool regular_file = false;
};

// The downloaded audio among the folder's entries: the first regular file with the extension
// exactly ".mp3", else the last regular file listed; none when there is no regular file.
std::optional<std::filesystem::path> choose_output_file(std::span<const FolderEntry> entries);

}  // namespace kivo::app
