// 16-bit stereo FLAC files with libFLAC: fixed 4096-sample blocks, a seek point every 10 seconds,
// written through our own buffered file so I/O errors keep their operating-system message.

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "file_io.hpp"
#include "flac_sample.hpp"
#include "kivo/core/audio_error.hpp"
#include "kivo/core/flac_writer.hpp"

namespace kivo::core {
namespace {

constexpr std::uint32_t kBlockSize = 4096;
constexpr std::uint32_t kSeekSpacingSeconds = 10;
constexpr std::size_t kWriteBufferBytes = 256 * 1024;
// 65536 frames, or sixteen blocks, go to the encoder in one call, well within the 32-bit count it
// takes.
constexpr std::size_t kFramesPerCall = 1 << 16;

// Both helpers return std::unexpected, so their result can be returned from any function whose
// error is a string, whatever its value type.
std::unexpected<std::string> io_error(int error_number) {
  return std::unexpected(AudioError::io(std::error_code(error_number, std::system_category())).display_text());
}
std::unexpected<std::string> encode_error(std::string cause) {
  return std::unexpected(AudioError::encode(std::move(cause)).display_text());
}

// The client pointer of the three callbacks below. They can hand libFLAC only a status, so the
// errno waits here for encoder_state to put it into words. stdio uses the buffer as long as the
// file is open, so the file must be closed before the buffer is freed.
struct OutputFile {
  std::FILE* file = nullptr;
  int error_number = 0;  // the first failed write's errno
  std::unique_ptr<char[]> buffer;
};

// A short count is a failure, as the encoder needs all its bytes stored. noexcept because the
// caller is C code, which no exception may pass through.
FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t count, uint32_t,
                                           uint32_t, void* client) noexcept {
  auto* out = static_cast<OutputFile*>(client);
  if (std::fwrite(bytes, 1, count, out->file) == count) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  if (out->error_number == 0) out->error_number = errno;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// The encoder goes back when it finishes, to write the final stream information and seek points
// over what it wrote at the start.
FLAC__StreamEncoderSeekStatus seek_bytes(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) noexcept {
  auto* out = static_cast<OutputFile*>(client);
  // A seek writes out the buffered bytes first: a full disk shows here.
  if (::fseeko(out->file, static_cast<off_t>(offset), SEEK_SET) == 0) return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  if (out->error_number == 0) out->error_number = errno;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

// The encoder asks for positions while it writes the metadata, so that it can find those blocks
// again at the end.
FLAC__StreamEncoderTellStatus tell_bytes(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) noexcept {
  auto* out = static_cast<OutputFile*>(client);
  const off_t position = ::ftello(out->file);
  if (position < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(position);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct MetadataDeleter {
  void operator()(FLAC__StreamMetadata* metadata) const { FLAC__metadata_object_delete(metadata); }
};
using EncoderPtr = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;
using MetadataPtr = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

// The encoder's state, with the operating system's message when a write failed.
std::string encoder_state(const FLAC__StreamEncoder* encoder, const OutputFile& out) {
  std::string text = FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder)];
  // The state alone says little more than that a callback failed; the saved errno adds the reason,
  // such as a full disk.
  if (out.error_number != 0)
    text += fmt::format(" ({})", std::error_code(out.error_number, std::system_category()).message());
  return text;
}

// Placeholders every 10 seconds, filled in by the encoder when it finishes; none for no audio.
std::expected<MetadataPtr, std::string> seek_table(std::uint64_t frames, std::uint32_t sample_rate) {
  // Without audio, or at a rate the encoder will refuse anyway, there is nothing to point at.
  if (frames == 0 || sample_rate == 0 || sample_rate > FLAC__MAX_SAMPLE_RATE) return MetadataPtr{};
  MetadataPtr table(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
  // At 44100 Hz the points lie 441000 samples apart, so 30 seconds (1323000 frames) get points at
  // 0, 441000 and 882000. The rate limit above also keeps the product within 32 bits.
  if (!table ||
      !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
          table.get(), kSeekSpacingSeconds * sample_rate, frames) ||
      !FLAC__metadata_object_seektable_template_sort(table.get(), true)) {
    return encode_error("create flac writer: cannot build the seek table");
  }
  return table;
}

// Encodes the interleaved frames into a new file at `path`.
std::expected<void, std::string> encode_file(const std::filesystem::path& path, std::span<FLAC__int32> interleaved,
                                             std::size_t frames, std::uint32_t sample_rate) {
  OutputFile out;
  out.file = std::fopen(path.c_str(), "w+b");
  if (out.file == nullptr) return io_error(errno);
  // Closes the file on an early return. Declared after out, it is destroyed first, while the
  // buffer still exists.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_guard(out.file, std::fclose);
  out.buffer = std::make_unique<char[]>(kWriteBufferBytes);
  // The buffer has to be set before any other operation on the stream.
  std::setvbuf(out.file, out.buffer.get(), _IOFBF, kWriteBufferBytes);

  // Declared after the file guard, so on an early return the encoder is deleted while the file its
  // callbacks use is still open.
  EncoderPtr encoder(FLAC__stream_encoder_new());
  if (!encoder) return encode_error("create flac writer: cannot allocate the encoder");
  auto table = seek_table(frames, sample_rate);
  if (!table) return std::unexpected(table.error());
  FLAC__StreamMetadata* metadata[] = {table->get()};
  // These settings count only when made before the init call below, which is also where an
  // unsupported sample rate is refused.
  FLAC__stream_encoder_set_verify(encoder.get(), false);
  FLAC__stream_encoder_set_compression_level(encoder.get(), 4);
  FLAC__stream_encoder_set_channels(encoder.get(), 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
  FLAC__stream_encoder_set_sample_rate(encoder.get(), sample_rate);
  FLAC__stream_encoder_set_blocksize(encoder.get(), kBlockSize);
  FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), frames);
  // The table stays ours and the encoder fills in its points as it runs, so it must live until the
  // encoder has finished.
  if (*table) FLAC__stream_encoder_set_metadata(encoder.get(), metadata, 1);
  // No metadata callback is given: the encoder can seek, so it updates the header itself. Each
  // callback receives the address of out, which must therefore stay in place while the encoder is
  // at work.
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(encoder.get(), write_bytes, seek_bytes, tell_bytes, nullptr, &out);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    // ENCODER_ERROR only points to the encoder's own state; the other statuses name the reason
    // themselves.
    const std::string reason = init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                                   ? encoder_state(encoder.get(), out)
                                   : FLAC__StreamEncoderInitStatusString[init];
    return encode_error("create flac writer: " + reason);
  }

  // Frame number done starts at sample 2 * done, as the channels alternate. 150000 frames go in as
  // 65536, 65536 and 18928; with no frames the loop is skipped and the file holds metadata only.
  for (std::size_t done = 0; done < frames; done += kFramesPerCall) {
    const std::size_t count = std::min(kFramesPerCall, frames - done);
    if (!FLAC__stream_encoder_process_interleaved(encoder.get(), interleaved.data() + 2 * done,
                                                  static_cast<uint32_t>(count))) {
      return encode_error("flac write samples: " + encoder_state(encoder.get(), out));
    }
  }
  // The last frames, when short of a whole block, are encoded only here, and the header is
  // updated, so a write error may first show at this point.
  if (!FLAC__stream_encoder_finish(encoder.get())) {
    return encode_error("flac finalize: " + encoder_state(encoder.get(), out));
  }
  // Released from the guard so that it is not closed twice. fclose writes out what is still
  // buffered, and its failure must be reported before the file is renamed into place.
  if (std::fclose(file_guard.release()) != 0) {
    return encode_error(fmt::format("flac finalize: {}", std::error_code(errno, std::system_category()).message()));
  }
  return {};
}

}  // namespace

