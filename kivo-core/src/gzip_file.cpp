/*
 * Compresses a string into a gzip file and reads one back, with zlib working through a 32 KiB
 * output buffer. Writing sends each buffer of compressed bytes to the file as it is made, while
 * reading loads the whole compressed file first and grows the text in memory. In both directions a
 * small guard object owns the z_stream, and its ready flag is set once init has succeeded, so a
 * later early return still frees zlib's state. Failures come back as text, from the file layer or
 * built from the zlib code.
 */
#include "gzip_file.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "file_io.hpp"

namespace kivo::core {
namespace {

constexpr std::size_t kOutputBuffer = 32 * 1024;
constexpr int kLevel = 6;
constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper
constexpr int kMemLevel = 8;
constexpr int kOsUnknown = 255;

// A deflate stream that is ended with the object.
struct Deflater {
  // Zeroed because zlib reads the allocator fields at init; null there selects its default
  // allocators.
  z_stream stream{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

struct Inflater {
  z_stream stream{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

// zlib does not set msg for every failure, so the general text for the code stands in when it is
// null.
std::string zlib_error(const char* step, const z_stream& stream, int code) {
  return fmt::format("gzip {}: {}", step, stream.msg != nullptr ? stream.msg : zError(code));
}

}  // namespace

std::expected<void, std::string> write_gzip_file(const std::filesystem::path& path, std::string_view data) {
  auto file = file_io::File::create(path);
  if (!file) return std::unexpected(file.error());

  Deflater deflater;
  z_stream& stream = deflater.stream;
  if (const int code = deflateInit2(&stream, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
      code != Z_OK) {
    return std::unexpected(zlib_error("init", stream, code));
  }
  deflater.ready = true;
  gz_header header{};  // no name, comment, extra field or header CRC; time 0
  header.os = kOsUnknown;
  // zlib keeps the pointer and reads the header while deflate runs, so `header` must live until
  // the loop is done.
  if (const int code = deflateSetHeader(&stream, &header); code != Z_OK) {
    return std::unexpected(zlib_error("header", stream, code));
  }

  std::vector<std::byte> output(kOutputBuffer);
  // next_in is not const in zlib's default interface; deflate only reads from it.
  auto* next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  std::size_t remaining = data.size();
  int code = Z_OK;
  do {
    // avail_in is a uInt, so longer input goes in pieces. With a 32-bit uInt, 5 GiB is fed as 4
    // GiB less one byte, then the rest.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max()));
    stream.next_in = next_in;
    stream.avail_in = chunk;
    // The piece that uses up the input also finishes the stream. Empty data gives 0 == 0 on the
    // first pass, so it still yields a complete gzip member.
    const int flush = remaining == chunk ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      code = deflate(&stream, flush);
      if (code == Z_STREAM_ERROR) return std::unexpected(zlib_error("deflate", stream, code));
      const std::size_t produced = output.size() - stream.avail_out;
      // A completely filled buffer may mean that more output is waiting, so the inner loop runs
      // until one comes back partly empty. 70000 compressed bytes leave as 32768, 32768 and 4464.
      if (auto written = file->write_all(std::span(output).first(produced)); !written) return written;
    } while (stream.avail_out == 0);
    next_in += chunk;
    remaining -= chunk;
  } while (code != Z_STREAM_END);
  // The result of closing is passed on, so a failure that shows up only then still reaches the
  // caller.
  return file->close();
}

std::expected<std::string, std::string> read_gzip_file(const std::filesystem::path& path) {
  auto compressed = file_io::read_file(path);
  if (!compressed) return std::unexpected(compressed.error());
  Inflater inflater;
  z_stream& stream = inflater.stream;
  if (const int code = inflateInit2(&stream, kGzipWindowBits); code != Z_OK) {
    return std::unexpected(zlib_error("inflate", stream, code));
  }
  inflater.ready = true;
  // Set once: inflate moves next_in forward itself, so the refills below change only avail_in.
  stream.next_in = reinterpret_cast<Bytef*>(compressed->data());
  std::string text;
  std::vector<char> output(kOutputBuffer);
  std::size_t remaining = compressed->size();
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      // All input is used and the end of the stream has not been seen. An empty file ends here on
      // the first pass.
      if (remaining == 0) return std::unexpected(std::string("gzip inflate: the stream is cut short"));
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max()));
      remaining -= stream.avail_in;
    }
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    code = inflate(&stream, Z_NO_FLUSH);
    if (code != Z_OK && code != Z_STREAM_END) return std::unexpected(zlib_error("inflate", stream, code));
    text.append(output.data(), output.size() - stream.avail_out);
  }
  return text;
}

}  // namespace kivo::core
