/*
 * Chooses the folder the ONNX models are loaded from, and turns backend names into their enum
 * values. models_dir_search gathers the places to look, and resolve_models_dir takes the first
 * that is a folder, then insists on four of its files. The separation models may be absent there
 * without an error; model_availability tells which backends have their files. ModelsDirVariable
 * holds its own copy of the environment variable behind a mutex.
 */
#include "kivo/app/models_dir.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "file_kind.hpp"
#include "kivo/app/panic.hpp"
#include "kivo/shell/executable_dir.hpp"

namespace kivo::app {
namespace {

constexpr const char* kVariable = "KIVO_MODELS_DIR";

// `base` and each of its ancestors up to the root, joined with "runtime/onnx".
std::optional<std::filesystem::path> runtime_onnx_above(std::filesystem::path base) {
  for (;;) {
    // From /opt/kivo this tries /opt/kivo/runtime/onnx, then /opt/runtime/onnx, then
    // /runtime/onnx.
    auto candidate = base / "runtime" / "onnx";
    if (is_folder(candidate)) return candidate;
    // The root is its own parent, and a relative path shrinks to an empty one; either ends the
    // walk, after it has been tried as a base too.
    if (base == base.parent_path() || base.empty()) return std::nullopt;
    base = base.parent_path();
  }
}

std::optional<std::filesystem::path> find_models_dir(const ModelsDirSearch& search) {
  // A value that is not UTF-8 or names no folder is passed over without an error, and the search
  // goes on with the data folder.
  if (search.variable &&
      g_utf8_validate(search.variable->data(), static_cast<gssize>(search.variable->size()), nullptr) &&
      is_folder(*search.variable)) {
    return std::filesystem::path(*search.variable);
  }
  if (is_folder(search.data_models)) return search.data_models;
  for (const auto& base : {search.program_dir, search.working_dir}) {
    if (!base) continue;
    if (auto found = runtime_onnx_above(*base)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ModelsDirVariable::read_environment() {
  const char* value = std::getenv(kVariable);
  // Unset and empty stay distinct here, though an empty value names no folder and so is passed
  // over by the search.
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::optional<std::string> ModelsDirVariable::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void ModelsDirVariable::set(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  // The 1 replaces a value already set. get() reads value_ and not the environment, so its callers
  // never meet setenv at work.
  if (::setenv(kVariable, dir.c_str(), 1) != 0) panic("failed to set KIVO_MODELS_DIR");
  value_ = dir.string();
}

std::expected<core::ModelPaths, std::string> resolve_models_dir(const ModelsDirSearch& search) {
  const auto dir = find_models_dir(search);
  if (!dir) return std::unexpected("could not locate ONNX models directory (set KIVO_MODELS_DIR)");
  auto paths = core::ModelPaths::in_dir(*dir);
  const std::array<std::pair<const char*, const std::filesystem::path*>, 4> required = {{
      {"beat_this", &paths.beat},
      {"crema", &paths.crema},
      {"btc_chord", &paths.btc},
      {"basic_pitch", &paths.notes},
  }};
  for (const auto& [label, path] : required) {
    // The first folder found is final: a file missing from it is an error, and later places are
    // not tried.
    if (!is_file(*path)) return std::unexpected(fmt::format("missing model: {} at {}", label, path->string()));
  }
  return paths;
}

ModelsDirSearch models_dir_search(const ModelsDirVariable& variable, const core::DataDir& data_dir) {
  ModelsDirSearch search{.variable = variable.get(), .data_models = data_dir.models()};
  // An empty program folder is left out, since joined with "runtime/onnx" it would be looked up
  // below the working folder.
  if (auto program = shell::executable_dir(); program && !program->empty()) search.program_dir = std::move(*program);
  std::error_code ec;
  if (auto working = std::filesystem::current_path(ec); !ec) search.working_dir = std::move(working);
  return search;
}

BackendAvailability model_availability(const core::ModelPaths& paths) {
  return BackendAvailability{
      .demucs = is_file(paths.demucs),
      .spleeter = is_file(paths.spleeter_vocals) && is_file(paths.spleeter_accompaniment),
      .btc_chord = is_file(paths.btc),
  };
}

std::expected<core::SeparationBackend, std::string> parse_separation_backend(const std::optional<std::string>& name) {
  // Only a missing name picks the default; an empty one is an error, and letter case counts.
  if (!name || *name == "spleeter") return core::SeparationBackend::Spleeter;
  if (*name == "demucs") return core::SeparationBackend::Demucs;
  return std::unexpected(fmt::format("unknown separation backend '{}' (expected 'demucs' or 'spleeter')", *name));
}

std::expected<core::ChordBackend, std::string> parse_chord_backend(const std::optional<std::string>& name) {
  if (!name || *name == "crema") return core::ChordBackend::Crema;
  if (*name == "btc") return core::ChordBackend::Btc;
  return std::unexpected(fmt::format("unknown chord backend '{}' (expected 'crema' or 'btc')", *name));
}

}  // namespace kivo::app
