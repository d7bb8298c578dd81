#pragma once
// The identity of an imported file: the SHA-256 of its whole content.

#include <expected>
#include <filesystem>
#include <string>

namespace kivo::core {

// The SHA-256 digest of the file's content as 64 lower-case hexadecimal characters. Streams the
// file in 64 KiB pieces with constant memory. Fails with the operating system's message when
// the file cannot be opened or read, and with "not a regular file: ..." for a FIFO, a device or
// a socket, which are refused without waiting on them ("Is a directory" for a folder).
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace kivo::core
