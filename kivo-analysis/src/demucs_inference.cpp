#include "kivo/analysis/demucs_inference.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "elapsed.hpp"
#include "kivo/analysis/stft.hpp"
#include "kivo/log/log.hpp"
#include "kivo/tasks/run_in_parallel.hpp"

namespace kivo::analysis {
namespace {

constexpr std::string_view kDemucsLogTarget = "kivo_analysis::demucs_inference";
constexpr std::size_t kSources = 4;
constexpr std::size_t kVocalSource = 3;
constexpr std::size_t kPlaneSize = kDemucsBins * kDemucsFrames;
// Right padding that brings a segment to 336 frames plus the two dropped on each side.
constexpr std::size_t kRightPad = kDemucsFrames * kStftHop - kDemucsSegment + kDemucsLeftPad;

// The segments of a song of n samples and their cross-fade weights. Every sample lies in one
// segment or in the overlap of two neighbours.
class Segments {
 public:
  explicit Segments(std::size_t n) : n_(n) {}

  std::size_t count() const { return n_ == 0 ? 0 : (n_ - 1) / kDemucsStep + 1; }
  std::size_t start(std::size_t k) const { return k * kDemucsStep; }
  std::size_t length(std::size_t k) const { return std::min(n_, start(k) + kDemucsSegment) - start(k); }

  // Weight of sample m of segment k: rising from 0 over the first min(length, 85,995) samples
  // unless the segment starts the song, falling towards 0 over as many last samples unless it
  // ends the song.
  double weight(std::size_t k, std::size_t m) const {
    const std::size_t d = length(k);
    const std::size_t c = std::min(d, kDemucsFade);
    double w = 1.0;
    if (start(k) > 0 && m < c) w = static_cast<double>(m) / static_cast<double>(c);
    if (start(k) + d < n_ && m >= d - c) w *= 1.0 - static_cast<double>(m - (d - c)) / static_cast<double>(c);
    return w;
  }

  // The weights of every segment covering song sample h, added in segment order.
  double weight_sum(std::size_t h) const {
    const std::size_t last = h / kDemucsStep;
    double sum = 0.0;
    if (last > 0 && h < start(last - 1) + length(last - 1)) sum += weight(last - 1, h - start(last - 1));
    return sum + weight(last, h - start(last));
  }

 private:
  std::size_t n_;
};

// The model inputs of one segment: the zero-filled waveform and its spectrogram planes.
struct SegmentInputs {
  std::vector<float> waveform = std::vector<float>(2 * kDemucsSegment, 0.0f);
  std::vector<float> spectrogram = std::vector<float>(4 * kPlaneSize, 0.0f);
};

void fill_inputs(std::span<const double> channel, std::size_t ch, std::size_t start, std::size_t length,
                 SegmentInputs& inputs) {
  std::vector<double> segment(kDemucsSegment, 0.0);
  std::copy_n(channel.begin() + static_cast<std::ptrdiff_t>(start), length, segment.begin());
  std::ranges::transform(segment, inputs.waveform.begin() + static_cast<std::ptrdiff_t>(ch * kDemucsSegment),
                         [](double v) { return static_cast<float>(v); });

  const std::vector<double> padded = demucs_reflect_pad(segment, kRightPad);
  float* real = inputs.spectrogram.data() + 2 * ch * kPlaneSize;
  float* imag = real + kPlaneSize;
  SimdVector<Complex> bins(kStftBins);
  // Frames 0 and 1 and the two past the segment are left out.
  for (std::size_t f = 0; f < kDemucsFrames; ++f) {
    stft_frame(padded, f + 2, bins);
    for (std::size_t k = 0; k < kDemucsBins; ++k) {
      real[k * kDemucsFrames + f] = static_cast<float>(bins[k].real() * (1.0 / 64.0));
      imag[k * kDemucsFrames + f] = static_cast<float>(bins[k].imag() * (1.0 / 64.0));
    }
  }
}

std::expected<std::vector<Tensor>, std::string> run_segment(ModelSession& session, const SegmentInputs& inputs) {
  const TensorView views[] = {
      {"waveform", {1, 2, kDemucsSegment}, inputs.waveform},
      {"spectrogram", {1, 4, kDemucsBins, kDemucsFrames}, inputs.spectrogram},
  };
  static const std::string names[] = {"freq_branch", "time_branch"};
  auto outputs = session.run(views, names);
  if (!outputs) return outputs;
  if (outputs->size() != 2) {
    return std::unexpected(fmt::format("demucs model returned {} outputs; expected 2", outputs->size()));
  }
  if (auto ok = expect_shape((*outputs)[0], names[0], {1, kSources, 4, kDemucsBins, kDemucsFrames}); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = expect_shape((*outputs)[1], names[1], {1, kSources, 2, kDemucsSegment}); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return outputs;
}

}  // namespace

std::expected<Stems, std::string> separate_demucs(std::span<const double> left, std::span<const double> right,
                                                  ModelSession& session) {
  const std::size_t n = std::min(left.size(), right.size());
  log::info(kDemucsLogTarget, "analysis: separate_demucs start",
            {log::field("engine", "demucs"), log::field("samples", n)});
  const auto started = std::chrono::steady_clock::now();

  const std::span<const double> channels[2] = {left.first(n), right.first(n)};
  // Vocals take source 3; the instrumental adds sources 0 to 2 into one accumulator.
  std::vector<double> vocals[2] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  std::vector<double> instrumental[2] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};

