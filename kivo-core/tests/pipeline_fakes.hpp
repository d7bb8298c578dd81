/*
 * Stands in for the models and signal analysis behind a pipeline, so that a test controls each
 * answer and can check each input. A test sets the answer fields of FakeAnalyses, hands analyses()
 * to pipeline_with_analyses, runs the pipeline and then reads the recorded fields. The callbacks
 * read the answers when they are called, so a test may still change them after the pipeline is
 * built. RecordingSink plays the same part for progress, and keeps the reports in the order they
 * arrive.
 */
#pragma once
// Scripted analyses for pipeline runs: each returns what the test set, records what it was
// given, and can be replaced to fail, throw or wait on a latch.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kivo/analysis/fake_session.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/pipeline_analyses.hpp"
#include "kivo/theory/chord_alignment.hpp"

namespace kivo::core::test {

using analysis::ChordEvent;

struct Report {
  std::string stage;
  float fraction = 0.0f;
  std::optional<std::string> detail;

  // Memberwise, so fractions must match exactly: 0.9f and 0.90000004f make two reports differ.
  bool operator==(const Report&) const = default;
};

// Records every report; `on_report` runs after recording (e.g. to set the cancel flag).
class RecordingSink final : public ProgressSink {
 public:
  void report(std::string_view stage, float fraction, std::optional<std::string_view> detail) override {
    // Copies the views into owned strings, because the text they point to need not outlive the
    // call.
    reports.push_back({std::string(stage), fraction, detail ? std::optional<std::string>(*detail) : std::nullopt});
    // An empty std::function throws when called, so a sink without a hook has to skip this.
    if (on_report) on_report(stage);
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.stage);
    return out;
  }

  std::vector<Report> reports;
  std::function<void(std::string_view stage)> on_report;
};

// The folder need not exist, since the scripted open_session never reads the path it is given.
inline ModelPaths fake_model_paths() { return ModelPaths::in_dir("/models"); }

// The names of the run's stage timings, in order.
inline std::vector<std::string> timing_names(const PipelineResult& result) {
  std::vector<std::string> names;
  for (const auto& t : result.stage_timings) names.push_back(t.name);
  return names;
}

// The answers and the recorded inputs. Each recorded input is written by one analysis thread
// and read by the test after the run has joined it.
struct FakeAnalyses {
  analysis::Stems stems;
  analysis::BeatResult beats{{0.5, 1.0, 1.5, 2.0}, {}, 120.0};
  std::vector<ChordEvent> chords{{"C", 0.0, 1.2}, {"G", 1.2, 2.5}};
  // Holds 170 values for each of 3 frames, and the last member is the frame count, which a test
  // can set to 0 to act out a result without frames.
  analysis::BtcOutput btc{{{"Am", 0.0, 2.5}}, std::vector<float>(170 * 3, 0.1f), 3};
  std::vector<ChordEvent> smoothed{{"F", 0.0, 1.0}, {"C", 1.0, 2.5}};
  std::vector<analysis::Note> notes{{0.0, 1.0, 0.5f, 67}, {1.0, 2.0, 0.5f, 62}};
  // Indexed by pitch class from C = 0, so the weights belong to D (2), G (7) and B (11).
  analysis::PitchProfile note_profile{0, 0, 0.201, 0, 0, 0, 0, 0.254, 0, 0, 0, 0.150};
  analysis::PitchProfile bass_profile{1.0};
  std::vector<analysis::ChromaFrame> chroma{analysis::ChromaFrame{1.0}, analysis::ChromaFrame{0.0, 1.0}};
  analysis::KeyResult key{{{}, "G (Major) — 100%", std::nullopt, {}}, {}};
  analysis::BeatChromaMatrix matrix{analysis::BeatChromaRow{1.0}};

