#include "kivo/analysis/spleeter_inference.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "elapsed.hpp"
#include "kivo/analysis/stft.hpp"
#include "kivo/log/log.hpp"
#include "kivo/tasks/run_in_parallel.hpp"

namespace kivo::analysis {
namespace {

constexpr std::string_view kSpleeterLogTarget = "kivo_analysis::spleeter_inference";
constexpr std::size_t kPatchFrames = 512;
constexpr std::size_t kModelBins = 1024;
// The models treat patches independently, so they run on at most this many patches at a time
// (about 24 s of audio): their working memory stays bounded whatever the song's length. Two
// keep the runtime's arena about 1.1 GB smaller than six, at no cost in time.
constexpr std::size_t kPatchesPerRun = 2;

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

// Runs one model over all patches, kPatchesPerRun at a time, and returns its estimates in the
// layout of `x`.
std::expected<std::vector<float>, std::string> estimate_patches(ModelSession& session, std::string_view role,
                                                                std::span<const float> x, std::size_t patches) {
  if (patches <= kPatchesPerRun) {
    const TensorView input{"x", {2, static_cast<std::int64_t>(patches), kPatchFrames, kModelBins}, x};
    auto whole = estimate(session, role, input);
    if (!whole) return std::unexpected(std::move(whole.error()));
    whole->data.resize(x.size());
    return std::move(whole->data);
  }
  std::vector<float> out(x.size());
  std::vector<float> part;
  for (std::size_t first = 0; first < patches; first += kPatchesPerRun) {
    const std::size_t count = std::min(kPatchesPerRun, patches - first);
    const std::size_t block = count * kPatchFrames * kModelBins;
    part.resize(2 * block);
    for (std::size_t c = 0; c < 2; ++c) {
      const auto from = x.begin() + static_cast<std::ptrdiff_t>(row_offset(c, patches, first * kPatchFrames));
      std::copy(from, from + static_cast<std::ptrdiff_t>(block), part.begin() + static_cast<std::ptrdiff_t>(c * block));
    }
    const TensorView input{"x", {2, static_cast<std::int64_t>(count), kPatchFrames, kModelBins}, part};
    const auto piece = estimate(session, role, input);
    if (!piece) return std::unexpected(piece.error());
    for (std::size_t c = 0; c < 2; ++c) {
      const auto from = piece->data.begin() + static_cast<std::ptrdiff_t>(c * block);
      std::copy(from, from + static_cast<std::ptrdiff_t>(block),
                out.begin() + static_cast<std::ptrdiff_t>(row_offset(c, patches, first * kPatchFrames)));
    }
  }
  return out;
}

// One source of one channel: the mix's frames times the source's soft mask, overlap-added, trimmed
// to at most the channel's length. The mask scales each bin's magnitude and keeps its phase.
std::vector<double> masked_source(std::span<const double> channel, std::size_t c, std::size_t patches,
                                  std::span<const float> source, std::span<const float> other) {
  const std::size_t frames = stft_frame_count(channel.size());
  StftSynthesis synthesis(frames);
  SimdVector<Complex> mix(kStftBins);
  std::vector<Complex> masked(kStftBins);  // bins from 1024 on stay zero
  for (std::size_t f = 0; f < frames; ++f) {
    stft_frame(channel, f, mix);
    const float* s = source.data() + row_offset(c, patches, f);
    const float* o = other.data() + row_offset(c, patches, f);
    for (std::size_t k = 0; k < kModelBins; ++k) masked[k] = spleeter_soft_mask(s[k], o[k]) * mix[k];
    masked[0].imag(0.0);
    synthesis.add_frame(masked);
  }
  auto out = std::move(synthesis).finish();
  out.resize(std::min(channel.size(), out.size()));
  return out;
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
  log::info(kSpleeterLogTarget, "analysis: separate_spleeter start",
            {log::field("engine", "spleeter"), log::field("samples", n)});
  const auto started = std::chrono::steady_clock::now();
  if (n == 0) return std::unexpected(std::string("signal must not be empty"));

  // Both channels are cut to the shorter one, so both have the same frames.
  const std::span<const double> channels[2] = {left.first(n), right.first(n)};
  const std::size_t frames = stft_frame_count(n);
  const std::size_t patches = (frames + kPatchFrames - 1) / kPatchFrames;

  std::expected<std::vector<float>, std::string> vocal_estimate;
  std::expected<std::vector<float>, std::string> accompaniment_estimate;
  {
    std::vector<float> x(2 * patches * kPatchFrames * kModelBins, 0.0f);
    tasks::run_in_parallel(2, [&](std::size_t c) {
      SimdVector<Complex> bins(kStftBins);
      for (std::size_t f = 0; f < frames; ++f) {
        stft_frame(channels[c], f, bins);
        float* row = x.data() + row_offset(c, patches, f);
        for (std::size_t k = 0; k < kModelBins; ++k) row[k] = static_cast<float>(std::abs(bins[k]));
      }
    });
    vocal_estimate = estimate_patches(vocals, "vocals", x, patches);
    if (!vocal_estimate) return std::unexpected(std::move(vocal_estimate.error()));
    accompaniment_estimate = estimate_patches(accompaniment, "accompaniment", x, patches);
    if (!accompaniment_estimate) return std::unexpected(std::move(accompaniment_estimate.error()));
  }

  // Each channel and source on its own thread.
  Stems stems;
  std::vector<double>* outputs[4] = {&stems.vocals_left, &stems.instrumental_left, &stems.vocals_right,
                                     &stems.instrumental_right};
  tasks::run_in_parallel(4, [&](std::size_t i) {
    const std::size_t c = i / 2;
    *outputs[i] = i % 2 == 0 ? masked_source(channels[c], c, patches, *vocal_estimate, *accompaniment_estimate)
                             : masked_source(channels[c], c, patches, *accompaniment_estimate, *vocal_estimate);
  });

  log::info(kSpleeterLogTarget, "analysis: separate_spleeter done",
            {log::field("engine", "spleeter"), log::field("elapsed_ms", elapsed_ms(started))});
  return stems;
}

}  // namespace kivo::analysis
