// The digests of the unpacked model files, recorded when the archive is unpacked and checked at
// every start: a file damaged or cut after unpacking is noticed before any job loads it.
#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kivo/app/model_digests.hpp"
#include "kivo/app/model_files.hpp"
#include "kivo/core/file_hash.hpp"

namespace kivo::app {
namespace {

constexpr const char* kDigestsName = ".installed_files.sha256";

}  // namespace

std::expected<void, std::string> record_model_digests(const std::filesystem::path& folder) {
  std::string lines;
  for (const auto& file : model_files(folder)) {
    const auto digest = core::sha256_file(file);
    if (!digest) return std::unexpected(fmt::format("{}: {}", file.filename().string(), digest.error()));
    lines += fmt::format("{}  {}\n", *digest, file.filename().string());
  }
  std::ofstream out(folder / kDigestsName, std::ios::binary | std::ios::trunc);
  out << lines;
  out.flush();
  if (!out) return std::unexpected(fmt::format("cannot write {}", (folder / kDigestsName).string()));
  return {};
}

std::expected<void, std::string> check_model_digests(const std::filesystem::path& folder) {
  std::ifstream in(folder / kDigestsName, std::ios::binary);
  if (!in) return std::unexpected(std::string("no digests were recorded for the model files"));
  std::stringstream recorded;
  recorded << in.rdbuf();
  const std::string lines = recorded.str();
  for (const auto& file : model_files(folder)) {
    const auto name = file.filename().string();
    const auto digest = core::sha256_file(file);
    if (!digest) return std::unexpected(fmt::format("{}: {}", name, digest.error()));
    if (lines.find(fmt::format("{}  {}\n", *digest, name)) == std::string::npos) {
      return std::unexpected(fmt::format("{} is not the file that was unpacked", name));
    }
  }
  return {};
}

}  // namespace kivo::app
