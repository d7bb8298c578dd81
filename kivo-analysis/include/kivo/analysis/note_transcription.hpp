#pragma once
// Notes of mono 22050 Hz audio through the polyphonic pitch model ("basic_pitch_nmp.onnx")
// and a note tracker over its note-activity and onset maps.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

inline constexpr std::size_t kNotePitches = 88;            // MIDI 21..108
inline constexpr std::size_t kNoteModelFrames = 172;       // frames per model window
inline constexpr std::size_t kNoteWindowSamples = 43'844;  // samples per model window
inline constexpr std::size_t kNoteWindowHop = 36'164;      // samples from one window to the next
inline constexpr std::size_t kNoteLeadIn = 3'840;          // zeros in front of the audio

// Windows the model runs over n samples, and the frames (86 per second) the joined maps keep.
std::size_t note_window_count(std::size_t samples);
std::size_t note_frame_count(std::size_t samples);

// Seconds of frame t of the joined maps, with the model's per-window time correction.
double note_frame_time(std::size_t frame);

// The note tracker. `activity` and `onsets` are frame-major maps of `frames` x 88
// probabilities. Notes of at least 12 frames, sorted by start (stable); none for one frame
// or fewer.
std::vector<Note> notes_from_maps(std::span<const float> activity, std::span<const float> onsets, std::size_t frames);

// Notes of a song. Empty input gives no notes without running the model. Errors: an output
// that is not [1, 172, 88], or the runtime's own text.
std::expected<std::vector<Note>, std::string> transcribe_notes(ModelSession& session, std::span<const double> samples);

}  // namespace kivo::analysis
