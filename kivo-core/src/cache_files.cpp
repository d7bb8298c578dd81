/*
 * Stores a song's analysis and beat chroma in a cache folder, and reads back or removes the
 * chroma. Both writers create the folder first and then go through file_io::write_replacing, so a
 * failed write leaves the earlier file as it was. The chroma file is a little-endian 64-bit row
 * count followed by twelve doubles a row, and the reader accepts it only when its length fits that
 * count exactly.
 */
#include "kivo/core/cache_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "file_io.hpp"
#include "gzip_file.hpp"
#include "kivo/core/analysis_document.hpp"

namespace kivo::core {
namespace {

constexpr const char* kMetadataFile = "metadata.json.gz";
constexpr const char* kBeatChromaFile = "beat_chroma.bin";
constexpr std::uint64_t kHeaderBytes = 8;
constexpr std::uint64_t kRowBytes = 12 * 8;
// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Uint128 = unsigned __int128;

void put_u64_le(std::vector<std::byte>& out, std::uint64_t value) {
  // Lowest byte first whatever the machine's own order: 258 becomes 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

std::uint64_t get_u64_le(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::expected<void, std::string> write_cache_metadata(const std::filesystem::path& dir, const PipelineResult& result) {
  return write_cache_metadata(dir, analysis_to_json(result));
}

std::expected<void, std::string> write_cache_metadata(const std::filesystem::path& dir,
                                                      std::string_view analysis_json) {
  if (auto created = file_io::create_directories(dir); !created) return created;
  return file_io::write_replacing(dir / kMetadataFile, [&](const std::filesystem::path& temporary) {
    return write_gzip_file(temporary, analysis_json);
  });
}

std::expected<void, std::string> write_beat_chroma(const std::filesystem::path& dir,
                                                   const analysis::BeatChromaMatrix& rows) {
  // No rows means nothing is written: an earlier file stays until remove_beat_chroma is called.
  if (rows.empty()) return {};
  if (auto created = file_io::create_directories(dir); !created) return created;
  std::vector<std::byte> bytes;
  bytes.reserve(kHeaderBytes + kRowBytes * rows.size());
  put_u64_le(bytes, rows.size());
  for (const auto& row : rows) {
    // The bit pattern is stored, not a decimal text, so the value read back is exactly the one
    // written.
    for (const double value : row) put_u64_le(bytes, std::bit_cast<std::uint64_t>(value));
  }
  return file_io::write_replacing(dir / kBeatChromaFile, [&](const std::filesystem::path& temporary) {
    return file_io::write_file(temporary, bytes);
  });
}

std::expected<std::optional<analysis::BeatChromaMatrix>, std::string> read_beat_chroma(
    const std::filesystem::path& dir) {
  const auto path = dir / kBeatChromaFile;
  struct stat info {};
  // A path that cannot be examined reads as no chroma stored; failures after this point are
  // errors.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;

  const auto content = file_io::read_file(path);
  if (!content) return std::unexpected(content.error());
  const std::uint64_t length = content->size();
  if (length < kHeaderBytes) {
    return std::unexpected(fmt::format("beat_chroma.bin truncated: {} bytes (need at least 8)", length));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(content->data());
  const std::uint64_t n = get_u64_le(bytes);
  // 8 + 96 n in 128 bits: a count whose length passes the 64-bit range never matches.
  const Uint128 expected = kHeaderBytes + static_cast<Uint128>(kRowBytes) * n;
  // This also ties n to the real file size before rows are allocated: 200 bytes with n = 2 pass (8
  // + 192), with n = 3 they do not (296).
  if (expected != length) {
    return std::unexpected(
        fmt::format("beat_chroma.bin length mismatch: got {} bytes, expected {} (n_beats={})", length, expected, n));
  }
  analysis::BeatChromaMatrix rows(n);
  const unsigned char* next = bytes + kHeaderBytes;
  for (auto& row : rows) {
    for (double& value : row) {
      value = std::bit_cast<double>(get_u64_le(next));
      next += 8;
    }
  }
  return rows;
}

std::expected<void, std::string> remove_beat_chroma(const std::filesystem::path& dir) {
  // A file that is already absent counts as removed, so a repeated call succeeds.
  if (::unlink((dir / kBeatChromaFile).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(file_io::os_error_text(errno));
  }
  return {};
}

}  // namespace kivo::core
