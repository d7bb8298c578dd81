// Separates songs with one of the program's two separators and the models of one folder, and
// writes the stems for scoring: OUT_DIR/<audio stem>.vocals.f32 and .instrumental.f32, each
// the left channel and then the right as 32-bit floats. Prints one line per song: its name,
// its seconds of audio and the seconds the separation took; then the process's peak memory and
// its processor seconds (all threads; on a busy machine the wall time says little).
//
//   kivo_separate spleeter|demucs MODELS_DIR OUT_DIR AUDIO...
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "../peak_memory.hpp"
#include "kivo/analysis/demucs_inference.hpp"
#include "kivo/analysis/model_session.hpp"
#include "kivo/analysis/spleeter_inference.hpp"
#include "kivo/core/resample.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo::analysis;

bool write_stem(const fs::path& path, const std::vector<double>& left, const std::vector<double>& right) {
  std::vector<float> values;
  values.reserve(left.size() + right.size());
  for (const auto* channel : {&left, &right})
    for (const double v : *channel) values.push_back(static_cast<float>(v));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
  return static_cast<bool>(out);
}

std::unique_ptr<ModelSession> open(const fs::path& file) {
  auto session = open_model_session(file);
  if (!session) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), session.error().c_str());
    return nullptr;
  }
  return std::move(*session);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::string_view(argv[1]) != "spleeter" && std::string_view(argv[1]) != "demucs")) {
    std::fputs("usage: kivo_separate spleeter|demucs MODELS_DIR OUT_DIR AUDIO...\n", stderr);
    return 2;
  }
  const bool spleeter = std::string_view(argv[1]) == "spleeter";
  const fs::path models = argv[2];
  const fs::path out_dir = argv[3];
  fs::create_directories(out_dir);
  std::unique_ptr<ModelSession> first, second;
  if (spleeter) {
    first = open(models / "spleeter_vocals.onnx");
    second = open(models / "spleeter_accompaniment.onnx");
    if (!first || !second) return 1;
  } else if (!(first = open(models / "demucs_htdemucs.onnx"))) {
    return 1;
  }
  int failures = 0;
  for (int i = 4; i < argc; ++i) {
    const fs::path audio_path = argv[i];
    const auto audio = kivo::core::load_audio_44k(audio_path);
    if (!audio) {
      std::fprintf(stderr, "%s: decoding failed\n", audio_path.c_str());
      ++failures;
      continue;
    }
    const auto begin = std::chrono::steady_clock::now();
    const auto stems = spleeter ? separate_spleeter(audio->left, audio->right, *first, *second)
                                : separate_demucs(audio->left, audio->right, *first);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!stems) {
      std::fprintf(stderr, "%s: %s\n", audio_path.c_str(), stems.error().c_str());
      ++failures;
      continue;
    }
    const auto stem = out_dir / audio_path.stem();
    if (!write_stem(fs::path(stem).concat(".vocals.f32"), stems->vocals_left, stems->vocals_right) ||
        !write_stem(fs::path(stem).concat(".instrumental.f32"), stems->instrumental_left, stems->instrumental_right)) {
      std::fprintf(stderr, "%s: writing the stems failed\n", audio_path.c_str());
      ++failures;
      continue;
    }
    std::printf("%s %.3f %.3f\n", audio_path.stem().c_str(), static_cast<double>(audio->left.size()) / 44'100.0,
                seconds);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto cpu = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::printf("peak_rss_mb %.0f cpu_s %.1f\n", peak_resident_mb(), cpu(usage.ru_utime) + cpu(usage.ru_stime));
  return failures == 0 ? 0 : 1;
}
