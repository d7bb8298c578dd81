#pragma once
// How a job steers and follows long work without knowing the pipeline: the cancel flag it
// sets, and the sink that hears the work's progress.

#include <atomic>
#include <optional>
#include <string_view>

namespace kivo::core {

// One per job, created false; the job registry sets it, the work only reads it.
using CancelFlag = std::atomic<bool>;

// Receives the work's weighted progress, always on the work's own thread.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // stage: "separating", "beats", "chords", "key", "chroma_similarity" or "done";
  // fraction: 0 to 1.
  virtual void report(std::string_view stage, float fraction, std::optional<std::string_view> detail) = 0;
};

// The sink the import passes: reports go nowhere.
class NullProgressSink final : public ProgressSink {
 public:
  void report(std::string_view, float, std::optional<std::string_view>) override {}
};

}  // namespace kivo::core
