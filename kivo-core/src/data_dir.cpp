/*
 * Works out where the program keeps its data and checks the names of song cache folders. The home
 * folder comes from HOME or else from the user database, and default_data_dir puts the data folder
 * inside it. CacheDir::of_song joins a hash to the root only after is_song_hash has accepted it,
 * so it adds exactly one plain folder name.
 */
#include "kivo/core/data_dir.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kivo::core {

DataDir data_dir_in_profile(const std::filesystem::path& profile) {
  return DataDir{profile.empty() ? std::filesystem::path("Kivo") : profile / "Kivo"};
}

std::optional<std::filesystem::path> find_home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  // The strings that entry points to live in this buffer, so pw_dir is copied into the returned
  // path before the buffer goes.
  std::vector<char> buffer(16 * 1024);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      entry.pw_dir != nullptr && *entry.pw_dir != '\0') {
    return entry.pw_dir;
  }
  return std::nullopt;
}

const std::optional<std::filesystem::path>& home_folder() {
  // Looked up on the first call only: a later change of HOME has no effect.
  static const std::optional<std::filesystem::path> home = find_home_folder();
  return home;
}

DataDir default_data_dir() { return data_dir_in_profile(home_folder().value_or(std::filesystem::path())); }

std::filesystem::path default_db_path() { return default_data_dir().library_db(); }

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
