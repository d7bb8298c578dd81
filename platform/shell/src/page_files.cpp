/*
 * Packs and unpacks the page's files with Brotli, finds them by path and names their content type.
 * Failures of either Brotli call come back as text in the result.
 */
#include "kivo/shell/page_files.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kivo::shell {

std::expected<std::string, std::string> brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  // Brotli reports 0 when it can give no upper bound; the buffer then gets the input's size plus
  // 1024 bytes.
  if (out.empty()) out.resize(data.size() + 1024);
  // Goes in as the buffer's capacity and comes out as the number of bytes written, to which `out`
  // is then cut.
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                                        reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return std::unexpected(std::string("brotli compression failed"));
  out.resize(size);
  return out;
}

std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  // Even empty content has a non-empty Brotli stream, so no bytes at all is an error.
  if (compressed.empty()) return std::unexpected(std::string("brotli: empty stream"));
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(std::string("brotli: out of memory"));

  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    // The chunk is reused from its start each round, while `available_in` and `next_in` carry on
    // where the decoder stopped. An output of 150 KiB takes rounds of 64, 64 and 22 KiB.
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is looked at, since the last round also brings output.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::unexpected(std::string("brotli: data after the end of the stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      // The decoder was given the whole input at once, so a wish for more means that the end is
      // cut off.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return std::unexpected(std::string("brotli: truncated stream"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(std::string("brotli: ") +
                               BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

std::string_view content_type_for(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Entry, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".flac", "audio/flac"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Case matters: ".PNG" gets the fallback type. No extension in the table is the end of another,
  // so the order of entries does not affect the result.
  for (const auto& entry : kTypes) {
    if (path.ends_with(entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

// The path must match exactly, without a leading slash added or removed. The pointer leads into
// the caller's `files` and is valid as long as they are.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path) {
  const auto it = std::ranges::find(files, path, &PageFile::path);
  return it == files.end() ? nullptr : &*it;
}

}  // namespace kivo::shell
