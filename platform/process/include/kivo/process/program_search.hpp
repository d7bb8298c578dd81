#pragma once
// Finding a program the way a shell would, without asking one.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kivo::process {

// The first `<folder>/<name>` that is a regular file this process may execute, for the folders
// of `search_path` in order (a PATH value: folders separated by ":", an empty entry meaning the
// current folder). None when no folder holds one, or when `name` is empty or contains "/".
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

}  // namespace kivo::process
