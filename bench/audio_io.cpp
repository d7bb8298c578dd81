// Audio in and out against the command-line tools, on the same 4-minute files in one run:
// decoding plus resampling to 44,100 Hz against `ffmpeg ... -f f32le | sox ... rate -v 44100`,
// and FLAC writing against `flac -5`. Ours runs on one thread; the tool pipeline runs two
// processes at once, so both wall-clock and CPU-time ratios are printed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/core/resample.hpp"

namespace {

namespace fs = std::filesystem;
// Long enough that process start-up weighs little: at 44,100 Hz this is 10,584,000 frames per
// channel.
constexpr int kSeconds = 240;

const fs::path& fixture_dir() {
  // Created at the first call and kept until the program exits, so the paths handed out stay valid
  // for all benchmarks.
  static const BenchFolder folder("audio");
  return folder.path;
}

// Runs a fixed command line through the shell (bench-only: every argument is our own temp path).
double run_shell(const std::string& command) {
  // Returns after the shell has ended and been waited for, which the CPU figures of the children
  // rely on.
  const int status = std::system(command.c_str());
  if (status != 0) throw std::runtime_error("command failed: " + command);
  return 0;
}

double children_cpu_seconds() {
  // Counts children that have ended and been waited for, as a running total. Callers therefore
  // take the difference around run_shell; user and system time are added together.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double own_cpu_seconds() {
  // The clock of the calling thread, not of the process: work handed to other threads would not
  // show up here.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A song-like signal: a few changing chords of decaying harmonic tones, a pulse and a little noise.
std::vector<float> song_like(std::uint32_t rate, int seconds) {
  const std::size_t frames = static_cast<std::size_t>(rate) * static_cast<std::size_t>(seconds);
  std::vector<float> interleaved(2 * frames);
  // A fixed seed gives the same noise, and so the same input, on each run of the program.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  const double roots[] = {110.0, 146.83, 164.81, 98.0};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The root changes every 2 s and the four repeat after 8 s: t = 5 gives index 2, so 164.81 Hz.
    const double root = roots[static_cast<std::size_t>(t / 2.0) % 4];
    const double beat = std::fmod(t, 0.5);
    // A 55 Hz pulse that restarts every half second; by then it has decayed to exp(-4), about 2 %
    // of its start.
    double left = 0.3 * std::exp(-8 * beat) * std::sin(2 * std::numbers::pi * 55 * t);
    double right = left;
    // The harmonics add up to at most 0.08 * 2.45 = 0.196, so with the 0.3 pulse the signal stays
    // near half of full scale and the noise does not push it into clipping. The right channel
    // plays a fifth higher with shifted phases, so the two channels differ and the codecs cannot
    // treat them as mono.
    for (int h = 1; h <= 6; ++h) {
      left += 0.08 / h * std::sin(2 * std::numbers::pi * root * h * t);
      right += 0.08 / h * std::sin(2 * std::numbers::pi * root * 1.5 * h * t + 0.3 * h);
    }
    interleaved[2 * i] = static_cast<float>(left) + noise(random);
    interleaved[2 * i + 1] = static_cast<float>(right) + noise(random);
  }
  return interleaved;
}

// Writes bare samples without a header, in the machine's byte order; ffmpeg is told f32le, so this
// expects a little-endian machine. The temporary stream closes at the end of the statement, before
// any tool opens the file.
void write_raw(const fs::path& path, const std::vector<float>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

struct Fixtures {
  std::map<std::string, fs::path> decode_inputs;  // 48 kHz files by codec
  fs::path wav_44k;                               // 16-bit WAV for `flac -5`
  std::vector<double> left_44k;                   // the same samples for our writer
  std::vector<double> right_44k;
};

// Builds the inputs on the first call and returns the same object afterwards. Everything slow,
// such as encoding, happens here, so it must be called before timing starts.
const Fixtures& fixtures() {
  static const Fixtures made = [] {
    Fixtures f;
    const fs::path dir = fixture_dir();
    write_raw(dir / "song48.f32", song_like(48000, kSeconds));
    // Raw samples carry no format information, so rate, sample type and channel count have to come
    // before the input.
    const std::string raw48 = fmt::format("-f f32le -ar 48000 -ac 2 -i '{}'", (dir / "song48.f32").string());
    // The first string is both the lookup key of the benchmarks and the file ending, from which
    // ffmpeg picks the container: "aac.m4a" becomes song48.aac.m4a.
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"mp3", "-c:a libmp3lame -b:a 192k"}, {"aac.m4a", "-c:a aac -b:a 192k"}, {"flac", "-c:a flac"}};
    for (const auto& [name, codec] : encodings) {
      const fs::path out = dir / ("song48." + name);
      run_shell(fmt::format("ffmpeg -nostdin -v error -y {} {} '{}'", raw48, codec, out.string()));
      f.decode_inputs[name] = out;
    }
    write_raw(dir / "song44.f32", song_like(44100, kSeconds));
    f.wav_44k = dir / "song44.wav";
    run_shell(
        fmt::format("ffmpeg -nostdin -v error -y -f f32le -ar 44100 -ac 2 -i '{}' -c:a pcm_s16le -map_metadata -1 "
                    "-fflags +bitexact '{}'",
                    (dir / "song44.f32").string(), f.wav_44k.string()));
    // Our writer gets exactly the samples the WAV holds.
    auto decoded = kivo::core::load_audio_f64(f.wav_44k);
    if (!decoded) throw std::runtime_error(decoded.error());
    f.left_44k = std::move(decoded->left);
    f.right_44k = std::move(decoded->right);
    return f;
  }();
  return made;
}

