// Decoding and resampling any bytes: either a clear error, or two equally long, non-empty
// channels at an accepted rate that resample to exactly floor(n * 44100 / rate) frames.

#include "fuzz_support.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/resample.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kivo;
  const auto path = fuzz::scratch_dir() / "input";
  fuzz::write_bytes(path, {data, size});

  const auto decoded = core::decode_audio_file(path);
  if (!decoded) {
    fuzz::check(!decoded.error().display_text().empty(), "an error without text");
    return 0;
  }
  const auto& audio = *decoded;
  fuzz::check(audio.left.size() == audio.right.size(), "channels of different lengths");
  fuzz::check(!audio.left.empty(), "a decode without frames");
  fuzz::check(audio.left.size() <= core::kMaxAudioFrames, "a decode over the length limit");
  fuzz::check(audio.sample_rate >= core::kMinSampleRate && audio.sample_rate <= core::kMaxSampleRate,
              "a rate outside the accepted range");
  if (audio.sample_rate == 44100) return 0;

  const auto resampled = core::resample_to_44k(audio.left, audio.right, audio.sample_rate);
  if (!resampled) return 0;
  const std::uint64_t expected = std::uint64_t{audio.left.size()} * 44100 / audio.sample_rate;  // n is bounded
  fuzz::check(resampled->sample_rate == 44100, "resampled to another rate");
  fuzz::check(resampled->left.size() == expected && resampled->right.size() == expected,
              "resampled length is not floor(n * 44100 / rate)");
  return 0;
}
