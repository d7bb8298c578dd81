/*
 * Walks a colon-separated list of folders front to back and returns the first entry called `name`
 * that is an executable regular file.
 */
#include "kivo/process/program_search.hpp"

#include <unistd.h>

#include <system_error>

namespace kivo::process {

std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const auto colon = search_path.find(':');
    const auto folder = search_path.substr(0, colon);
    // An empty entry, as in "a::b" or a wholly empty list, stands for the current directory.
    const auto candidate = (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

}  // namespace kivo::process
