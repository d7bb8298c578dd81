/*
 * Brings audio whose sample rate changes along the way to one rate. Each stretch runs from its
 * first frame to the start of the next, and the highest rate present wins, so stretches are only
 * ever converted upwards. The joined length is checked before anything is allocated or converted.
 */
#include "rate_stretches.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kivo/log/log.hpp"
#include "stereo_resampler.hpp"

namespace kivo::core::detail {
namespace {

constexpr std::string_view kLogTarget = "kivo_core::audio_io";

}  // namespace

AudioError audio_too_long() {
  return AudioError::decode(fmt::format("audio longer than {} frames (2 hours at 44100 Hz) refused", kMaxAudioFrames));
}

// No stretches leaves the audio untouched, and a single one only sets its rate. On an error
// `audio` is unchanged, because the result is built apart and moved in at the end.
std::expected<void, AudioError> join_rate_stretches(StereoAudio<float>& audio, std::span<const RateStretch> stretches) {
  if (stretches.empty()) return {};
  if (stretches.size() == 1) {
    audio.sample_rate = stretches.front().rate;
    return {};
  }
  const std::uint32_t rate =
      std::max_element(stretches.begin(), stretches.end(), [](auto& a, auto& b) { return a.rate < b.rate; })->rate;
  const std::size_t n = std::min(audio.left.size(), audio.right.size());
  // Starts must ascend and stay within n, or the unsigned subtractions below would wrap. Starts 0
  // and 1000 with n = 5000 give 1000 and 4000 frames.
  auto end_of = [&](std::size_t i) { return i + 1 < stretches.size() ? stretches[i + 1].first : n; };

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    total += resampled_frames(end_of(i) - stretches[i].first, stretches[i].rate, rate);
    // The limit applies to frames at the joined rate, so audio within it before conversion can
    // still be refused.
    if (total > kMaxAudioFrames) return std::unexpected(audio_too_long());
  }
  log::info(kLogTarget, "sample rate changes mid-stream; stretches converted to one rate",
            {log::field("stretches", stretches.size()), log::field("sample_rate", rate)});

  StereoAudio<float> joined;
  joined.sample_rate = rate;
  joined.left.reserve(static_cast<std::size_t>(total));
  joined.right.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const std::size_t first = stretches[i].first;
    const std::size_t count = end_of(i) - first;
    const auto left = std::span<const float>(audio.left).subspan(first, count);
    const auto right = std::span<const float>(audio.right).subspan(first, count);
    if (stretches[i].rate == rate) {
      joined.left.insert(joined.left.end(), left.begin(), left.end());
      joined.right.insert(joined.right.end(), right.begin(), right.end());
      continue;
    }
    auto converted = resample_stereo(left, right, stretches[i].rate, rate);
    if (!converted) {
      return std::unexpected(
          AudioError::decode(fmt::format("rate change at frame {}: {}", first, converted.error().cause)));
    }
    joined.left.insert(joined.left.end(), converted->left.begin(), converted->left.end());
    joined.right.insert(joined.right.end(), converted->right.begin(), converted->right.end());
  }
  audio = std::move(joined);
  return {};
}

}  // namespace kivo::core::detail
