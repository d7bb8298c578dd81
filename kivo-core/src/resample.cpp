// Fixed-ratio resampling with soxr, fed 1024-frame chunks, flushed at the end and cut to exactly
// floor(n * output rate / input rate) frames.

#include <fmt/format.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "audio_widen.hpp"

#include "kivo/analysis/rates.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/resample.hpp"
#include "stereo_resampler.hpp"

namespace kivo::core {
namespace {

constexpr std::uint32_t kTargetRate = analysis::kSongRate;
// Every call that feeds input passes exactly this many frames, and a short last chunk is filled up
// with zeros to reach it.
constexpr std::size_t kChunkFrames = 1024;

// soxr_t is itself a pointer type, so SoxrPtr holds its pointee and each early return below frees
// the resampler.
struct SoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

std::unexpected<AudioError> resample_error(std::string cause) {
  return std::unexpected(AudioError::resample(std::move(cause)));
}

// Appends the resampler's output, never past the target length.
class OutputSink {
 public:
  // take never keeps more than target frames, so this reserve is enough for its inserts never to
  // reallocate.
  OutputSink(std::size_t target, std::size_t chunk_capacity, std::uint32_t rate)
      : target_(target), left_chunk_(chunk_capacity), right_chunk_(chunk_capacity) {
    audio_.left.reserve(target + kChunkFrames);
    audio_.right.reserve(target + kChunkFrames);
    audio_.sample_rate = rate;
  }

  // The pointers lead into the two chunk vectors, which the next soxr_process call overwrites.
  // take must copy the output out before that.
  std::array<soxr_buf_t, 2> buffers() { return {left_chunk_.data(), right_chunk_.data()}; }
  std::size_t capacity() const { return left_chunk_.size(); }
  // Looking at the left channel is enough because take appends the same count to both.
  bool full() const { return audio_.left.size() >= target_; }

  // With a target of 2205 and 2000 frames held, 500 new frames are cut to 205 and the other 295
  // are dropped. The inner min keeps the unsigned subtraction from wrapping below zero.
  void take(std::size_t frames) {
    const std::size_t kept = std::min(frames, target_ - std::min(target_, audio_.left.size()));
    audio_.left.insert(audio_.left.end(), left_chunk_.begin(), left_chunk_.begin() + static_cast<std::ptrdiff_t>(kept));
    audio_.right.insert(audio_.right.end(), right_chunk_.begin(),
                        right_chunk_.begin() + static_cast<std::ptrdiff_t>(kept));
  }

  // Moves the audio out, so this must be the last use of the sink.
  StereoAudio<double> release() { return std::move(audio_); }

