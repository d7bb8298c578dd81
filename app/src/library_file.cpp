/*
 * Tells whether a name is taken, without following links, so a dangling link counts as existing.
 */
#include "kivo/app/library_file.hpp"

#include <system_error>

namespace kivo::app {

bool library_file_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return status.type() != std::filesystem::file_type::not_found;
}

}  // namespace kivo::app
