#pragma once
// The page's own files, stored brotli-compressed in the program and expanded when served.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kivo::shell {

struct PageFile {
  std::string_view path;  // relative to the page root, "/"-separated, e.g. "index.html"
  std::span<const std::uint8_t> compressed;
};

// Brotli (RFC 7932) at the highest quality; used by the build step that embeds the page.
std::expected<std::string, std::string> brotli_compress(std::string_view data);
// Expands one brotli stream; an empty input, a damaged or a truncated stream is an error.
std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// Content type by file extension: text/html, text/javascript, text/css, ...;
// "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

// The file with exactly this path, or nullptr.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path);

}  // namespace kivo::shell
