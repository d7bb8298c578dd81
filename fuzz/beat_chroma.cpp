// Reading any "beat_chroma.bin": a clear error, or rows that fill the file exactly and come back
// bit for bit after writing them again.

#include <cstring>

#include "fuzz_support.hpp"
#include "kivo/core/cache_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kivo;
  const auto dir = fuzz::scratch_dir() / "read";
  const auto copy = fuzz::scratch_dir() / "written";
  std::filesystem::create_directories(dir);
  fuzz::write_bytes(dir / "beat_chroma.bin", {data, size});

  // The result has two layers: the outer one holds an error, the inner one is empty when there is
  // no file. The file was just written, so an empty inner layer is a failure here.
  const auto rows = core::read_beat_chroma(dir);
  if (!rows) {
    fuzz::check(!rows.error().empty(), "an error without text");
    return 0;
  }
  fuzz::check(rows->has_value(), "an existing file read as absent");
  const auto& matrix = **rows;
  // Eight bytes come before the rows and each row takes 96, so three rows need exactly 296 bytes.
  fuzz::check(size == 8 + 96 * matrix.size(), "rows that do not fill the file");
  if (matrix.empty()) return 0;

  // Clears what an earlier input left, so the rows read back can only come from this write.
  std::filesystem::remove_all(copy);
  fuzz::check(static_cast<bool>(core::write_beat_chroma(copy, matrix)), "rows that cannot be written back");
  const auto again = core::read_beat_chroma(copy);
  fuzz::check(again && again->has_value() && (*again)->size() == matrix.size(), "rows lost on the way back");
  // Compares bytes because == would reject equal NaNs and accept 0.0 for -0.0. The size check
  // above keeps memcmp within both buffers.
  fuzz::check(std::memcmp((*again)->data(), matrix.data(), matrix.size() * sizeof(matrix[0])) == 0,
              "values changed on the way back");
  return 0;
}
