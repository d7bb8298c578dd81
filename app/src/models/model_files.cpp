// The check of an unpacked models folder: each of the seven files is there, of a plausible
// size, and not a Git LFS pointer left by a checkout without its large files.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kivo/app/model_files.hpp"
#include "kivo/core/pipeline.hpp"
#include "posix_file.hpp"

namespace kivo::app {
namespace {

constexpr std::int64_t kMinimumBytes = 102'400;
// The first line of every Git LFS pointer file (43 bytes).
constexpr std::string_view kLfsPointerStart = "version https://git-lfs.github.com/spec/v1\n";

// Whether the file begins with the LFS pointer's first line, from one read of at most 64
// bytes; none when the file cannot be opened or read.
std::optional<bool> starts_like_lfs_pointer(const std::filesystem::path& path) {
  posix_file::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return std::nullopt;
  std::array<char, 64> head{};
  ssize_t n = 0;
  do {
    n = ::read(file.get(), head.data(), head.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  return std::string_view(head.data(), static_cast<std::size_t>(n)).starts_with(kLfsPointerStart);
}

std::expected<void, std::string> check_model_file(const std::filesystem::path& path) {
  const auto name = path.filename().string();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected(fmt::format("missing model file: {} (expected at {})", name, path.string()));
  }
  const std::int64_t size = info.st_size;
  const auto pointer = starts_like_lfs_pointer(path);
  if (size < kMinimumBytes) {
    if (pointer.value_or(false)) {
      return std::unexpected(fmt::format(
          "model file {} looks like a Git LFS pointer ({} bytes) — was the model not pulled? run `git lfs pull`", name,
          size));
    }
    return std::unexpected(
        fmt::format("model file {} is too small ({} bytes); expected at least {} bytes", name, size, kMinimumBytes));
  }
  if (pointer.value_or(false)) {
    return std::unexpected(
        fmt::format("model file {} looks like a Git LFS pointer — was the model not pulled? run `git lfs pull`", name));
  }
  return {};
}

}  // namespace

std::vector<std::filesystem::path> model_files(const std::filesystem::path& folder) {
  const auto paths = core::ModelPaths::in_dir(folder);
  return {paths.beat,  paths.crema, paths.btc, paths.notes, paths.spleeter_vocals, paths.spleeter_accompaniment,
          paths.demucs};
}

std::expected<void, std::string> validate_model_files(const std::filesystem::path& folder) {
  for (const auto& path : model_files(folder)) {
    if (auto checked = check_model_file(path); !checked) return checked;
  }
  return {};
}

}  // namespace kivo::app
