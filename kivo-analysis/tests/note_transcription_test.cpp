/*
 * Checks how song audio becomes notes, from window and frame arithmetic, through the tracker that
 * reads activity and onset maps, to whole runs with a fake session or ONNX files. Hand-made maps
 * pin single rules of the tracker, and random maps compare it with a slow second implementation
 * kept here. Whole runs inspect what the model calls received, how errors come back and which log
 * records appear. Tracker results are compared with equality rather than a tolerance, so the
 * helpers here sum and divide in 32-bit floats too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "audio_fixtures.hpp"
#include "kivo/analysis/fake_session.hpp"
#include "kivo/analysis/note_transcription.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::analysis {
namespace {

const std::string kActivity = "StatefulPartitionedCall:1";
const std::string kOnsets = "StatefulPartitionedCall:2";

// Frame-major maps of `frames` x 88 values, all zero until painted.
struct Maps {
  // Must stay the first member: the default initialisers of both maps read it, and members are
  // initialised in declaration order.
  std::size_t frames;
  std::vector<float> activity = std::vector<float>(frames * kNotePitches, 0.0f);
  std::vector<float> onsets = std::vector<float>(frames * kNotePitches, 0.0f);

  // Paints frames from up to but not including to. Returning the object lets a test chain calls on
  // a temporary, which is then copied into its table.
  Maps& active(std::size_t pitch, std::size_t from, std::size_t to, float value = 0.9f) {
    for (std::size_t t = from; t < to; ++t) activity[t * kNotePitches + pitch] = value;
    return *this;
  }
  Maps& onset(std::size_t pitch, std::size_t frame, float value = 0.9f) {
    onsets[frame * kNotePitches + pitch] = value;
    return *this;
  }
};

// A note over frames start..end - 1 of activity 0.9; the mean is taken in 32-bit floats.
Note note(std::size_t start, std::size_t end, std::size_t pitch) {
  float sum = 0.0f;
  // Adding 0.9 step by step keeps the rounding of a running sum; a plain 0.9 as the mean could
  // differ in the last bit.
  for (std::size_t t = start; t < end; ++t) sum += 0.9f;
  return Note{note_frame_time(start), note_frame_time(end), sum / static_cast<float>(end - start),
              static_cast<std::uint8_t>(pitch + 21)};
}

// The tracker as a plain reading of its rules: the remaining-energy pass searches the
// whole map for its maximum every time. Used to check the sorted-candidate search.
std::vector<Note> literal_tracker(const Maps& maps) {
  const std::size_t F = maps.frames;
  const std::size_t P = kNotePitches;
  const auto& A = maps.activity;
  const auto& O = maps.onsets;
  std::vector<float> D(F * P, 0.0f);
  // A rise counts only if it stands against both earlier frames, so activity 0, 0.6, 0.9 gives
  // min(0.3, 0.9) = 0.3 in the last frame. Frames 0 and 1 stay zero because they lack two
  // predecessors.
  for (std::size_t t = 2; t < F; ++t)
    for (std::size_t p = 0; p < P; ++p)
      D[t * P + p] = std::max(0.0f, std::min(A[t * P + p] - A[(t - 1) * P + p], A[t * P + p] - A[(t - 2) * P + p]));
  const float mO = *std::max_element(O.begin(), O.end());
  const float mD = *std::max_element(D.begin(), D.end());
  // Scales the largest rise to the largest onset value. With an all-zero onset map the factor is
  // 0, so the peak pass finds nothing and notes come from the energy pass alone.
  const float factor = mD > 0 ? mO / mD : 0.0f;
  std::vector<float> I(F * P);
  for (std::size_t i = 0; i < F * P; ++i) I[i] = std::max(O[i], factor * D[i]);
  // Working copy of the remaining energy. Cells are cleared as notes claim them, while make reads
  // the untouched activity, so a note's amplitude does not depend on what was cleared before it.
  auto R = A;
  auto make = [&](long s, long e, std::size_t p) {
    float sum = 0.0f;
    for (long t = s; t < e; ++t) sum += A[static_cast<std::size_t>(t) * P + p];
    return Note{note_frame_time(static_cast<std::size_t>(s)),
                note_frame_time(std::min(static_cast<std::size_t>(e), F - 1)), sum / static_cast<float>(e - s),
                static_cast<std::uint8_t>(p + 21)};
  };
  auto zero = [&](long t, std::size_t p) {
    R[static_cast<std::size_t>(t) * P + p] = 0;
    if (p > 0) R[static_cast<std::size_t>(t) * P + p - 1] = 0;
    if (p + 1 < P) R[static_cast<std::size_t>(t) * P + p + 1] = 0;
  };
  std::vector<Note> notes;
  // Stays off the first and last frame, as the peak test reads the frame on either side. Signed
  // counters let the loops count below zero and skip a map of one frame.
  for (long s = static_cast<long>(F) - 2; s >= 1; --s) {
    for (long p = static_cast<long>(P) - 1; p >= 0; --p) {
      const std::size_t c = static_cast<std::size_t>(s) * P + static_cast<std::size_t>(p);
      // Both neighbour comparisons are strict, so a plateau of equal values is no peak.
      if (!(I[c] >= 0.5f && I[c] > I[c - P] && I[c] > I[c + P])) continue;
      long i = s + 1, k = 0;
      while (i < static_cast<long>(F) - 1 && k < 11) {
        k = R[static_cast<std::size_t>(i) * P + static_cast<std::size_t>(p)] < 0.3f ? k + 1 : 0;
        ++i;
      }
      // Takes the closing quiet run back off the end. With activity in frames 5 to 16, the scan
      // stops at i = 28 with k = 11, so e = 17 and the length 12 passes; one active frame fewer
      // gives 11 and is dropped.
      const long e = i - k;
      if (e - s <= 11) continue;
      // Clearing the neighbouring pitches too is why two onsets side by side leave just the higher
      // one: it is visited first, and the lower one then finds no energy.
      for (long t = s; t < e; ++t) zero(t, static_cast<std::size_t>(p));
      notes.push_back(make(s, e, static_cast<std::size_t>(p)));
    }
  }
  while (true) {
    // Of equal maxima, max_element returns the first, so ties go to the earlier frame and then the
    // lower pitch. A faster search has to keep that order to give the same notes.
    const auto best = std::max_element(R.begin(), R.end());
    if (!(*best > 0.3f)) break;
    const auto cell = static_cast<std::size_t>(best - R.begin());
    const long c = static_cast<long>(cell / P);
    const std::size_t p = cell % P;
    // The starting cell is cleared even when no note results, so every round removes a cell above
    // 0.3 and the loop ends.
    R[cell] = 0;
    long i = c + 1, k = 0, last = -1;
    while (i < static_cast<long>(F) - 1 && k < 11) {
      const float v = R[static_cast<std::size_t>(i) * P + p];
      zero(i, p);
      k = v < 0.3f ? k + 1 : 0;
      last = i++;
    }
    // Here last - k is the last frame that was not quiet, and it serves as an exclusive end. For
    // activity in frames 10 to 29 the scan ends with last = 40 and k = 11, so the note runs from
    // 10 to 29, one frame shorter than in the onset pass.
    const long e = last < 0 ? c : last - k;
    i = c - 1, k = 0, last = -1;
    while (i > 0 && k < 11) {
      const float v = R[static_cast<std::size_t>(i) * P + p];
      zero(i, p);
      k = v < 0.3f ? k + 1 : 0;
      last = i--;
    }
    // Going backwards, last + k is the earliest frame that was not quiet, or c itself if the scan
    // met quiet frames alone.
    const long s = last < 0 ? c : last + k;
    if (e - s > 11) notes.push_back(make(s, e, p));
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  return notes;
}

// Answers silence for both maps whatever it is asked; a frame count below 172 makes the shape
// check in transcribe_notes fail.
FakeSession fake_note_model(std::int64_t frames = 172) {
  return FakeSession([frames](std::span<const TensorView>, std::span<const std::string>) {
    const Tensor zeros{{1, frames, 88}, std::vector<float>(static_cast<std::size_t>(frames) * 88, 0.0f)};
    return std::expected<std::vector<Tensor>, std::string>(std::vector{zeros, zeros});
  });
}

TEST(NoteTranscription, WindowsAndFramesFollowTheSongLength) {
  // Windows start every 36,164 samples of a signal with 3,840 samples put in front: 32,324 + 3,840
  // fills exactly one step, and one sample more needs a second window. Frames are samples * 86 /
  // 22,050 rounded down, so 132,300 gives 516.
  const struct {
    std::size_t samples, windows, frames;
  } cases[] = {{1, 1, 0}, {132'300, 4, 516}, {220'500, 7, 860}, {32'324, 1, 126}, {32'325, 2, 126}};
  for (const auto& c : cases) {
    EXPECT_EQ(note_window_count(c.samples), c.windows) << c.samples;
    EXPECT_EQ(note_frame_count(c.samples), c.frames) << c.samples;
  }
  // 4 hours would overflow 32-bit arithmetic in n * 86.
  EXPECT_EQ(note_frame_count(22050ull * 3600 * 4), 86u * 3600 * 4);
}

TEST(NoteTranscription, FrameTimesStepBackEveryModelWindow) {
  EXPECT_EQ(note_frame_time(0), 0.0);
  EXPECT_NEAR(note_frame_time(171), 1.98531, 1e-5);
  // A frame is 256 samples, about 0.0116 s, but at frame 172 an offset of 0.0103 s comes off, so
  // time moves on by just 0.0013 s here.
  EXPECT_NEAR(note_frame_time(172), 1.98659, 1e-5);
  EXPECT_NEAR(note_frame_time(344), 344 * 256.0 / 22050 - 2 * 0.010326077097505668, 1e-12);
}

TEST(NoteTracker, FindsNotesOnHandMadeMaps) {
  const struct {
    const char* name;
    Maps maps;
    std::vector<Note> expected;
  } cases[] = {
      {"onset with 11 active frames after it", Maps{40}.active(40, 5, 17).onset(40, 5), {note(5, 17, 40)}},
      {"onset with only 10 active frames after it", Maps{40}.active(40, 5, 16).onset(40, 5), {}},
      {"neighbouring onsets: the higher pitch clears the lower",
       Maps{40}.active(40, 5, 25).active(41, 5, 25).onset(40, 5).onset(41, 5),
       {note(5, 25, 41)}},
      {"nothing above the thresholds", Maps{40}.active(10, 0, 40, 0.3f).onset(10, 20, 0.49f), {}},
      {"energy without onsets", Maps{60}.active(30, 10, 30), {note(10, 29, 30)}},
      {"notes in start order",
       Maps{80}.active(50, 40, 60).onset(50, 40).active(20, 5, 25).onset(20, 5),
       {note(5, 25, 20), note(40, 60, 50)}},
      {"one frame", Maps{1}.active(3, 0, 1), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notes_from_maps(c.maps.activity, c.maps.onsets, c.maps.frames), c.expected) << c.name;
  }
}

TEST(NoteTracker, MatchesAWholeMapSearchOnDenseRandomMaps) {
  // Overlapping blobs of random length, pitch and level, some with onsets; levels repeat
  // so that ties between equal maxima are frequent.
  std::uint32_t state = 12345;
  // A fixed seed and unsigned wraparound give the same maps in every run. The shift drops the low
  // bits, which repeat quickly in a generator of this kind.
  auto next = [&](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int round = 0; round < 4; ++round) {
    Maps maps{400};
    for (int blob = 0; blob < 120; ++blob) {
      const std::size_t pitch = next(88);
      const std::size_t start = next(390);
      const std::size_t length = 1 + next(40);
      // Levels run from 0.2 to 0.9 and onsets from 0.4 to 0.9, so values fall on both sides of the
      // 0.3 and 0.5 thresholds.
      const float level = 0.2f + 0.1f * static_cast<float>(next(8));
      maps.active(pitch, start, std::min<std::size_t>(400, start + length), level);
      if (next(2) == 0) maps.onset(pitch, start, 0.4f + 0.1f * static_cast<float>(next(6)));
    }
    const auto notes = notes_from_maps(maps.activity, maps.onsets, maps.frames);
    // Keeps the comparison below from passing on two nearly empty lists.
    EXPECT_GT(notes.size(), 10u);
    EXPECT_EQ(notes, literal_tracker(maps)) << "round " << round;
  }
}

TEST(TranscribeNotes, RunsOverlappingWindowsOfTheLeadInAudio) {
  auto fake = fake_note_model();
  std::vector<double> audio(220'500, 0.0);
  audio[0] = 0.5;
  audio[36'164 - 3'840] = 0.25;  // first sample of the second window
  const auto notes = transcribe_notes(fake, audio);
  ASSERT_TRUE(notes.has_value());
  EXPECT_TRUE(notes->empty());
  ASSERT_EQ(fake.calls().size(), 7u);
  for (const auto& call : fake.calls()) {
    EXPECT_EQ(call.names[0], "serving_default_input_2:0");
    EXPECT_EQ(call.shapes[0], (std::vector<std::int64_t>{1, 43'844, 1}));
  }
  // The 3,840 zeros in front push the first song sample to index 3,840 of the first window.
  EXPECT_EQ(fake.calls()[0].data[0][3'839], 0.0f);
  EXPECT_EQ(fake.calls()[0].data[0][3'840], 0.5f);
  EXPECT_EQ(fake.calls()[1].data[0][0], 0.25f);
  EXPECT_EQ(fake.calls()[6].data[0].back(), 0.0f);  // the tail past the song is zero-filled
}

TEST(TranscribeNotes, EmptyAudioRunsNoModel) {
  auto fake = fake_note_model();
  kivo::log::ScopedCapture capture;
  const auto notes = transcribe_notes(fake, {});
  ASSERT_TRUE(notes.has_value());
  EXPECT_TRUE(notes->empty());
  EXPECT_TRUE(fake.calls().empty());
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "analysis: transcribe_notes start");
}

TEST(TranscribeNotes, RefusesShortOutputsAndPassesRuntimeErrorsOn) {
  auto short_fake = fake_note_model(171);
  const auto short_result = transcribe_notes(short_fake, std::vector<double>(1000, 0.0));
  ASSERT_FALSE(short_result.has_value());
  EXPECT_EQ(short_result.error(),
            "model output StatefulPartitionedCall:1 has shape [1, 171, 88], expected [1, 172, 88]");

  FakeSession failing([](std::span<const TensorView>, std::span<const std::string>) {
    return std::expected<std::vector<Tensor>, std::string>(std::unexpected("Got invalid dimensions for input"));
  });
  const auto failed = transcribe_notes(failing, std::vector<double>(1000, 0.0));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Got invalid dimensions for input");

  auto model = open_model_session(kivo::testing::standin_model("basic_pitch_short.onnx"));
  ASSERT_TRUE(model.has_value()) << model.error();
  const auto from_model = transcribe_notes(**model, std::vector<double>(1000, 0.0));
  ASSERT_FALSE(from_model.has_value());
  // The model file must end in the same message as the fake, which ties the fake's behaviour to a
  // real session.
  EXPECT_EQ(from_model.error(), short_result.error());
}

TEST(TranscribeNotes, FindsTheFiveTonesThroughTheStandInModels) {
  // Five sines, one crossing the first window boundary (1.64 s), two starting together.
  std::vector<double> audio(6 * 22050, 0.0);
  const struct {
    int midi;
    double start, end;
  } tones[] = {{60, 0.5, 1.5}, {64, 1.0, 2.5}, {67, 2.0, 3.0}, {72, 3.5, 5.5}, {48, 3.5, 4.5}};
  for (const auto& tone : tones) fixtures::add_tone(audio, tone.midi, tone.start, tone.end, 0.3);

  // With onsets the notes come from the onset peaks; without, from the activity alone.
  for (const char* model_file : {"basic_pitch_nmp.onnx", "basic_pitch_no_onsets.onnx"}) {
    auto model = open_model_session(kivo::testing::standin_model(model_file));
    ASSERT_TRUE(model.has_value()) << model.error();
    kivo::log::ScopedCapture capture;
    const auto notes = transcribe_notes(**model, audio);
    ASSERT_TRUE(notes.has_value()) << notes.error();
    // The exact count also catches a tone split in two at a window boundary.
    ASSERT_EQ(notes->size(), 5u) << model_file;
    for (std::size_t i = 1; i < notes->size(); ++i) EXPECT_LE((*notes)[i - 1].start, (*notes)[i].start);
    for (const auto& tone : tones) {
      const auto found =
          std::find_if(notes->begin(), notes->end(), [&](const Note& n) { return n.midi_pitch == tone.midi; });
      ASSERT_NE(found, notes->end()) << model_file << " " << tone.midi;
      EXPECT_NEAR(found->start, tone.start, 0.05) << model_file << " " << tone.midi;
      EXPECT_NEAR(found->end, tone.end, 0.05) << model_file << " " << tone.midi;
      EXPECT_GT(found->amplitude, 0.9f);
      EXPECT_LE(found->amplitude, 1.0f);
    }
    const auto unwrapped = capture.find("analysis: transcribe_notes inference + unwrap done");
    ASSERT_TRUE(unwrapped.has_value());
    EXPECT_EQ(unwrapped->target, "kivo_analysis::note_transcription");
    // 6 s are 132,300 samples, hence 4 windows and 516 frames.
    EXPECT_EQ(unwrapped->field_value("n_windows"), "4");
    EXPECT_EQ(unwrapped->field_value("n_frames"), "516");
    const auto done = capture.find("analysis: transcribe_notes done");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->field_value("notes"), "5");
    EXPECT_EQ(done->field_value("engine"), "basic_pitch");
  }
}

}  // namespace
}  // namespace kivo::analysis