 private:
  std::size_t target_;
  std::vector<float> left_chunk_;
  std::vector<float> right_chunk_;
  StereoAudio<double> audio_;
};

// Feeds one chunk (or, with no input, flushes once); true when the resampler produced output.
std::expected<bool, AudioError> process(soxr_t resampler, const float* left, const float* right, std::size_t frames,
                                        OutputSink& sink) {
  std::size_t offset = 0;
  bool produced = false;
  // The body has to run once even for frames == 0, which is how a flush is asked for.
  do {
    const std::array<soxr_cbuf_t, 2> input = {left + offset, right + offset};
    auto output = sink.buffers();
    std::size_t used = 0;
    std::size_t made = 0;
    const bool flushing = frames == 0;
    // A null input tells soxr that no more input will come, so it releases what its filter still
    // holds. The length passed with it is then 0.
    if (soxr_error_t error = soxr_process(resampler, flushing ? nullptr : input.data(), frames - offset, &used,
                                          output.data(), sink.capacity(), &made)) {
      return resample_error(fmt::format("process chunk: {}", error));
    }
    sink.take(made);
    produced = produced || made > 0;
    // soxr may take only part of the input when the output buffer fills up, so the next round
    // starts behind what was used.
    offset += used;
    // A flush is one call per process, repeated by the caller. A call that neither used nor made
    // anything would repeat forever, so it ends the loop too.
    if (flushing || (used == 0 && made == 0)) break;
  } while (offset < frames);
  return produced;
}

// Checks the request, creates the resampler, feeds whole chunks through process and then flushes
// until the sink holds the target length. The checks come first, so a refused request costs no
// allocation of audio.
std::expected<StereoAudio<double>, AudioError> resample_chunks(std::span<const float> left,
                                                               std::span<const float> right, std::uint32_t input_rate,
                                                               std::uint32_t output_rate) {
  // Channels of unequal length are cut to the shorter one, so no read runs past either span.
  const std::size_t n = std::min(left.size(), right.size());
  // This must stand before the call to resampled_frames, which divides by the input rate.
  if (input_rate < kMinSampleRate || input_rate > kMaxSampleRate) {
    return resample_error(fmt::format("create fft resampler: input rate {} Hz is outside {} to {} Hz", input_rate,
                                      kMinSampleRate, kMaxSampleRate));
  }
  // The target fixes the result's length: 44100 frames at 22050 Hz going to 44100 Hz give 88200.
  const std::uint64_t target = detail::resampled_frames(n, input_rate, output_rate);
  if (target > kMaxAudioFrames) {
    return resample_error(
        fmt::format("create fft resampler: {} frames at {} Hz would give more than {} frames "
                    "(2 hours at 44100 Hz)",
                    n, input_rate, kMaxAudioFrames));
  }
  // An empty input gives an empty result that still carries the output rate, without creating a
  // resampler.
  if (n == 0) return StereoAudio<double>{{}, {}, output_rate};

  soxr_error_t error = nullptr;
  // The _S formats mean split channels, one buffer each, which is why process hands soxr arrays of
  // two pointers rather than interleaved samples.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  // One thread does the work.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  SoxrPtr resampler(soxr_create(input_rate, output_rate, 2, &error, &io, &quality, &runtime));
  if (error != nullptr || !resampler) return resample_error(fmt::format("create fft resampler: {}", error));

  // Room for one chunk's output at this ratio, plus slack for what the filter releases at once.
  const std::size_t chunk_capacity =
      static_cast<std::size_t>(detail::resampled_frames(kChunkFrames, input_rate, output_rate)) + 2 * kChunkFrames;
  // From 48000 to 44100 Hz the capacity is 940 + 2048 = 2988 frames; from 22050 to 44100 Hz it is
  // 2048 + 2048 = 4096.
  OutputSink sink(target, chunk_capacity, output_rate);

  // Both start zeroed and are filled at most once, for the last chunk, so whatever lies behind the
  // copied frames is silence.
  std::array<float, kChunkFrames> last_left{};
  std::array<float, kChunkFrames> last_right{};
  // With n = 2500 the chunks start at 0, 1024 and 2048; the last holds 452 real frames and 572
  // zeros. What the padding adds to the output is cut off by the sink.
  for (std::size_t offset = 0; offset < n && !sink.full(); offset += kChunkFrames) {
    const std::size_t frames = std::min(kChunkFrames, n - offset);
    const float* chunk_left = left.data() + offset;
    const float* chunk_right = right.data() + offset;
    if (frames < kChunkFrames) {  // the last chunk is zero-padded to a whole chunk
      std::copy_n(chunk_left, frames, last_left.begin());
      std::copy_n(chunk_right, frames, last_right.begin());
      chunk_left = last_left.data();
      chunk_right = last_right.data();
    }
    if (auto done = process(resampler.get(), chunk_left, chunk_right, kChunkFrames, sink); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  // Flush what the filter still holds, so the result reaches the target length.
  while (!sink.full()) {
    // Each flush may release only a part, so it is repeated. One that yields nothing ends the
    // loop, which could otherwise spin without reaching the target.
    auto produced = process(resampler.get(), nullptr, nullptr, 0, sink);
    if (!produced) return std::unexpected(std::move(produced.error()));
    if (!*produced) break;
  }
  return sink.release();
}

}  // namespace

namespace detail {

// Multiplying before dividing keeps the fraction until the end: 1000 frames from 48000 to 44100 Hz
// are 918.75, so 918. The product of a 64-bit and a 32-bit number fits in 128 bits, and a quotient
// too large for the return type becomes UINT64_MAX, which the length check then refuses.
std::uint64_t resampled_frames(std::uint64_t frames, std::uint32_t input_rate, std::uint32_t output_rate) {
  // The __extension__ mark keeps pedantic builds from warning about the non-standard 128-bit type.
  __extension__ using Uint128 = unsigned __int128;
  const Uint128 exact = static_cast<Uint128>(frames) * output_rate / input_rate;
  return exact > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(exact);
}

std::expected<StereoAudio<double>, AudioError> resample_stereo(std::span<const float> left,
                                                               std::span<const float> right, std::uint32_t input_rate,
                                                               std::uint32_t output_rate) {
  // The sink reserves 8 bytes per frame and channel up front, so a long song can run out of memory
  // here. That becomes an ordinary error; other exceptions pass through.
  try {
    return resample_chunks(left, right, input_rate, output_rate);
  } catch (const std::bad_alloc&) {
    return resample_error("process chunk: out of memory");
  }
}

}  // namespace detail

std::expected<StereoAudio<double>, AudioError> resample_to_44k(std::span<const float> left,
                                                               std::span<const float> right, std::uint32_t input_rate) {
  return detail::resample_stereo(left, right, input_rate, kTargetRate);
}

// Decodes the file, then either widens the samples as they are or resamples them, so the result
// has the target rate on both paths.
std::expected<StereoAudio<double>, AudioError> load_audio_44k(const std::filesystem::path& path) {
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // Audio already at the target rate skips soxr, so its samples are not filtered.
  if (decoded->sample_rate == kTargetRate) return detail::widen(*decoded);
  // A rate so high that not one frame is left would make an empty song.
  const std::size_t n = std::min(decoded->left.size(), decoded->right.size());
  // Two frames at 96000 Hz come to 0.92 of a frame and are refused, while three come to 1.38 and
  // pass as one. This divides by the decoded rate before resample_chunks checks it, so
  // decode_audio_file must not return a rate of 0.
  if (detail::resampled_frames(n, decoded->sample_rate, kTargetRate) == 0) {
    return resample_error(fmt::format("create fft resampler: {} frames at {} Hz give no frame at {} Hz", n,
                                      decoded->sample_rate, kTargetRate));
  }
  return resample_to_44k(decoded->left, decoded->right, decoded->sample_rate);
}

}  // namespace kivo::core
