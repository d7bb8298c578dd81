/*
 * Turns audio samples into beat times and a tempo. The samples become a log-mel spectrogram, from
 * which the model gives a beat and a downbeat logit per frame; long songs go through in
 * overlapping chunks joined into one frame sequence. The beat curve's autocorrelation narrows the
 * decoder's tempo range. The decoded beat frames then lose their double-time runs, are refined
 * between frames and become seconds. A model or decoder error ends the run and is passed up
 * unchanged.
 */
#include "kivo/analysis/beat_detection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "elapsed.hpp"
#include "kivo/analysis/beat_spectrogram.hpp"
#include "kivo/analysis/dbn/decode.hpp"
#include "kivo/analysis/octave_dedup.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {
namespace {

namespace log = kivo::log;

constexpr std::string_view kTarget = "kivo_analysis::beat_detection";
constexpr std::size_t kChunkSamples = 661'500;  // 30 s
constexpr std::size_t kChunkHop = 551'250;      // 25 s, 1,250 frames
// If a full chunk yields 1,501 frames, chunk 0 ends at frame 1,500 and chunk 1 starts at frame
// 1,250, so dropping its first 251 frames resumes at 1,501 with no gap or repeat. The value must
// change together with the chunk length and hop.
constexpr std::size_t kDroppedFrames = 251;     // overlap kept only from the earlier chunk
constexpr std::size_t kMinAnchorFrames = 32;
constexpr double kFramesPerMinute = 60.0 * kBeatFps;
// Factor on either side of the tempo found: 120 BPM gives about 90.9 to 158.3 BPM before the
// decoder's default limits cut it.
constexpr double kAnchorRange = 1.3195079107728942;  // 2^0.4
constexpr double kFrameSeconds = 1.0 / kBeatFps;

double logistic(float logit) { return 1.0 / (1.0 + std::exp(-static_cast<double>(logit))); }

}  // namespace

std::expected<BeatActivations, std::string> beat_this_spectrogram(ModelSession& session,
                                                                  std::span<const double> samples) {
  const auto started = std::chrono::steady_clock::now();
  if (samples.size() < kMinBeatSamples) {
    return std::unexpected(fmt::format("beat tracking: audio too short: {} samples at {} Hz, need at least {}",
                                       samples.size(), kAnalysisRate, kMinBeatSamples));
  }
  const std::size_t frames = beat_frame_count(samples.size());
  const auto spectrogram = beat_log_mel(samples);
  log::info(kTarget, "analysis: beat_this spectrogram done",
            {log::field("engine", "beat_this"), log::field("samples", samples.size()), log::field("n_frames", frames),
             log::field("spectrogram_elapsed_ms", elapsed_ms(started))});

  const auto inference_started = std::chrono::steady_clock::now();
  // The view only points into the spectrogram, which must stay alive until run returns.
  const TensorView input{"input_spectrogram", {1, static_cast<std::int64_t>(frames), kMelBands}, spectrogram};
  static const std::vector<std::string> outputs{"beat", "downbeat"};
  auto result = session.run({&input, 1}, outputs);
  if (!result) return std::unexpected(result.error());
  if (result->size() != outputs.size()) {
    return std::unexpected(fmt::format("beat model returned {} outputs, expected 2", result->size()));
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (auto checked = expect_shape((*result)[i], outputs[i], {1, static_cast<std::int64_t>(frames)}); !checked)
      return std::unexpected(checked.error());
  }
  log::info(kTarget, "analysis: beat_this session.run done",
            {log::field("engine", "beat_this"), log::field("n_frames", frames),
             log::field("inference_elapsed_ms", elapsed_ms(inference_started))});

  BeatActivations activations;
  activations.beat.reserve(frames);
  activations.downbeat.reserve(frames);
  for (float logit : (*result)[0].data) activations.beat.push_back(logistic(logit));
  for (float logit : (*result)[1].data) activations.downbeat.push_back(logistic(logit));
  return activations;
}

// Up to 30 s runs in one piece. For 1,000,000 samples the chunks are 0 to 661,500 and 551,250 to
// 1,000,000. A failing chunk fails the whole song, as a hole would shift all later beat times.
std::expected<BeatActivations, std::string> beat_activations(ModelSession& session, std::span<const double> samples) {
  const std::size_t n = samples.size();
  if (n <= kChunkSamples) return beat_this_spectrogram(session, samples);

  BeatActivations joined;
  for (std::size_t k = 0;; ++k) {
    const std::size_t start = kChunkHop * k;
    const std::size_t end = std::min(n, start + kChunkSamples);
    auto chunk = beat_this_spectrogram(session, samples.subspan(start, end - start));
    if (!chunk) return std::unexpected(chunk.error());
    // The min keeps the iterator in range when a chunk has fewer frames than are dropped; it then
    // adds nothing. Both curves have equal length, so one skip serves both.
    const std::size_t skip = k == 0 ? 0 : std::min(chunk->beat.size(), kDroppedFrames);
    joined.beat.insert(joined.beat.end(), chunk->beat.begin() + static_cast<std::ptrdiff_t>(skip), chunk->beat.end());
    joined.downbeat.insert(joined.downbeat.end(), chunk->downbeat.begin() + static_cast<std::ptrdiff_t>(skip),
                           chunk->downbeat.end());
    if (start + kChunkSamples >= n) break;
  }
  return joined;
}

