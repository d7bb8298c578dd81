#pragma once
// The seven model files a models folder holds, and the check that they are real models.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::app {

// The seven model files in `folder`, in the order they are checked: "beat_this_int8.onnx",
// "crema_chord.onnx", "btc_chord.onnx", "basic_pitch_nmp.onnx", "spleeter_vocals.onnx",
// "spleeter_accompaniment.onnx", "demucs_htdemucs.onnx".
std::vector<std::filesystem::path> model_files(const std::filesystem::path& folder);

// Checks the seven model files in `folder` ("beat_this_int8.onnx", "crema_chord.onnx",
// "btc_chord.onnx", "basic_pitch_nmp.onnx", "spleeter_vocals.onnx",
// "spleeter_accompaniment.onnx", "demucs_htdemucs.onnx", in this order); the first that is
// missing, smaller than 102,400 bytes or a Git LFS pointer fails the check with its text.
std::expected<void, std::string> validate_model_files(const std::filesystem::path& folder);

}  // namespace kivo::app
