/*
 * One strict decoder, decode_at, carries all three public functions: it yields a code point with
 * its byte length, or nothing. The validity check and the lossy copy step forward by that length;
 * on nothing, the first returns false and the second writes a replacement and moves one byte. The
 * trim decodes at both ends and returns a view into the caller's buffer, which must outlive the
 * result.
 */
#include "kivo/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kivo::text {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The code point starting at `pos`, or none for a malformed sequence.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; they end in the last
  // branch, as do stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below the three-byte minimum 0x800, so it is rejected as overlong.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

// The White_Space property of the Unicode Character Database.
bool is_white_space(char32_t c) {
  static constexpr std::array<char32_t, 9> singles{0x0020, 0x0085, 0x00A0, 0x1680, 0x2028,
                                                   0x2029, 0x202F, 0x205F, 0x3000};
  if ((c >= 0x0009 && c <= 0x000D) || (c >= 0x2000 && c <= 0x200A)) return true;
  return std::find(singles.begin(), singles.end(), c) != singles.end();
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Plain ASCII, the bulk of stored JSON, eight bytes at a time.
    std::uint64_t block = 0;
    if (pos + sizeof block <= text.size()) {
      std::memcpy(&block, text.data() + pos, sizeof block);
      // A set high bit in any byte sends this position to decode_at, as does a tail shorter than
      // eight bytes.
      if ((block & 0x8080808080808080ULL) == 0) {
        pos += sizeof block;
        continue;
      }
    }
    const auto decoded = decode_at(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Leading: walk forward code point by code point.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  // Trailing: step back to the start of each code point (skipping continuation bytes).
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const auto decoded = decode_at(text, start);
    // The length test stops at stray continuation bytes: for a space followed by 0x80, start
    // reaches the space, but its length of 1 falls short of end.
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (const auto decoded = decode_at(bytes, pos)) {
      text.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      // Skipping just one byte keeps what follows a broken sequence: E2 82 41 becomes two U+FFFD
      // and then "A".
      text.append("\xEF\xBF\xBD");
      ++pos;
    }
  }
  return text;
}

}  // namespace kivo::text
