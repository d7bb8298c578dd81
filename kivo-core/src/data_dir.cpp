#include "kivo/core/data_dir.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kivo::core {
namespace {

// $HOME, else the password database's entry for this user (thread-safe lookup); empty when
// neither is known.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16 * 1024);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      entry.pw_dir != nullptr) {
    return entry.pw_dir;
  }
  return {};
}

}  // namespace

DataDir data_dir_in_profile(const std::filesystem::path& profile) {
  return DataDir{profile.empty() ? std::filesystem::path("Kivo") : profile / "Kivo"};
}

std::filesystem::path default_data_dir() { return data_dir_in_profile(home_dir()).root; }

std::filesystem::path default_db_path() { return data_dir_in_profile(home_dir()).library_db(); }

bool is_song_hash(std::string_view hash) {
  return hash.size() == 64 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<CacheDir, std::string> CacheDir::of_song(const std::filesystem::path& cache_root, std::string_view hash) {
  if (!is_song_hash(hash)) {
    return std::unexpected(fmt::format("invalid song hash {:?}: expected 64 lower-case hexadecimal characters", hash));
  }
  return CacheDir(cache_root / hash);
}

}  // namespace kivo::core
