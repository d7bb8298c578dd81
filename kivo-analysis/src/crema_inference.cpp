/*
 * Recognises chords in a whole recording and logs the start, the outcome and the time taken. The
 * audio goes through two constant-Q transforms, one per harmonic, whose layers are brought to the
 * same frame count and to decibels before the model classifies them together. A failure at any
 * step ends the work and is logged and returned as the error text.
 */
#include "kivo/analysis/crema_inference.hpp"

#include <chrono>

#include "crema_steps.hpp"
#include "elapsed.hpp"
#include "kivo/analysis/librosa_cqt.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {
namespace {

namespace log = kivo::log;

constexpr std::string_view kCremaLogTarget = "kivo_analysis::crema_inference";

// One harmonic layer in decibels, cut or padded to `frames` frames.
std::expected<CremaLayer, std::string> decibel_layer(std::span<const double> samples, unsigned harmonic,
                                                     std::size_t frames) {
  auto layer = cqt(samples, kSongRate, crema_cqt_config(harmonic));
  if (!layer) return std::unexpected(std::move(layer.error()));
  // Fitting must come before the conversion: padding is magnitude 0, which becomes a very low
  // level, whereas a 0 added afterwards would mean 0 dB, the level of the peak.
  fit_crema_layer(*layer, frames);
  crema_layer_to_decibels(*layer);
  // The move is needed to avoid copying the layer, since *layer is not a plain local variable.
  return std::move(*layer);
}

std::expected<std::vector<ChordEvent>, std::string> recognise(ModelSession& session, std::span<const double> samples) {
  // Empty audio gives no frames and never reaches the model.
  if (samples.empty()) return std::vector<ChordEvent>{};
  // Rounds up, so a partial last hop still gets a frame: ten hops and one sample make 11 frames.
  const std::size_t frames = (samples.size() + kCremaHop - 1) / kCremaHop;
  auto harmonic1 = decibel_layer(samples, 1, frames);
  if (!harmonic1) return std::unexpected(std::move(harmonic1.error()));
  auto harmonic2 = decibel_layer(samples, 2, frames);
  if (!harmonic2) return std::unexpected(std::move(harmonic2.error()));
  return classify_crema_layers(session, *harmonic1, *harmonic2);
}

}  // namespace

std::expected<std::vector<ChordEvent>, std::string> detect_chords_crema(ModelSession& session,
                                                                        std::span<const double> samples) {
  const auto started = std::chrono::steady_clock::now();
  log::info(kCremaLogTarget, "analysis: detect_chords_crema start",
            {log::field("engine", "crema"), log::field("stem", "instrumental"), log::field("sr", kSongRate),
             log::field("samples", samples.size())});
  auto events = recognise(session, samples);
  if (!events) {
    log::warn(kCremaLogTarget, "analysis: detect_chords_crema failed",
              {log::field("engine", "crema"), log::field("elapsed_ms", elapsed_ms(started)),
               log::field("error", events.error())});
    return events;
  }
  log::info(kCremaLogTarget, "analysis: detect_chords_crema done",
            {log::field("engine", "crema"), log::field("chords", events->size()),
             log::field("elapsed_ms", elapsed_ms(started))});
  return events;
}

}  // namespace kivo::analysis
