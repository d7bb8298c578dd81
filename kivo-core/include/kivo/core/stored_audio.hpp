#pragma once
// Whether a song's stored audio (its "original.flac" or a stem) holds the whole song: a file cut
// short by a crash or a full disk must never be played or analysed as the song.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::core {

// Frames a stem may lack against its song: the mask separator keeps whole blocks of 1,024 frames.
inline constexpr std::uint64_t kStemShortfallFrames = 1024;

// Checks that `frames` at `sample_rate` cover the song's `duration_seconds` (less than
// kStemShortfallFrames short); without a duration there is nothing to compare. Fails with
// "<name> holds 4.9 s of the song's 201.0 s".
std::expected<void, std::string> check_audio_length(std::string_view name, std::uint64_t frames,
                                                    std::uint32_t sample_rate, std::optional<double> duration_seconds);

// Checks a stored FLAC file without decoding it: its header's length against the song's
// (check_audio_length), and that its last frame is where the header says. Fails with
// "<name> is missing", "<name> is not a FLAC file we can read: <why>", "<name> does not say how
// long it is", "<name> ends before its last frame" or check_audio_length's text, <name> being
// the file's name.
std::expected<void, std::string> check_stored_audio(const std::filesystem::path& file,
                                                    std::optional<double> duration_seconds);

}  // namespace kivo::core
