#pragma once
// Where the running program lies on disk. Its folder is the installation's resource folder:
// the program's own files (the model archive among them) are installed beside it, and in a
// build tree they are built beside it.

#include <expected>
#include <filesystem>
#include <string>

namespace kivo::shell {

// The folder of the running executable, from /proc/self/exe; the system's error text when
// that link cannot be read.
std::expected<std::filesystem::path, std::string> executable_dir();

}  // namespace kivo::shell
