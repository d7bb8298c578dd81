/*
 * Checks that a stored FLAC file is complete without decoding all of it. check_stored_audio opens
 * the file, reads the stream header, compares the claimed length with the song's duration through
 * check_audio_length, and finally seeks to the last frame. The decoder reports through callbacks,
 * which collect what they learn in one Seen value.
 */
#include "kivo/core/stored_audio.hpp"

#include <FLAC/stream_decoder.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "file_io.hpp"

namespace kivo::core {
namespace {

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// Filled by the callbacks during the decoder calls; info stays empty if no stream header was met.
struct Seen {
  std::optional<FLAC__StreamMetadata_StreamInfo> info;
  bool damaged = false;  // a frame that did not decode
};

// The samples themselves are not needed, so they are ignored and decoding goes on.
FLAC__StreamDecoderWriteStatus keep_going(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                          void*) noexcept {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void take_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) noexcept {
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) static_cast<Seen*>(client)->info = metadata->data.stream_info;
}

void note_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) noexcept {
  static_cast<Seen*>(client)->damaged = true;
}

}  // namespace

std::expected<void, std::string> check_audio_length(std::string_view name, std::uint64_t frames,
                                                    std::uint32_t sample_rate, std::optional<double> duration_seconds) {
  // Without a usable duration or rate there is nothing to compare with, so the length passes.
  if (!duration_seconds || !std::isfinite(*duration_seconds) || sample_rate == 0) return {};
  const double expected = std::round(*duration_seconds * sample_rate);
  // For 10 s at 44100 Hz, 441000 frames are expected. The allowance is added to the held frames,
  // which avoids an unsigned subtraction below zero, and a shortfall of exactly the allowance
  // already fails.
  if (static_cast<double>(frames + kStemShortfallFrames) > expected) return {};
  return std::unexpected(fmt::format("{} holds {:.1f} s of the song's {:.1f} s", name,
                                     static_cast<double>(frames) / sample_rate, *duration_seconds));
}

std::expected<void, std::string> check_stored_audio(const std::filesystem::path& file,
                                                    std::optional<double> duration_seconds) {
  const auto name = file.filename().string();
  auto opened = file_io::File::open_regular(file);
  if (!opened) {
    if (opened.error() == std::errc::no_such_file_or_directory) return std::unexpected(name + " is missing");
    return std::unexpected(fmt::format("{} is not a FLAC file we can read: {}", name, opened.error().message()));
  }
  // fclose will close the descriptor it was given, while opened closes its own. The duplicate
  // gives each one to close.
  const int fd = ::dup(opened->descriptor());
  std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (stream == nullptr) {
    if (fd >= 0) ::close(fd);
    return std::unexpected(fmt::format("{} is not a FLAC file we can read: {}", name, file_io::os_error_text(errno)));
  }
  DecoderPtr decoder(FLAC__stream_decoder_new());
  if (!decoder) {
    // The decoder has not taken the stream over yet, so it must be closed by hand here.
    std::fclose(stream);
    return std::unexpected(name + " is not a FLAC file we can read: out of memory");
  }
  Seen seen;
  // The decoder owns the stream from here and closes it when it is finished or deleted.
  if (FLAC__stream_decoder_init_FILE(decoder.get(), stream, keep_going, take_metadata, note_error, &seen) !=
          FLAC__STREAM_DECODER_INIT_STATUS_OK ||
      !FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !seen.info) {
    return std::unexpected(fmt::format("{} is not a FLAC file we can read: {}", name,
                                       FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder.get())]));
  }
  const auto total = seen.info->total_samples;
  // In a FLAC header a total of 0 means the length is unknown. It must be refused before total - 1
  // below, which would wrap around.
  if (total == 0) return std::unexpected(name + " does not say how long it is");
  if (auto covered = check_audio_length(name, total, seen.info->sample_rate, duration_seconds); !covered) {
    return covered;
  }
  // The header was written before the audio: a cut file still claims its full length, so the
  // last frame must be found too.
  if (!FLAC__stream_decoder_seek_absolute(decoder.get(), total - 1) || seen.damaged) {
    return std::unexpected(name + " ends before its last frame");
  }
  return {};
}

}  // namespace kivo::core
