/*
 * Builds audio inputs for tests and measures tones in sample buffers. A tone goes from sine
 * through interleave into write_wav, which assembles the whole RIFF image in memory and then
 * writes it in one call. External programs run through run_tool, which reports failure as false,
 * whereas write_wav throws. The measuring functions skip a tenth of the buffer at each end, so
 * samples near the edges don't affect the result.
 */
#include "audio_fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

extern char** environ;

namespace kivo::core::test {
namespace {

// Appends the low `bytes` bytes, least significant first, and drops higher bits: 0x1234 with 2
// gives 34 12. The shift limits `bytes` to 8.
void put_bytes(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Copies the value as it lies in memory, so the byte order is the host's; it matches WAV on a
// little-endian machine.
template <typename T>
void put_raw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// n rising crossings enclose n - 1 whole periods, so the rate comes from the first and last
// crossing. Crossings at 10, 110 and 210 at 48000 Hz give 2 * 48000 / 200 = 480 Hz.
template <typename Sample>
double frequency_of(std::span<const Sample> samples, std::uint32_t sample_rate) {
  const std::size_t begin = samples.size() / 10;
  const std::size_t end = samples.size() - samples.size() / 10;
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    const double a = samples[i - 1];
    const double b = samples[i];
    // A sample of exactly zero counts once, as `b`. Since `a` is strictly negative, a - b is never
    // zero.
    if (a < 0 && b >= 0) {
      // Linear interpolation between the two samples: a = -1 and b = 3 place the crossing 0.25
      // after sample i - 1.
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // One crossing gives no period to measure. Silent and empty input also end here with 0.
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(sample_rate) / (last - first);
}

}  // namespace

bool run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers refer into the strings of `argv`, which must stay unchanged until the spawn
  // call returns.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Returns an error number instead of setting errno, so any nonzero value is a failed start.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal counts as a failure, whatever its status bits hold.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_ffmpeg(const std::vector<std::string>& args) {
  // -nostdin and -y keep ffmpeg from stopping to ask before overwriting a file.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv);
}

void write_wav(const std::filesystem::path& path, WavFormat format, int channels, std::uint32_t sample_rate,
               std::span<const double> samples) {
  int bytes = 2;
  bool is_float = false;
  switch (format) {
    case WavFormat::U8: bytes = 1; break;
    case WavFormat::S16: bytes = 2; break;
    case WavFormat::S24: bytes = 3; break;
    case WavFormat::S32: bytes = 4; break;
    case WavFormat::F32:
      bytes = 4;
      is_float = true;
      break;
    case WavFormat::F64:
      bytes = 8;
      is_float = true;
      break;
  }
  std::string data;
  for (double sample : samples) {
    if (format == WavFormat::F32) {
      put_raw(data, static_cast<float>(sample));
    } else if (format == WavFormat::F64) {
      put_raw(data, sample);
    } else {
      // The fraction is cut off and negative values become two's complement: -1 as S16 is stored
      // as FF FF. Nothing is clamped, so 300 as U8 is stored as 44.
      put_bytes(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(sample)), bytes);
    }
  }
  std::string out = "RIFF";
  // Counts what follows this field: "WAVE", the fmt chunk with its header, the data header and the
  // samples. 400 sample bytes give 436.
  put_bytes(out, 4 + 8 + 16 + 8 + data.size(), 4);
  out += "WAVEfmt ";
  put_bytes(out, 16, 4);
  put_bytes(out, is_float ? 3 : 1, 2);
  put_bytes(out, static_cast<std::uint64_t>(channels), 2);
  put_bytes(out, sample_rate, 4);
  // Bytes per second, then bytes per frame: stereo F32 at 48000 Hz gives 384000 and 8.
  put_bytes(out, static_cast<std::uint64_t>(sample_rate) * static_cast<std::uint64_t>(channels * bytes), 4);
  put_bytes(out, static_cast<std::uint64_t>(channels * bytes), 2);
  put_bytes(out, static_cast<std::uint64_t>(bytes * 8), 2);
  out += "data";
  put_bytes(out, data.size(), 4);
  out += data;
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // A failed open is caught here too, because the stream is already in a failed state.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<double> sine(double frequency, std::uint32_t sample_rate, std::size_t frames, double amplitude) {
  std::vector<double> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // The phase is computed from the index, not accumulated, so rounding errors don't build up
    // over long tones.
    out[i] = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate);
  }
  return out;
}

std::vector<double> interleave(std::span<const double> left, std::span<const double> right) {
  std::vector<double> out;
  out.reserve(2 * left.size());
  // The length of `left` controls the loop, so `right` must have at least as many samples.
  for (std::size_t i = 0; i < left.size(); ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

void write_tone_wav(const std::filesystem::path& path, std::uint32_t sample_rate, std::size_t frames, double left_hz,
                    double right_hz) {
  const auto left = sine(left_hz, sample_rate, frames);
  const auto right = sine(right_hz, sample_rate, frames);
  write_wav(path, WavFormat::F32, 2, sample_rate, interleave(left, right));
}

double estimate_frequency(std::span<const float> samples, std::uint32_t sample_rate) {
  return frequency_of(samples, sample_rate);
}
double estimate_frequency(std::span<const double> samples, std::uint32_t sample_rate) {
  return frequency_of(samples, sample_rate);
}

double middle_peak(std::span<const double> samples) {
  double peak = 0;
  for (std::size_t i = samples.size() / 10; i < samples.size() - samples.size() / 10; ++i) {
    peak = std::max(peak, std::abs(samples[i]));
  }
  return peak;
}

}  // namespace kivo::core::test