// Takes the beat period as the lag at which the mean-free curve correlates best with itself, then
// turns it into a tempo with a band around it. Fewer than 32 frames or no positive peak gives
// nothing, and the caller keeps the decoder's default range.
std::optional<TempoAnchor> tempo_anchor(std::span<const double> beat) {
  const std::size_t frames = beat.size();
  if (frames < kMinAnchorFrames) return std::nullopt;
  double mean = 0.0;
  for (double value : beat) mean += value;
  mean /= static_cast<double>(frames);
  std::vector<double> x(frames);
  for (std::size_t i = 0; i < frames; ++i) x[i] = beat[i] - mean;

  // The decoder's default tempo range bounds both the lags searched and the anchor's range.
  const DbnConfig defaults = dbn_config_default();
  // A lag is frames per beat, so the fastest tempo gives the shortest lag. lo_lag must not exceed
  // hi_lag, since r[lo_lag] is the first best value read.
  const std::size_t lo_lag =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(kFramesPerMinute / defaults.max_bpm)));
  const std::size_t hi_lag =
      std::min(frames - 1, static_cast<std::size_t>(std::ceil(kFramesPerMinute / defaults.min_bpm)));
  std::vector<double> r(hi_lag + 1, 0.0);
  std::size_t best = lo_lag;
  for (std::size_t lag = lo_lag; lag <= hi_lag; ++lag) {
    double sum = 0.0;
    for (std::size_t m = 0; m + lag < frames; ++m) sum += x[m] * x[m + lag];
    r[lag] = sum;
    if (sum > r[best]) best = lag;
  }
  // A curve without any periodicity (silence, a constant) gives no tempo; the bound only
  // absorbs the rounding left by removing the mean.
  double energy = 0.0;
  for (double value : beat) energy += value * value;
  if (!(r[best] > 1e-12 * energy)) return std::nullopt;

  double lag = static_cast<double>(best);
  // A parabola through the peak and its neighbours places it between whole lags: values 6, 10, 8
  // at lags 24, 25, 26 give 0.5 * (6 - 8) / -6 = 0.17, so lag 25.17, or 119.2 BPM at 50 frames per
  // second. At the ends of the range one neighbour was never computed.
  if (best > lo_lag && best < hi_lag) {
    const double below = r[best - 1];
    const double at = r[best];
    const double above = r[best + 1];
    const double curvature = below - 2.0 * at + above;
    if (std::abs(curvature) > 1e-12) {
      const double offset = 0.5 * (below - above) / curvature;
      if (std::isfinite(offset) && std::abs(offset) < 1.0) lag += offset;
    }
  }
  const double bpm = kFramesPerMinute / lag;  // lag >= 12 after refinement
  return TempoAnchor{bpm, std::max(defaults.min_bpm, bpm / kAnchorRange),
                     std::min(defaults.max_bpm, bpm * kAnchorRange)};
}

double refine_beat_frame(std::span<const double> curve, std::size_t frame) {
  const double f = static_cast<double>(frame);
  if (frame == 0 || frame + 1 >= curve.size()) return f;
  const double before = curve[frame - 1];
  const double after = curve[frame + 1];
  const double curvature = before - 2.0 * curve[frame] + after;
  if (!(curvature < -1e-9)) return f;
  return f + std::clamp((before - after) / (2.0 * curvature), -0.5, 0.5);
}

// The median ignores a single missed beat: intervals of 0.5, 0.5 and 1.0 s give 120 BPM, where the
// mean would give 90. A median of zero falls back to 120 instead of dividing.
double tempo_from_beats(std::span<const double> beats) {
  if (beats.size() < 2) return 120.0;
  std::vector<double> intervals;
  for (std::size_t i = 0; i + 1 < beats.size(); ++i) intervals.push_back(beats[i + 1] - beats[i]);
  const double typical = median(std::move(intervals));
  return typical > 0 ? 60.0 / typical : 120.0;
}

std::expected<BeatResult, std::string> beats_from_activations(const BeatActivations& activations) {
  BeatResult result;
  if (activations.beat.empty()) return result;
  DbnConfig config = dbn_config_default();
  config.fps = kBeatFps;
  if (auto anchor = tempo_anchor(activations.beat)) {
    config.min_bpm = anchor->lo_bpm;
    config.max_bpm = anchor->hi_bpm;
    log::info(kTarget, "analysis: tempo anchor",
              {log::field("engine", "beat_this"), log::field("global_tempo_peak_bpm", anchor->bpm),
               log::field("anchor_lo_bpm", anchor->lo_bpm), log::field("anchor_hi_bpm", anchor->hi_bpm)});
  }
  auto frames = decode_dbn(activations.beat, activations.downbeat, config);
  if (!frames) return std::unexpected(frames.error());
  // Must run before the conversion to seconds, because it looks activations up by frame.
  const auto kept = remove_double_time(*frames, activations.beat);
  for (std::size_t frame : kept) result.beats.push_back(refine_beat_frame(activations.beat, frame) * kFrameSeconds);
  result.bpm = tempo_from_beats(result.beats);
  return result;
}

std::expected<BeatResult, std::string> detect_beats_onnx(ModelSession& session, std::span<const double> samples) {
  const auto started = std::chrono::steady_clock::now();
  log::info(
      kTarget, "analysis: detect_beats_onnx start",
      {log::field("engine", "beat_this"), log::field("sr", kAnalysisRate), log::field("samples", samples.size())});
  auto activations = beat_activations(session, samples);
  if (!activations) return std::unexpected(activations.error());
  auto result = beats_from_activations(*activations);
  if (!result) return result;
  log::info(kTarget, "analysis: detect_beats_onnx done",
            {log::field("engine", "beat_this"), log::field("bpm", result->bpm),
             log::field("beats", result->beats.size()), log::field("elapsed_ms", elapsed_ms(started))});
  return result;
}

}  // namespace kivo::analysis
