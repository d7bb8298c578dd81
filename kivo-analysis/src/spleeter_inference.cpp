#include "kivo/analysis/spleeter_inference.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "elapsed.hpp"
#include "kivo/analysis/stft.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {
namespace {

constexpr std::string_view kTarget = "kivo_analysis::spleeter_inference";
constexpr std::size_t kPatchFrames = 512;
constexpr std::size_t kModelBins = 1024;

// The mix magnitudes of bins 0 ... 1023 in the model layout [channel][patch][frame][bin]: frame
// f of channel c starts at (c * P * 512 + f) * 1024, so each frame is one contiguous row.
std::size_t row_offset(std::size_t channel, std::size_t patches, std::size_t frame) {
  return (channel * patches * kPatchFrames + frame) * kModelBins;
}

// Runs one model on "x" and returns its first output, checked to cover the input layout.
std::expected<Tensor, std::string> estimate(ModelSession& session, std::string_view role, const TensorView& x) {
  auto outputs = session.run({&x, 1}, {});
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  if (outputs->empty()) return std::unexpected(fmt::format("spleeter {} model returned no output", role));
  Tensor estimate = std::move(outputs->front());
  if (estimate.data.size() < x.data.size()) {
    return std::unexpected(fmt::format("spleeter {} model output has {} values; expected at least {}", role,
                                       estimate.data.size(), x.data.size()));
  }
  return estimate;
}

// Applies both sources' masks to one channel of the mix, frame by frame, and returns the two
// source channels (vocals, instrumental) trimmed to at most n samples.
std::pair<std::vector<double>, std::vector<double>> apply_masks(std::span<const double> channel, std::size_t c,
                                                                std::size_t patches, const Tensor& vocals,
                                                                const Tensor& accompaniment) {
  const std::size_t frames = stft_frame_count(channel.size());
  StftSynthesis vocal_synthesis(frames);
  StftSynthesis instrumental_synthesis(frames);
  SimdVector<Complex> mix(kStftBins);
  std::vector<Complex> vocal(kStftBins);  // bins from 1024 on stay zero
  std::vector<Complex> instrumental(kStftBins);
  for (std::size_t f = 0; f < frames; ++f) {
    stft_frame(channel, f, mix);
    const float* v = vocals.data.data() + row_offset(c, patches, f);
    const float* a = accompaniment.data.data() + row_offset(c, patches, f);
    for (std::size_t k = 0; k < kModelBins; ++k) {
      const double magnitude = std::abs(mix[k]);
      const double phase = std::atan2(mix[k].imag(), mix[k].real());
      const double re = std::cos(phase);
      const double im = std::sin(phase);
      const double vocal_gain = spleeter_soft_mask(v[k], a[k]) * magnitude;
      const double instrumental_gain = spleeter_soft_mask(a[k], v[k]) * magnitude;
      vocal[k] = {vocal_gain * re, vocal_gain * im};
      instrumental[k] = {instrumental_gain * re, instrumental_gain * im};
    }
    vocal[0].imag(0.0);
    instrumental[0].imag(0.0);
    vocal_synthesis.add_frame(vocal);
    instrumental_synthesis.add_frame(instrumental);
  }
  auto vocal_out = std::move(vocal_synthesis).finish();
  auto instrumental_out = std::move(instrumental_synthesis).finish();
  vocal_out.resize(std::min(channel.size(), vocal_out.size()));
  instrumental_out.resize(std::min(channel.size(), instrumental_out.size()));
  return {std::move(vocal_out), std::move(instrumental_out)};
}

}  // namespace

double spleeter_soft_mask(float a, float b) {
  const double a2 = static_cast<double>(std::abs(a)) * static_cast<double>(std::abs(a));
  const double b2 = static_cast<double>(std::abs(b)) * static_cast<double>(std::abs(b));
  return a2 / std::max(a2 + b2, 1e-10);
}

std::expected<Stems, std::string> separate_spleeter(std::span<const double> left, std::span<const double> right,
                                                    ModelSession& vocals, ModelSession& accompaniment) {
  const std::size_t n = std::min(left.size(), right.size());
  log::info(kTarget, "analysis: separate_spleeter start", {log::field("engine", "spleeter"), log::field("samples", n)});
  const auto started = std::chrono::steady_clock::now();
  if (n == 0) return std::unexpected(std::string("signal must not be empty"));

  // Both channels are cut to the shorter one, so both have the same frames.
  const std::span<const double> channels[2] = {left.first(n), right.first(n)};
  const std::size_t frames = stft_frame_count(n);
  const std::size_t patches = (frames + kPatchFrames - 1) / kPatchFrames;

  std::expected<Tensor, std::string> vocal_estimate;
  std::expected<Tensor, std::string> accompaniment_estimate;
  {
    std::vector<float> x(2 * patches * kPatchFrames * kModelBins, 0.0f);
    SimdVector<Complex> bins(kStftBins);
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t f = 0; f < frames; ++f) {
        stft_frame(channels[c], f, bins);
        float* row = x.data() + row_offset(c, patches, f);
        for (std::size_t k = 0; k < kModelBins; ++k) row[k] = static_cast<float>(std::abs(bins[k]));
      }
    }
    const TensorView input{"x", {2, static_cast<std::int64_t>(patches), kPatchFrames, kModelBins}, x};
    vocal_estimate = estimate(vocals, "vocals", input);
    if (!vocal_estimate) return std::unexpected(std::move(vocal_estimate.error()));
    accompaniment_estimate = estimate(accompaniment, "accompaniment", input);
    if (!accompaniment_estimate) return std::unexpected(std::move(accompaniment_estimate.error()));
  }

  Stems stems;
  std::tie(stems.vocals_left, stems.instrumental_left) =
      apply_masks(channels[0], 0, patches, *vocal_estimate, *accompaniment_estimate);
  std::tie(stems.vocals_right, stems.instrumental_right) =
      apply_masks(channels[1], 1, patches, *vocal_estimate, *accompaniment_estimate);

  log::info(kTarget, "analysis: separate_spleeter done",
            {log::field("engine", "spleeter"), log::field("elapsed_ms", elapsed_ms(started))});
  return stems;
}

}  // namespace kivo::analysis
