// Writes a library of analysed songs for the window benchmarks:
//   kivo_fill_library <library.db> <count>
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "../bench_library.hpp"

int main(int argc, char** argv) {
  std::int64_t count = 0;
  // A wrong argument count leaves the text empty and the test below stops before parsing it. Text
  // that doesn't start with a number, or a number too large for 64 bits, sets an error code and
  // ends in the usage line.
  const std::string_view text = argc == 3 ? argv[2] : "";
  if (argc != 3 || std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc{} || count < 0) {
    fmt::print(stderr, "usage: kivo_fill_library <library.db> <count>\n");
    return 2;
  }
  // The songs differ only in their title; all carry the same empty analysis.
  fill_bench_library(argv[1], count, [](std::int64_t id) {
    return BenchSong{.title = fmt::format("Song number {}", id),
                     .imported_at = "1700000000",
                     .analysis_json = R"({"beats":[],"chords":[],"bpm":120.0})",
                     .original_chords_json = "[]"};
  });
  return 0;
}