// Wall time per iteration from the timer; CPU time (ours: this thread; tools: the children)
// reported as a counter.
void decode_resample_ours(benchmark::State& state, const std::string& codec) {
  // Looked up outside the loop, so neither the map access nor a first build of the fixtures is
  // timed. An unknown key throws.
  const fs::path input = fixtures().decode_inputs.at(codec);
  double cpu = 0;
  for (auto _ : state) {
    const double before = own_cpu_seconds();
    auto audio = kivo::core::load_audio_44k(input);
    cpu += own_cpu_seconds() - before;
    if (!audio) state.SkipWithError(audio.error().display_text().c_str());
    // Keeps the compiler from dropping the decoding because its result is not used.
    benchmark::DoNotOptimize(audio);
  }
  // The sum over all iterations is divided by their number: 1.5 s over 3 iterations is shown as
  // 0.5 s.
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void decode_resample_tools(benchmark::State& state, const std::string& codec) {
  const fs::path input = fixtures().decode_inputs.at(codec);
  // The pipe carries headerless floats, so sox gets their format spelled out. Output goes to
  // /dev/null, which leaves disk writing out of the comparison, and ffmpeg is held to one decoding
  // thread.
  const std::string command = fmt::format(
      "ffmpeg -nostdin -v error -threads 1 -i '{}' -f f32le - | sox -t f32 -r 48000 -c 2 - -t f32 /dev/null rate -v "
      "44100",
      input.string());
  double cpu = 0;
  for (auto _ : state) {
    const double before = children_cpu_seconds();
    run_shell(command);
    cpu += children_cpu_seconds() - before;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void flac_write_ours(benchmark::State& state) {
  const Fixtures& f = fixtures();
  const fs::path out = fixture_dir() / "ours.flac";
  double cpu = 0;
  for (auto _ : state) {
    const double before = own_cpu_seconds();
    auto written = kivo::core::write_flac_stereo16(out, f.left_44k, f.right_44k, 44100);
    cpu += own_cpu_seconds() - before;
    if (!written) state.SkipWithError(written.error().c_str());
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  // Size of the file left by the last iteration, so that speed can be judged together with
  // compression against the tool's figure.
  state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}

void flac_write_tool(benchmark::State& state) {
  const fs::path out = fixture_dir() / "cli.flac";
  // -f lets each iteration overwrite the file of the one before; without it the second would fail
  // because the output exists.
  const std::string command = fmt::format("flac -5 -f -s -o '{}' '{}'", out.string(), fixtures().wav_44k.string());
  double cpu = 0;
  for (auto _ : state) {
    const double before = children_cpu_seconds();
    run_shell(command);
    cpu += children_cpu_seconds() - before;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}

// This number becomes part of the benchmark names. The names in print_ratios spell out
// "iterations:3" and have to change with it, or no pair is found and no ratio is printed.
constexpr int kIterations = 3;

// The second argument is the name shown in the results, the third the key into the decode inputs;
// for AAC the two differ ("aac" and "aac.m4a").
BENCHMARK_CAPTURE(decode_resample_ours, mp3, std::string("mp3"))
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_resample_tools, mp3, std::string("mp3"))
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_resample_ours, aac, std::string("aac.m4a"))
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_resample_tools, aac, std::string("aac.m4a"))
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_resample_ours, flac, std::string("flac"))
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_resample_tools, flac, std::string("flac"))
    ->Iterations(kIterations)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Real time is used throughout because the tools work in child processes, whose CPU time the
