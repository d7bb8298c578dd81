/*
 * Runs the note model over the samples window by window and passes the joined maps to
 * notes_from_maps. Silence is put in front of the audio, only the middle frames of each window's
 * output are kept, and these are laid end to end and trimmed to the length of the input. The first
 * window that fails ends the whole transcription with its error.
 */
#include "kivo/analysis/note_transcription.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "elapsed.hpp"
#include "kivo/analysis/rates.hpp"
#include "kivo/log/log.hpp"

namespace kivo::analysis {
namespace {

namespace log = kivo::log;

constexpr std::string_view kNotesLogTarget = "kivo_analysis::note_transcription";
constexpr std::size_t kFirstKeptFrame = 15;
constexpr std::size_t kKeptFrames = 142;  // frames 15..156 of each window
constexpr std::size_t kFramesPerSecond = 86;

}  // namespace

// Rounds up, so a partly filled last window still counts.
std::size_t note_window_count(std::size_t samples) {
  const std::size_t padded = samples + kNoteLeadIn;
  return (padded + kNoteWindowHop - 1) / kNoteWindowHop;
}

std::size_t note_frame_count(std::size_t samples) {
  const auto frames = static_cast<std::uint64_t>(samples) * kFramesPerSecond / kAnalysisRate;
  // The cap is the number of frames the windows really deliver, so the resize in transcribe_notes
  // can only shorten the maps.
  return std::min(static_cast<std::size_t>(frames), kKeptFrames * note_window_count(samples));
}

std::expected<std::vector<Note>, std::string> transcribe_notes(ModelSession& session, std::span<const double> samples) {
  const auto started = std::chrono::steady_clock::now();
  log::info(
      kNotesLogTarget, "analysis: transcribe_notes start",
      {log::field("engine", "basic_pitch"), log::field("sr", kAnalysisRate), log::field("samples", samples.size())});
  if (samples.empty()) return std::vector<Note>{};

  // note_window_count adds the same lead-in, so the two must change together.
  std::vector<float> audio(kNoteLeadIn, 0.0f);
  audio.reserve(kNoteLeadIn + samples.size());
  for (double sample : samples) audio.push_back(static_cast<float>(sample));

  const std::size_t windows = note_window_count(samples.size());
  const std::size_t frames = note_frame_count(samples.size());
  std::vector<float> activity;
  std::vector<float> onsets;
  activity.reserve(windows * kKeptFrames * kNotePitches);
  onsets.reserve(windows * kKeptFrames * kNotePitches);
  // The order matters: the first output is read as activity, the second as onsets.
  static const std::vector<std::string> outputs{"StatefulPartitionedCall:1", "StatefulPartitionedCall:2"};
  std::vector<float> window(kNoteWindowSamples);
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t start = w * kNoteWindowHop;
    // Cannot wrap below zero, because the window count is rounded up from this same padded length
    // and each start therefore lies inside the audio.
    const std::size_t available = std::min(kNoteWindowSamples, audio.size() - start);
    // The buffer is reused, so the zero fill also wipes what the previous window left behind a
    // short last one.
    std::fill(std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(start), available, window.begin()), window.end(),
              0.0f);
    const TensorView input{"serving_default_input_2:0", {1, static_cast<std::int64_t>(kNoteWindowSamples), 1}, window};
    auto result = session.run({&input, 1}, outputs);
    if (!result) return std::unexpected(result.error());
    if (result->size() != outputs.size()) {
      return std::unexpected(fmt::format("note model returned {} outputs, expected 2", result->size()));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      // Also compares the element count with the shape, which the unchecked slice below relies on.
      auto checked =
          expect_shape((*result)[i], outputs[i],
                       {1, static_cast<std::int64_t>(kNoteModelFrames), static_cast<std::int64_t>(kNotePitches)});
      if (!checked) return std::unexpected(checked.error());
    }
    // Returns a view into this window's result, so the values must be copied out before the next
    // iteration.
    const auto kept = [&](const Tensor& tensor) {
      const auto first = tensor.data.begin() + static_cast<std::ptrdiff_t>(kFirstKeptFrame * kNotePitches);
      return std::span<const float>(&*first, kKeptFrames * kNotePitches);
    };
    const auto a = kept((*result)[0]);
    const auto o = kept((*result)[1]);
    activity.insert(activity.end(), a.begin(), a.end());
    onsets.insert(onsets.end(), o.begin(), o.end());
  }
  // Drops frames past the end of the input, which come from the zero padding of the last window.
  activity.resize(frames * kNotePitches);
  onsets.resize(frames * kNotePitches);
  log::info(kNotesLogTarget, "analysis: transcribe_notes inference + unwrap done",
            {log::field("engine", "basic_pitch"), log::field("n_windows", windows), log::field("n_frames", frames),
             log::field("inference_elapsed_ms", elapsed_ms(started))});

  auto notes = notes_from_maps(activity, onsets, frames);
  log::info(kNotesLogTarget, "analysis: transcribe_notes done",
            {log::field("engine", "basic_pitch"), log::field("notes", notes.size()),
             log::field("elapsed_ms", elapsed_ms(started))});
  return notes;
}

}  // namespace kivo::analysis