namespace {

// Fills a temporary file with the two channels as 16-bit FLAC.
file_io::FileWriter flac_file(std::span<const double> left, std::span<const double> right, std::uint32_t sample_rate) {
  // The spans are captured, not the samples, so both channels must outlive the returned writer;
  // the two functions below run it before they return.
  return [left, right, sample_rate](const std::filesystem::path& temporary) -> std::expected<void, std::string> {
    // Channels of unequal length are cut to the shorter one.
    const std::size_t frames = std::min(left.size(), right.size());
    std::vector<FLAC__int32> interleaved;
    try {
      // Eight bytes a frame: three minutes at 44100 Hz take about 64 MB, so running out is
      // reported as an encode error here.
      interleaved.resize(2 * frames);
    } catch (const std::bad_alloc&) {
      return encode_error(fmt::format("out of memory for {} frames", frames));
    }
    // Left goes to the even places and right to the odd ones, the order the encoder reads: L0 R0
    // L1 R1.
    for (std::size_t i = 0; i < frames; ++i) {
      interleaved[2 * i] = detail::to_pcm16(left[i]);
      interleaved[2 * i + 1] = detail::to_pcm16(right[i]);
    }
    return encode_file(temporary, interleaved, frames, sample_rate);
  };
}

// Given to file_io as its error text, so a refused target or a failed flush or rename carries the
// audio io prefix too.
std::string audio_io_error(std::error_code error) { return AudioError::io(error).display_text(); }

}  // namespace

std::expected<void, std::string> write_flac_stereo16(const std::filesystem::path& path, std::span<const double> left,
                                                     std::span<const double> right, std::uint32_t sample_rate) {
  // A bare file name has no parent, and an empty path cannot be created.
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(AudioError::io(error).display_text());
  }
  return file_io::write_replacing(path, flac_file(left, right, sample_rate), audio_io_error);
}

std::expected<void, std::string> save_stems(const std::filesystem::path& dir, const analysis::Stems& stems,
                                            std::uint32_t sample_rate) {
  if (auto created = file_io::create_directories(dir); !created) return created;
  // Both encoded at once; the vocals go into place first, as when written one after the other.
  const file_io::FileToWrite files[] = {
      {dir / "vocals.flac", flac_file(stems.vocals_left, stems.vocals_right, sample_rate)},
      {dir / "instrumental.flac", flac_file(stems.instrumental_left, stems.instrumental_right, sample_rate)},
  };
  // When only the instrumental fails, the new vocals stay in place; when the vocals fail, neither
  // file is replaced.
  return file_io::write_replacing_together(files, audio_io_error);
}

}  // namespace kivo::core
