// Runs only the beat model and the beat tracking on songs, as the pipeline does on the mono mix
// at 22,050 Hz, and writes for each song the tempo, the beat times and the two activation
// curves as JSON: a quick look at a beat model while training it, without a whole import.
//
//   kivo_beats MODEL OUT_DIR AUDIO...    writes OUT_DIR/<audio stem>.json
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kivo/analysis/beat_detection.hpp"
#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/resample_linear.hpp"
#include "kivo/core/mono_mix.hpp"
#include "kivo/core/resample.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: kivo_beats MODEL OUT_DIR AUDIO...\n", stderr);
    return 2;
  }
  namespace analysis = kivo::analysis;
  auto session = analysis::open_model_session(argv[1]);
  if (!session) {
    std::fprintf(stderr, "%s: %s\n", argv[1], session.error().c_str());
    return 1;
  }
  const std::filesystem::path out_dir = argv[2];
  std::filesystem::create_directories(out_dir);
  int failures = 0;
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path audio_path = argv[i];
    const auto audio = kivo::core::load_audio_44k(audio_path);
    if (!audio) {
      std::fprintf(stderr, "%s: cannot read the audio\n", argv[i]);
      ++failures;
      continue;
    }
    const auto mono =
        analysis::resample_linear(kivo::core::mix_to_mono(audio->left, audio->right), 44100, analysis::kAnalysisRate);
    const auto activations = analysis::beat_activations(**session, mono);
    const auto beats =
        activations ? analysis::beats_from_activations(*activations) : std::unexpected(activations.error());
    if (!beats) {
      std::fprintf(stderr, "%s: %s\n", argv[i], beats.error().c_str());
      ++failures;
      continue;
    }
    const nlohmann::json result{{"bpm", beats->bpm},
                                {"beats", beats->beats},
                                {"beat_activation", activations->beat},
                                {"downbeat_activation", activations->downbeat}};
    std::ofstream(out_dir / (audio_path.stem().string() + ".json")) << result.dump();
  }
  return failures == 0 ? 0 : 1;
}
