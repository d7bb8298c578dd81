/*
 * Follows the kernel's link to the running program, so neither the working directory nor argv
 * affects the folder returned.
 */
#include "kivo/shell/executable_dir.hpp"

namespace kivo::shell {

std::expected<std::filesystem::path, std::string> executable_dir() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  return program.parent_path();
}

}  // namespace kivo::shell
