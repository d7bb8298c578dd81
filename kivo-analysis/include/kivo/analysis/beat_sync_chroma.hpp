#pragma once
// Beat-synchronous chroma: one pitch-class vector per beat.

#include <span>
#include <vector>

#include "kivo/analysis/librosa_cqt.hpp"
#include "kivo/analysis/types.hpp"

namespace kivo::analysis {

// One row per beat (beat times in seconds, ascending): the mean of the frames from the beat's
// frame up to the next beat's frame (the last beat: to the end), scaled to Euclidean length 1.
// A beat whose span holds no frame (the same frame as the next beat, or past the last frame)
// gets a zero row; times before 0 count from frame 0. No frames give an empty matrix.
// Frames are those of chroma_cqt over the key step's audio: 22050 Hz, hop 512 samples, so frame k
// belongs to time k * 512 / 22050 s.
BeatChromaMatrix beat_sync_chroma(std::span<const ChromaFrame> frames, std::span<const double> beats);

}  // namespace kivo::analysis
