#pragma once
// Where the seven model files are, which separation and chord back ends their files allow, and
// the back-end names the page sends. Nothing is cached: every caller searches again, so a
// folder added or removed while the program runs is seen at the next call.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kivo/core/data_dir.hpp"
#include "kivo/core/pipeline.hpp"

namespace kivo::app {

// KIVO_MODELS_DIR as this process sees it: read from the environment once at start, and
// replaced by the setup hook when it installs the bundled models. Readers ask this object, not
// the environment, so no thread reads the environment while another one writes it.
class ModelsDirVariable {
 public:
  ModelsDirVariable() = default;
  explicit ModelsDirVariable(std::optional<std::string> value) : value_(std::move(value)) {}
  ModelsDirVariable(const ModelsDirVariable&) = delete;
  ModelsDirVariable& operator=(const ModelsDirVariable&) = delete;

  // The variable's value now; an empty value is still a value.
  static std::optional<std::string> read_environment();

  std::optional<std::string> get() const;

  // Sets the variable here and in the process environment (which child processes inherit);
  // a failure to set the environment is a panic.
  void set(const std::filesystem::path& dir);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

// What the search for the models folder looks at.
struct ModelsDirSearch {
  std::optional<std::string> variable;               // KIVO_MODELS_DIR
  std::filesystem::path data_models;                 // the data directory's "models"
  std::optional<std::filesystem::path> program_dir;  // the running program's folder, when known
  std::optional<std::filesystem::path> working_dir;  // the current folder, when readable
};

// The first of: the variable when it is UTF-8 text naming a folder; `data_models` when it is a
// folder; for the program's folder and then the working folder, that folder and each of its
// ancestors up to the root joined with "runtime/onnx", when a folder. Fails with "could not
// locate ONNX models directory (set KIVO_MODELS_DIR)" when none is. The seven paths are that
// folder's; the beat, CREMA, BTC and note models must be regular files there, tested in this
// order ("missing model: {label} at {path}", labels beat_this, crema, btc_chord, basic_pitch);
// the separators are not tested.
std::expected<core::ModelPaths, std::string> resolve_models_dir(const ModelsDirSearch& search);

// The search of this process: the variable, the data directory's models folder, the program's
// folder and the working folder as they are now.
ModelsDirSearch models_dir_search(const ModelsDirVariable& variable, const core::DataDir& data_dir);

// Which back ends the files present allow.
struct BackendAvailability {
  bool demucs = false;     // the hybrid separator's file is there
  bool spleeter = false;   // both files of the mask separator pair are there
  bool btc_chord = false;  // the BTC chord model's file is there
};

// Each flag by whether its files are regular files now.
BackendAvailability model_availability(const core::ModelPaths& paths);

// "demucs" or "spleeter", exactly; none means spleeter. Any other text (an empty one too)
// fails with "unknown separation backend '{name}' (expected 'demucs' or 'spleeter')".
std::expected<core::SeparationBackend, std::string> parse_separation_backend(const std::optional<std::string>& name);

// "crema" or "btc", exactly; none means crema. Any other text fails with "unknown chord
// backend '{name}' (expected 'crema' or 'btc')".
std::expected<core::ChordBackend, std::string> parse_chord_backend(const std::optional<std::string>& name);

}  // namespace kivo::app
