#pragma once
// What the commands write to the log. Each command writes one info-level entry line on its
// area's target once all its arguments are read (never for a refused argument), for example
// log::info(kLibraryTarget, "command delete_song", {log::field("song_id", id)}). An error that
// is "logged" is written at error level with the error text as its message, on the same target,
// just before the command answers with it.

#include <expected>
#include <string>
#include <string_view>

namespace kivo::app {

// The areas' log targets.
inline constexpr std::string_view kLibraryTarget = "kivo_app::library";
inline constexpr std::string_view kAnalysisTarget = "kivo_app::analysis";
inline constexpr std::string_view kPlaybackTarget = "kivo_app::playback";
inline constexpr std::string_view kImportTarget = "kivo_app::import";
inline constexpr std::string_view kReprocessTarget = "kivo_app::reprocess";
inline constexpr std::string_view kSimilarityTarget = "kivo_app::similarity";
// The page's own lines, forwarded by log_from_frontend.
inline constexpr std::string_view kFrontendTarget = "frontend";

// Logs `text` at error level on `target` and gives it back as the command's failure.
std::unexpected<std::string> logged_error(std::string_view target, std::string text);

}  // namespace kivo::app