// library's own timer for this process does not include.
BENCHMARK(flac_write_ours)->Iterations(kIterations)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(flac_write_tool)->Iterations(kIterations)->UseRealTime()->Unit(benchmark::kMillisecond);

// Collects each run's wall time and CPU counter to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double wall_s = 0;
    double cpu_s = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class prints the usual table; without this call only the ratios would appear.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      Figures& figures = results_[run.benchmark_name()];
      // The adjusted time is per iteration and in the benchmark's own unit, so the division holds
      // only while each registration keeps kMillisecond.
      figures.wall_s = run.GetAdjustedRealTime() / 1000.0;  // reported in ms
      if (auto it = run.counters.find("cpu_s"); it != run.counters.end()) figures.cpu_s = it->second.value;
    }
  }

  void print_ratios() const {
    // These must match the generated names exactly: function, capture name, iteration count and
    // the "real_time" ending that UseRealTime adds.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"decode_resample_ours/mp3/iterations:3/real_time", "decode_resample_tools/mp3/iterations:3/real_time"},
        {"decode_resample_ours/aac/iterations:3/real_time", "decode_resample_tools/aac/iterations:3/real_time"},
        {"decode_resample_ours/flac/iterations:3/real_time", "decode_resample_tools/flac/iterations:3/real_time"},
        {"flac_write_ours/iterations:3/real_time", "flac_write_tool/iterations:3/real_time"},
    };
    fmt::print("\nours / command-line tools on the same {}-second files (goal <= 1.0):\n", kSeconds);
    for (const auto& [ours, tools] : pairs) {
      const auto a = results_.find(ours);
      const auto b = results_.find(tools);
      // A benchmark filter on the command line can leave out one side; such a pair is skipped.
      if (a == results_.end() || b == results_.end()) continue;
      // Below 1 means ours is faster: 0.6 s against 1.2 s prints 0.50. The label is cut before
      // "/iterations".
      fmt::print("  {:<28} wall {:.3f} s / {:.3f} s = {:.2f}   cpu {:.3f} s / {:.3f} s = {:.2f}\n",
                 ours.substr(0, ours.find("/iterations")), a->second.wall_s, b->second.wall_s,
                 a->second.wall_s / b->second.wall_s, a->second.cpu_s, b->second.cpu_s,
                 a->second.cpu_s / b->second.cpu_s);
    }
  }

 private:
  // Keyed by full benchmark name; filled during the run and read after it.
  std::map<std::string, Figures> results_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixtures();  // made once, before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, since the reporter gathers its figures while the benchmarks finish.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
