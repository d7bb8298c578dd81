/*
 * Turns samples at the analysis rate into chord events with the BTC model. The audio is cut into
 * chunks, each chunk's constant-Q frames are log-compressed and appended to one feature list, and
 * that list is classified as a whole. Empty audio or an empty feature list gives an empty output,
 * not an error.
 */
#include "kivo/analysis/btc_inference.hpp"

#include <chrono>

#include "btc_steps.hpp"
#include "elapsed.hpp"
#include "kivo/analysis/librosa_cqt.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {
namespace {

namespace log = kivo::log;

constexpr std::string_view kBtcLogTarget = "kivo_analysis::btc_inference";

}  // namespace

std::expected<BtcOutput, std::string> detect_chords_btc(ModelSession& session, std::span<const double> samples) {
  const auto started = std::chrono::steady_clock::now();
  log::info(kBtcLogTarget, "analysis: detect_chords_btc start",
            {log::field("engine", "btc"), log::field("stem", "full_mix"), log::field("sr", kAnalysisRate),
             log::field("samples", samples.size())});
  if (samples.empty()) return BtcOutput{};

  // Event times come from a frame's position in this list, so chunks must be appended in order
  // with none left out; a failed transform therefore ends the call.
  std::vector<std::vector<float>> features;
  for (const SampleRange& chunk : btc_chunks(samples.size())) {
    auto frames = cqt(samples.subspan(chunk.begin, chunk.end - chunk.begin), kAnalysisRate, kBtcCqtConfig);
    if (!frames) return std::unexpected(std::move(frames.error()));
    for (const auto& frame : *frames) features.push_back(log_compress_f32(frame));
  }
  if (features.empty()) {
    log::info(kBtcLogTarget, "analysis: detect_chords_btc done (empty features)",
              {log::field("engine", "btc"), log::field("chords", 0), log::field("elapsed_ms", elapsed_ms(started))});
    return BtcOutput{};
  }

  auto output = classify_btc_features(session, features);
  if (!output) return output;
  // n_chunks counts the model's windows, not the audio chunks above.
  log::info(kBtcLogTarget, "analysis: detect_chords_btc done",
            {log::field("engine", "btc"), log::field("chords", output->events.size()),
             log::field("n_real_frames", output->frames), log::field("n_chunks", btc_window_count(output->frames)),
             log::field("elapsed_ms", elapsed_ms(started))});
  return output;
}

}  // namespace kivo::analysis
