// Writes the tensors the default models read for one song, computed by the same code the
// pipeline runs, so that models trained on them see exactly what they will see in the program:
// the spleeter separation with the models of MODELS_DIR (or, when INSTRUMENTAL is given, that
// audio as the instrumental stem: a separator's output rendered apart), then
//   <out>.beat.f32    the beat model's log-mel input of the whole mix at 22,050 Hz, [T, 128]
//   <out>.crema.f32   the CREMA input of the instrumental mix at 44,100 Hz, [F, 216, 2]
//   <out>.btc.f32     the BTC windows of the instrumental mix at 22,050 Hz, [W, 108, 144]
//   <out>.notes.f32   the instrumental mix at 22,050 Hz, the note model's audio
//   <out>.shapes.json the shapes of the four files (32-bit floats, row-major)
//
//   kivo_model_inputs MODELS_DIR AUDIO OUT_PREFIX [INSTRUMENTAL]
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kivo/analysis/beat_spectrogram.hpp"
#include "kivo/analysis/btc_inference.hpp"
#include "kivo/analysis/crema_inference.hpp"
#include "kivo/analysis/fake_session.hpp"
#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/resample_linear.hpp"
#include "kivo/analysis/spleeter_inference.hpp"
#include "kivo/core/mono_mix.hpp"
#include "kivo/core/pipeline.hpp"
#include "kivo/core/resample.hpp"

namespace {

namespace fs = std::filesystem;
namespace analysis = kivo::analysis;

// A session that keeps its inputs and answers with zeros of the shapes the recogniser checks.
analysis::FakeSession recorder(std::vector<std::vector<std::int64_t>> output_shapes) {
  return analysis::FakeSession(
      [output_shapes](std::span<const analysis::TensorView> inputs, std::span<const std::string>) {
        std::vector<analysis::Tensor> outputs;
        for (auto shape : output_shapes) {
          if (shape[1] < 0) shape[1] = inputs[0].shape[1];  // the frame count of the input
          std::size_t count = 1;
          for (auto d : shape) count *= static_cast<std::size_t>(d);
          outputs.push_back({shape, std::vector<float>(count, 0.0f)});
        }
        return std::expected<std::vector<analysis::Tensor>, std::string>(std::move(outputs));
      });
}

void write_floats(const fs::path& path, const std::vector<float>& values) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: kivo_model_inputs MODELS_DIR AUDIO OUT_PREFIX [INSTRUMENTAL]\n", stderr);
    return 2;
  }
  const auto models = kivo::core::ModelPaths::in_dir(argv[1]);
  const std::string out = argv[3];
  const auto audio = kivo::core::load_audio_44k(argv[2]);
  if (!audio) {
    std::fprintf(stderr, "%s: cannot read the audio\n", argv[2]);
    return 1;
  }
  using kivo::analysis::resample_linear;
  using kivo::core::mix_to_mono;
  std::vector<double> instrumental;
  if (argc == 5) {
    const auto given = kivo::core::load_audio_44k(argv[4]);
    if (!given) {
      std::fprintf(stderr, "%s: cannot read the audio\n", argv[4]);
      return 1;
    }
    instrumental = mix_to_mono(given->left, given->right);
  } else {
    auto vocals = analysis::open_model_session(models.spleeter_vocals);
    auto accompaniment = analysis::open_model_session(models.spleeter_accompaniment);
    if (!vocals || !accompaniment) {
      std::fprintf(stderr, "%s: cannot open the separator\n", argv[1]);
      return 1;
    }
    const auto stems = analysis::separate_spleeter(audio->left, audio->right, **vocals, **accompaniment);
    if (!stems) {
      std::fprintf(stderr, "%s: %s\n", argv[2], stems.error().c_str());
      return 1;
    }
    instrumental = mix_to_mono(stems->instrumental_left, stems->instrumental_right);
  }
  const auto mix_22k = resample_linear(mix_to_mono(audio->left, audio->right), 44100, 22050);
  const auto instrumental_22k = resample_linear(instrumental, 44100, 22050);
  nlohmann::json shapes;

  const auto mel = analysis::beat_log_mel(mix_22k);
  write_floats(out + ".beat.f32", mel);
  shapes["beat"] = {mel.size() / analysis::kMelBands, analysis::kMelBands};

  auto crema = recorder({{1, -1, 170}, {1, -1, 13}});
  if (!analysis::detect_chords_crema(crema, instrumental) || crema.calls().size() != 1) return 1;
  write_floats(out + ".crema.f32", crema.calls()[0].data[0]);
  shapes["crema"] = {crema.calls()[0].shapes[0][1], 216, 2};

  auto btc = recorder({{1, 108, 170}});
  if (!analysis::detect_chords_btc(btc, instrumental_22k)) return 1;
  std::vector<float> windows;
  for (const auto& call : btc.calls()) windows.insert(windows.end(), call.data[0].begin(), call.data[0].end());
  write_floats(out + ".btc.f32", windows);
  shapes["btc"] = {btc.calls().size(), 108, 144};

  write_floats(out + ".notes.f32", std::vector<float>(instrumental_22k.begin(), instrumental_22k.end()));
  shapes["notes"] = {instrumental_22k.size()};
  std::ofstream(out + ".shapes.json") << shapes.dump();
  return 0;
}
