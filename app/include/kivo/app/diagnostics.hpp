#pragma once
// The diagnostics export: one zip a user can send, with the program's log files, a short
// description of the system and a summary of the library with its latest error messages.
//
// Entries, in this order: "logs/<name>" for every regular file directly in the data folder's
// "logs" folder (in listing order), "system_info.txt", "library_summary.txt". Each is Deflate at
// level 6, dated 1980-01-01 00:00:00, mode 0100644.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kivo/core/data_dir.hpp"

namespace kivo::app {

// "app_version", "os", "family", "arch", "data_dir" and "generated_at" (`now` in RFC 3339 with a
// "+00:00" offset and as many fractional digits as it needs), one "name: value" line each.
std::string system_info_text(const core::DataDir& data_dir, std::chrono::system_clock::time_point now);

// "total_songs: N", one "  <status>: N" line per status in byte order, then the newest 20 error
// messages of failed songs (highest id first, line breaks turned into blanks) or "  (none)".
// Opens (and so creates) the library at `library_db`; when that or the reading fails, the text
// is "library_db_open_error: ..." or "library_db_query_error: ..." instead.
std::string library_summary_text(const std::filesystem::path& library_db);

// "diagnostics-<now as %Y%m%dT%H%M%SZ>.zip" in the data folder.
std::filesystem::path default_diagnostics_path(const core::DataDir& data_dir,
                                               std::chrono::system_clock::time_point now);

// Writes the zip to `target` (default_diagnostics_path when none), creating its parent folders
// and replacing a file that is there, and answers its path. Failures: "create parent dir failed:
// {}", "create zip failed at {path}: {}", "bundling logs failed: {}", "zip entry start failed:
// {}", "write system_info failed: {}", "write library_summary failed: {}", "zip finalize failed:
// {}"; what was written by then stays. A symbolic link or anything but a regular file at
// `target` is refused rather than written through.
std::expected<std::filesystem::path, std::string> export_diagnostics(const core::DataDir& data_dir,
                                                                     const std::filesystem::path& library_db,
                                                                     std::optional<std::filesystem::path> target,
                                                                     std::chrono::system_clock::time_point now);

}  // namespace kivo::app
