#pragma once
// Shared by the fuzz harnesses: the entry point every engine calls, a hard stop for a broken
// invariant, a per-process scratch folder, and a reader that turns input bytes into values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kivo::fuzz {

// Stops the process with the broken invariant on standard error, so every engine sees a crash.
[[noreturn]] void fail(std::string_view what);

inline void check(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

// A folder of this process under the temporary directory, removed at exit.
const std::filesystem::path& scratch_dir();

// Replaces `path` with exactly these bytes.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Takes values from the front of the input; once it is used up every value is zero or empty.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t value = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return value;
  }

  // Any 64-bit pattern, NaNs and infinities included.
  double any_double() {
    std::uint8_t raw[8] = {};
    for (auto& b : raw) b = byte();
    double value = 0;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

  // Valid UTF-8 text of up to `max_chars` code points: bytes below 0x80 stay as they are
  // (control characters included), the others become two-byte characters.
  std::string text(std::size_t max_chars) {
    std::string out;
    for (std::size_t n = byte() % (max_chars + 1); n > 0; --n) {
      const std::uint8_t b = byte();
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else {
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace kivo::fuzz