  const Segments segments(n);
  SegmentInputs inputs;
  std::vector<double> weights;
  std::vector<double> spectral[kSources * 2];  // by source, then channel
  for (std::size_t k = 0; k < segments.count(); ++k) {
    const std::size_t start = segments.start(k);
    const std::size_t length = segments.length(k);
    tasks::run_in_parallel(2, [&](std::size_t ch) { fill_inputs(channels[ch], ch, start, length, inputs); });

    auto outputs = run_segment(session, inputs);
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    const std::vector<float>& freq = (*outputs)[0].data;
    const std::vector<float>& time = (*outputs)[1].data;

    weights.resize(length);
    for (std::size_t m = 0; m < length; ++m) weights[m] = segments.weight(k, m);

    // Each source's spectral branch of each channel on its own thread; then each channel adds its
    // sources in source order.
    tasks::run_in_parallel(kSources * 2, [&](std::size_t i) {
      const float* real = freq.data() + (i / 2 * 4 + 2 * (i % 2)) * kPlaneSize;
      spectral[i] = demucs_istft({{real, kPlaneSize}, {real + kPlaneSize, kPlaneSize}, kDemucsFrames}, kDemucsFrames);
    });
    tasks::run_in_parallel(2, [&](std::size_t ch) {
      for (std::size_t source = 0; source < kSources; ++source) {
        const float* waveform = time.data() + (source * 2 + ch) * kDemucsSegment;
        const double* branch = spectral[source * 2 + ch].data();
        double* target = (source == kVocalSource ? vocals[ch] : instrumental[ch]).data() + start;
        for (std::size_t m = 0; m < length; ++m) {
          target[m] += (static_cast<double>(waveform[m]) + branch[m]) * weights[m];
        }
      }
    });
  }

  for (std::size_t h = 0; h < n; ++h) {
    const double sum = std::max(segments.weight_sum(h), 1e-8);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      vocals[ch][h] /= sum;
      instrumental[ch][h] /= sum;
    }
  }

  Stems stems{std::move(vocals[0]), std::move(vocals[1]), std::move(instrumental[0]), std::move(instrumental[1])};
  log::info(kDemucsLogTarget, "analysis: separate_demucs done",
            {log::field("engine", "demucs"), log::field("elapsed_ms", elapsed_ms(started))});
  return stems;
}

}  // namespace kivo::analysis
