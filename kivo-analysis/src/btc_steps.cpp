/*
 * Supplies the steps between audio and chord events: splitting the sample range, naming classes
 * and classifying features. Classification normalises the feature rows into windows of fixed
 * length, runs the model window by window, turns each frame's scores into probabilities and takes
 * the best class. Runs of equal classes become events timed by frame index. The buffers are laid
 * out frame after frame, so a frame's number in the song is also its place in them.
 */
#include "btc_steps.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "chord_runs.hpp"
#include "kivo/theory/chords.hpp"

namespace kivo::analysis {
namespace {

constexpr std::size_t kLogitsPerWindow = kBtcWindowFrames * kBtcClasses;  // 18,360
// Feature normalisation, and the normalised value of a zero feature used for padding.
constexpr float kFeatureOffset = 2.227988f;
constexpr float kFeatureScale = 1.7191329f;
constexpr float kPaddingValue = 1.2959952f;

// A label's index is root * 14 + quality, so index 17 is the second root with aug. The twelve
// roots fill 0 to 167, ahead of X and N. Model classes are looked up by this index, so reordering
// the qualities would rename chords.
std::array<std::string, kBtcClasses> build_vocabulary() {
  static constexpr std::array<std::string_view, 14> kQualities = {
      "min", "maj", "dim", "aug", "min6", "maj6", "min7", "minmaj7", "maj7", "7", "dim7", "hdim7", "sus2", "sus4"};
  std::array<std::string, kBtcClasses> labels;
  for (std::size_t root = 0; root < 12; ++root) {
    for (std::size_t quality = 0; quality < kQualities.size(); ++quality) {
      const std::string_view name = theory::kNoteNames[root];
      labels[root * kQualities.size() + quality] =
          kQualities[quality] == "maj" ? std::string(name) : fmt::format("{}:{}", name, kQualities[quality]);
    }
  }
  // Move-assigned: GCC 12 at -O3 warns falsely about assigning a literal here.
  labels[168] = std::string("X");
  labels[169] = std::string("N");
  return labels;
}

}  // namespace

std::string_view btc_label(std::size_t index) {
  // Built once by whichever thread asks first; read-only afterwards.
  static const std::array<std::string, kBtcClasses> vocabulary = build_vocabulary();
  // An index out of range reads as X. The view points into the static table, so it outlives the
  // call.
  return index < kBtcClasses ? std::string_view(vocabulary[index]) : std::string_view("X");
}

std::vector<SampleRange> btc_chunks(std::size_t n) {
  std::vector<SampleRange> chunks;
  if (n == 0) return chunks;
  std::size_t begin = 0;
  if (n > kBtcChunkSamples) {
    // The strict comparison keeps the tail from being empty: twice the chunk length gives two full
    // chunks, and one sample more gives a third chunk of one sample.
    while (begin + kBtcChunkSamples < n) {
      chunks.push_back({begin, begin + kBtcChunkSamples});
      begin += kBtcChunkSamples;
    }
  }
  chunks.push_back({begin, n});
  return chunks;
}

// Subtracting the largest score makes the largest exponent 0, so exp cannot overflow: scores 2 and
// 0 become 1 and 0.135, then 0.881 and 0.119. The scores must not be empty. If the sum is NaN, the
// test on it fails and all probabilities become 0.
void btc_softmax(std::span<const float> scores, std::span<float> probabilities) {
  float largest = scores[0];
  for (const float score : scores) largest = std::max(largest, score);
  float sum = 0.0f;
  for (std::size_t c = 0; c < scores.size(); ++c) {
    probabilities[c] = std::exp(scores[c] - largest);
    sum += probabilities[c];
  }
  const float inverse = sum > 0.0f ? 1.0f / sum : 0.0f;
  for (std::size_t c = 0; c < scores.size(); ++c) probabilities[c] = sum > 0.0f ? probabilities[c] * inverse : 0.0f;
}

std::expected<BtcOutput, std::string> classify_btc_features(ModelSession& session,
                                                            const std::vector<std::vector<float>>& features) {
  const std::size_t frames = features.size();
  const std::size_t windows = btc_window_count(frames);
  std::vector<float> input(windows * kBtcWindowFrames * kBtcFeatureBins, kPaddingValue);
  for (std::size_t t = 0; t < frames; ++t) {
    // Longer rows are cut; the missing bins of shorter ones keep the padding value, as if the
    // feature were zero there.
    const std::size_t used = std::min(features[t].size(), kBtcFeatureBins);
    float* row = input.data() + t * kBtcFeatureBins;
    for (std::size_t b = 0; b < used; ++b) row[b] = (features[t][b] + kFeatureOffset) / kFeatureScale;
  }

  std::vector<float> probabilities(windows * kLogitsPerWindow);
  std::vector<std::uint8_t> classes(windows * kBtcWindowFrames);
  const std::vector<std::string> outputs{"logits"};
  for (std::size_t w = 0; w < windows; ++w) {
    const std::span<const float> window(input.data() + w * kBtcWindowFrames * kBtcFeatureBins,
                                        kBtcWindowFrames * kBtcFeatureBins);
    const TensorView tensor{"input", {1, static_cast<std::int64_t>(kBtcWindowFrames), kBtcFeatureBins}, window};
    auto result = session.run({&tensor, 1}, outputs);
    if (!result) return std::unexpected(std::move(result.error()));
    // The loop below reads one full window of values, so fewer are refused; further values are
    // ignored.
    if (result->size() != 1 || (*result)[0].data.size() < kLogitsPerWindow) {
      const std::size_t got = result->empty() ? 0 : (*result)[0].data.size();
      return std::unexpected(
          fmt::format("model output logits has {} values, expected at least {}", got, kLogitsPerWindow));
    }
    const std::vector<float>& logits = (*result)[0].data;
    for (std::size_t t = 0; t < kBtcWindowFrames; ++t) {
      const std::size_t frame = w * kBtcWindowFrames + t;
      const std::span<float> row(probabilities.data() + frame * kBtcClasses, kBtcClasses);
      btc_softmax(std::span<const float>(logits.data() + t * kBtcClasses, kBtcClasses), row);
      classes[frame] = static_cast<std::uint8_t>(first_argmax(std::span<const float>(row)));
    }
  }

  // Drops the last window's padding frames before runs are formed, so that no event covers time
  // past the last real frame.
  probabilities.resize(frames * kBtcClasses);
  classes.resize(frames);
  BtcOutput output;
  for (const ClassRun& run : class_runs(std::span<const std::uint8_t>(classes))) {
    output.events.push_back({theory::chord_display_name(btc_label(run.cls)),
                             static_cast<double>(run.first) * kBtcFrameSeconds,
                             static_cast<double>(run.end) * kBtcFrameSeconds});
  }
  output.probabilities = std::move(probabilities);
  output.frames = frames;
  return output;
}

}  // namespace kivo::analysis
