#pragma once
// Audio fixtures made at test time: WAV files written by code, files encoded by the Debian
// ffmpeg tool, and a frequency estimate for checking tones.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kivo::core::test {

// Runs a program found on PATH with these arguments (no shell), output discarded; true on exit 0.
bool run_tool(const std::vector<std::string>& argv);

// ffmpeg -v error -y <args...>.
bool run_ffmpeg(const std::vector<std::string>& args);

// Sample encodings a WAV written by code can hold.
enum class WavFormat { U8, S16, S24, S32, F32, F64 };

// Writes a WAV file; samples are interleaved and given as the raw value to store (integers for
// the integer formats, full-scale values for the float formats).
void write_wav(const std::filesystem::path& path, WavFormat format, int channels, std::uint32_t sample_rate,
               std::span<const double> samples);

// amplitude * sin(2 pi frequency t) for frames samples at sample_rate.
std::vector<double> sine(double frequency, std::uint32_t sample_rate, std::size_t frames, double amplitude = 0.5);

// Interleaves two channels of equal length.
std::vector<double> interleave(std::span<const double> left, std::span<const double> right);

// Writes a full-scale float stereo WAV of two tones (left_hz, right_hz), amplitude 0.5.
void write_tone_wav(const std::filesystem::path& path, std::uint32_t sample_rate, std::size_t frames, double left_hz,
                    double right_hz);

// Frequency of a tone from its rising zero crossings, measured over the middle 80% of samples.
double estimate_frequency(std::span<const float> samples, std::uint32_t sample_rate);
double estimate_frequency(std::span<const double> samples, std::uint32_t sample_rate);

// Largest absolute sample over the middle 80%.
double middle_peak(std::span<const double> samples);

}  // namespace kivo::core::test
