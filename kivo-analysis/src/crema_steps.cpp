/*
 * Prepares the two harmonic layers for the model and decodes its class probabilities into timed
 * chord events. Layers are first fitted to a frame count and converted to decibels; classification
 * then interleaves them into one tensor, runs the model and checks the output shapes. A Viterbi
 * search picks the most likely class sequence, favouring staying on a chord, and each run of equal
 * classes becomes one event named through the vocabulary.
 */
#include "crema_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "chord_runs.hpp"
#include "kivo/theory/chords.hpp"

namespace kivo::analysis {
namespace {

// ln 170, and the transition log-probabilities of staying and of moving to one other class.
constexpr double kLogClasses = 5.135798437050262;
// As probabilities, staying is about 0.957 and each of the 169 moves about 0.000254, together 1;
// changing one constant means changing the other.
constexpr double kStayLogProbability = -0.04379031702225695;
constexpr double kMoveLogProbability = -8.280056533641003;
// Keeps the logarithm finite for a probability of zero, at about -691.
constexpr double kProbabilityOffset = 1e-300;
constexpr double kMinPower = 1e-10;
constexpr double kTopDecibels = 80.0;

// Label positions are the class numbers, so the order of both tables matters: class 19 is root 1,
// quality 5, "A:maj". The 12 x 14 chords fill 0 to 167, leaving the last two for "N" and "X".
std::array<std::string, kCremaClasses> build_crema_vocabulary() {
  static constexpr std::array<std::string_view, 12> kRoots = {"A#", "A", "B",  "C#", "C",  "D#",
                                                              "D",  "E", "F#", "F",  "G#", "G"};
  static constexpr std::array<std::string_view, 14> kQualities = {
      "7", "aug", "dim", "dim7", "hdim7", "maj", "maj6", "maj7", "min", "min6", "min7", "minmaj7", "sus2", "sus4"};
  std::array<std::string, kCremaClasses> labels;
  for (std::size_t root = 0; root < kRoots.size(); ++root) {
    for (std::size_t quality = 0; quality < kQualities.size(); ++quality) {
      labels[root * kQualities.size() + quality] = fmt::format("{}:{}", kRoots[root], kQualities[quality]);
    }
  }
  // Move-assigned: GCC 12 at -O3 warns falsely about assigning a literal here.
  labels[168] = std::string("N");
  labels[169] = std::string("X");
  return labels;
}

double power_decibels(double x) { return 10.0 * std::log10(std::max(x * x, kMinPower)); }

}  // namespace

// The view points into a static table, so it stays valid after the call. An index out of range
// reads as "X".
std::string_view crema_label(std::size_t index) {
  static const std::array<std::string, kCremaClasses> vocabulary = build_crema_vocabulary();
  return index < kCremaClasses ? std::string_view(vocabulary[index]) : std::string_view("X");
}

void fit_crema_layer(CremaLayer& layer, std::size_t frames) {
  layer.resize(frames);
  for (auto& frame : layer) frame.resize(kCremaBins, 0.0);
}

// Levels are relative to the layer's own peak and cut 80 dB below the highest one. With peak 1,
// the magnitudes 1, 0.001 and 0.00001 become 0, -60 and -80, the last raised from -100. A silent
// layer becomes 0 throughout.
void crema_layer_to_decibels(CremaLayer& layer) {
  if (layer.empty()) return;
  double peak = 0.0;
  for (const auto& frame : layer) {
    for (const double x : frame) peak = std::max(peak, x);
  }
  const double reference = power_decibels(peak);
  double top = -std::numeric_limits<double>::infinity();
  for (auto& frame : layer) {
    for (double& x : frame) {
      x = power_decibels(x) - reference;
      top = std::max(top, x);
    }
  }
  const double floor = top - kTopDecibels;
  for (auto& frame : layer) {
    for (double& x : frame) x = std::max(x, floor);
  }
}

// Every move costs the same, so the best class to come from is the overall best, or the second
// best when the class is itself the best. That makes each frame one pass over the classes instead
// of a test of all pairs. The probabilities must hold at least frames rows of 170.
std::vector<std::uint8_t> viterbi_chord_path(std::span<const float> probabilities, std::size_t frames) {
  std::vector<std::uint8_t> path;
  if (frames == 0) return path;
  const auto emission = [&](std::size_t t, std::size_t c) {
    // Adding ln 170 divides by an equal prior of 1/170 for every class.
    return std::log(static_cast<double>(probabilities[t * kCremaClasses + c]) + kProbabilityOffset) + kLogClasses;
  };

  std::vector<double> scores(kCremaClasses);
  std::vector<double> next(kCremaClasses);
  // Subtracting ln 170 applies a uniform start probability, which cancels the term in emission and
  // leaves the plain log probability.
  for (std::size_t c = 0; c < kCremaClasses; ++c) scores[c] = emission(0, c) - kLogClasses;

  // predecessors[t * 170 + c]: the class before c at frame t.
  std::vector<std::uint8_t> predecessors(frames * kCremaClasses);
  for (std::size_t t = 1; t < frames; ++t) {
    const std::size_t best = first_argmax(std::span<const double>(scores));
    std::size_t second = kCremaClasses;
    for (std::size_t c = 0; c < kCremaClasses; ++c) {
      // Scores of minus infinity or NaN cannot be second best; if no class qualifies, 0 stands in
      // so that the index stays valid.
      if (c == best || !(scores[c] > -std::numeric_limits<double>::infinity())) continue;
      if (second == kCremaClasses || scores[c] > scores[second]) second = c;
    }
    if (second == kCremaClasses) second = 0;

    for (std::size_t c = 0; c < kCremaClasses; ++c) {
      const double stay = scores[c] + kStayLogProbability;
      const std::size_t from = c == best ? second : best;
      const double move = scores[from] + kMoveLogProbability;
      // A tie keeps the current class.
      const bool stays = stay >= move;
      predecessors[t * kCremaClasses + c] = static_cast<std::uint8_t>(stays ? c : from);
      next[c] = (stays ? stay : move) + emission(t, c);
    }
    scores.swap(next);
  }

  path.resize(frames);
  path[frames - 1] = static_cast<std::uint8_t>(first_argmax(std::span<const double>(scores)));
  // Walks back from the best final class; the entry at frame t names the class at t - 1, so row 0
  // is never read.
  for (std::size_t t = frames - 1; t > 0; --t) path[t - 1] = predecessors[t * kCremaClasses + path[t]];
  return path;
}

std::expected<std::vector<ChordEvent>, std::string> classify_crema_layers(ModelSession& session,
                                                                          const CremaLayer& harmonic1,
                                                                          const CremaLayer& harmonic2) {
  const std::size_t frames = std::min(harmonic1.size(), harmonic2.size());
  std::vector<float> input(frames * kCremaBins * 2);
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t b = 0; b < kCremaBins; ++b) {
      // The harmonic is the fastest-running index, matching the tensor's last dimension of 2.
      float* cell = input.data() + (t * kCremaBins + b) * 2;
      cell[0] = static_cast<float>(harmonic1[t][b]);
      cell[1] = static_cast<float>(harmonic2[t][b]);
    }
  }
  const TensorView tensor{"cqt/mag", {1, static_cast<std::int64_t>(frames), kCremaBins, 2}, input};
  const std::vector<std::string> outputs{"chord_tag", "chord_bass"};
  auto result = session.run({&tensor, 1}, outputs);
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->size() != outputs.size()) {
    return std::unexpected(fmt::format("model gave {} outputs, expected chord_tag and chord_bass", result->size()));
  }
  const Tensor& tag = (*result)[0];
  if (auto checked = expect_shape(tag, "chord_tag", {1, -1, kCremaClasses}); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = expect_shape((*result)[1], "chord_bass", {1, -1, 13}); !checked) {
    return std::unexpected(std::move(checked.error()));
  }

  // Decodes no more frames than both the input and the model's output have.
  const std::size_t decoded = std::min(frames, static_cast<std::size_t>(tag.shape[1]));
  const auto path = viterbi_chord_path(tag.data, decoded);
  std::vector<ChordEvent> events;
  // A run's end is the frame after its last, so events touch: frames 3 to 7 span 3 to 8 frame
  // lengths.
  for (const ClassRun& run : class_runs(std::span<const std::uint8_t>(path))) {
    events.push_back({theory::chord_display_name(crema_label(run.cls)),
                      static_cast<double>(run.first) * kCremaFrameSeconds,
                      static_cast<double>(run.end) * kCremaFrameSeconds});
  }
  return events;
}

}  // namespace kivo::analysis
