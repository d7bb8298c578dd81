#pragma once
// Whether a command finds the library file before it opens it: opening creates a missing
// library, which the read-only commands must not do.

#include <filesystem>

namespace kivo::app {

// False only when nothing is at `path` (a dangling link counts as something); a path that
// cannot be examined counts as present, so the open reports why.
bool library_file_exists(const std::filesystem::path& path);

}  // namespace kivo::app