  // Grows over all runs that use this object, so a session opened twice shows up twice. The
  // recorded inputs below are overwritten by each new call instead.
  std::vector<std::filesystem::path> opened;
  std::vector<double> beat_input, crema_input, btc_input, note_input, chroma_input;
  std::vector<ChordEvent> key_chords;
  std::vector<float> key_samples;
  std::optional<analysis::PitchProfile> key_note_profile, key_bass_profile;
  std::vector<ChordEvent> aligned_input;
  // Stays empty until the smoother is called, which lets a test tell "not called" from any
  // duration.
  std::optional<double> smoothing_duration;
  // Atomic because the beat, chord and note callbacks may count from different threads at once. It
  // also makes the struct neither copyable nor movable, which suits callbacks that hold its
  // address.
  std::atomic<int> analyses_run{0};

  // The callbacks capture this object's address, so it must outlive every pipeline built from
  // them. Answers are returned as copies, so a second run gets the same ones.
  PipelineAnalyses analyses() {
    using Result = PipelineAnalyses;
    using Samples = std::span<const double>;
    // Copies the samples, because a span does not own them and the pipeline's buffers may be gone
    // when the test looks.
    auto record = [](Samples s) { return std::vector<double>(s.begin(), s.end()); };
    return PipelineAnalyses{
        .open_session =
            [this](const std::filesystem::path& path) -> Result::Result<std::unique_ptr<analysis::ModelSession>> {
          opened.push_back(path);
          // The session answers any inference call with an empty tensor list; the scripted
          // analyses ignore the session they are given.
          return std::make_unique<analysis::FakeSession>(
              [](auto, auto) -> std::expected<std::vector<analysis::Tensor>, std::string> { return {}; });
        },
        .separate_demucs = [this](Samples, Samples, auto&) -> Result::Result<analysis::Stems> { return stems; },
        .separate_spleeter = [this](Samples, Samples, auto&, auto&) -> Result::Result<analysis::Stems> {
          return stems;
        },
        .detect_beats = [this, record](auto&, Samples s) -> Result::Result<analysis::BeatResult> {
          ++analyses_run;
          beat_input = record(s);
          return beats;
        },
        .detect_chords_crema = [this, record](auto&, Samples s) -> Result::Result<std::vector<ChordEvent>> {
          ++analyses_run;
          crema_input = record(s);
          return chords;
        },
        .detect_chords_btc = [this, record](auto&, Samples s) -> Result::Result<analysis::BtcOutput> {
          ++analyses_run;
          btc_input = record(s);
          return btc;
        },
        .transcribe_notes = [this, record](auto&, Samples s) -> Result::Result<std::vector<analysis::Note>> {
          ++analyses_run;
          note_input = record(s);
          return notes;
        },
        .smooth_chords_by_beats = [this](auto, auto, auto beat_times,
                                         double duration) -> std::optional<std::vector<ChordEvent>> {
          // Recorded before the beat check, so the duration can be tested even when smoothing is
          // declined.
          smoothing_duration = duration;
          // Declining with nullopt when there are fewer than two beats lets a test drive the path
          // where the raw chord events are kept.
          if (beat_times.size() < 2) return std::nullopt;
          return smoothed;
        },
        .chroma_cqt =
            [this, record](Samples s) {
              chroma_input = record(s);
              return chroma;
            },
        .detect_key_refined =
            [this](auto c, const auto& note, const auto& bass, auto samples) {
              key_chords.assign(c.begin(), c.end());
              key_note_profile = note;
              key_bass_profile = bass;
              key_samples.assign(samples.begin(), samples.end());
              return key;
            },
        .note_profile_from_notes = [this](auto) { return note_profile; },
        .bass_profile_from_notes = [this](auto) { return bass_profile; },
        .align_chords_to_beats =
            [this](auto c, auto b) {
              aligned_input.assign(c.begin(), c.end());
              // The one callback that does real work: it calls the theory library, so tests can
              // compute the expected chords with the same function.
              return theory::align_chords_to_beats(c, b);
            },
        .beat_sync_chroma = [this](auto, auto) { return matrix; },
    };
  }
};

}  // namespace kivo::core::test
