/*
 * Tests the helpers behind serving page files: Brotli packing and unpacking, the content type
 * chosen from the extension, and the lookup of a file by its path. Compression and decompression
 * are checked against each other, and failures must come back as errors, not as partial data.
 */
#include "kivo/shell/page_files.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kivo::shell {
namespace {

// Only a view: the string has to live until the call that reads the bytes is done.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Brotli, RoundTripsTextAndBinary) {
  std::string random(1 << 20, '\0');
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 engine(7);
  for (auto& c : random) c = static_cast<char>(engine());
  // The cases stretch the output size both ways: 300000 equal letters shrink to very little and
  // must grow back, while 1048576 random bytes hardly compress at all.
  const std::string cases[] = {"", "<!doctype html><title>Kivo</title>", std::string(300000, 'a'), random};
  for (const auto& original : cases) {
    const auto compressed = brotli_compress(original);
    ASSERT_TRUE(compressed) << compressed.error();
    const auto expanded = brotli_decompress(bytes(*compressed));
    ASSERT_TRUE(expanded) << expanded.error();
    EXPECT_EQ(*expanded, original);
  }
}

TEST(Brotli, DamagedStreamsAreErrors) {
  const auto compressed = brotli_compress(std::string(100000, 'x') + "tail");
  ASSERT_TRUE(compressed);
  const std::string truncated = compressed->substr(0, compressed->size() / 2);
  const std::string trailing = *compressed + "junk";
  const std::string garbage = "\xff\xff\xff\xff not brotli";
  // Empty input is an error, although an empty text is valid above: its compressed stream still
  // has bytes.
  EXPECT_FALSE(brotli_decompress({}));
  EXPECT_FALSE(brotli_decompress(bytes(truncated)));
  // A complete stream followed by more bytes is refused too, not cut at its end.
  EXPECT_FALSE(brotli_decompress(bytes(trailing)));
  EXPECT_FALSE(brotli_decompress(bytes(garbage)));
}

TEST(PageFiles, ContentTypesByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-1a2b.js", "text/javascript; charset=utf-8"},
      {"assets/index-1a2b.css", "text/css; charset=utf-8"},
      {"assets/stretch-worklet.js", "text/javascript; charset=utf-8"},
      {"vocals.flac", "audio/flac"},
      {"README", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(PageFiles, FindsByExactPath) {
  static constexpr std::uint8_t kData[] = {1};
  const PageFile files[] = {{"index.html", kData}, {"assets/a.js", kData}};
  // Compares addresses: the result points into the caller's array and is no copy.
  EXPECT_EQ(find_page_file(files, "assets/a.js"), &files[1]);
  EXPECT_EQ(find_page_file(files, "a.js"), nullptr);
  // Stored paths have no leading slash, so a request path must lose its slash before the lookup.
  EXPECT_EQ(find_page_file(files, "/index.html"), nullptr);
}

}  // namespace
}  // namespace kivo::shell
