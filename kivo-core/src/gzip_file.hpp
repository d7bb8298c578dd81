#pragma once
// A gzip file of one member with a fixed, reproducible header.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::core {

// Creates or replaces `path` with `data` compressed as one gzip member at deflate level 6: the
// header 1F 8B 08 00 00 00 00 00 00 FF, the deflate stream, then the CRC-32 and length trailer.
// Output goes out through a 32 KiB buffer. I/O failures carry the operating system's message.
std::expected<void, std::string> write_gzip_file(const std::filesystem::path& path, std::string_view data);

// The uncompressed content of a gzip file's first member. Fails with the operating system's
// message, or "gzip inflate: ..." for a damaged or cut stream.
std::expected<std::string, std::string> read_gzip_file(const std::filesystem::path& path);

}  // namespace kivo::core
