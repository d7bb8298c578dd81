#pragma once
// Where the application keeps everything: the per-user data directory, the library file in it,
// and each song's cache folder. Nothing here creates a folder; each user creates what it needs.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kivo::core {

// The data directory and its well-known entries.
struct DataDir {
  std::filesystem::path root;

  std::filesystem::path library_db() const { return root / "library.db"; }
  // Holds one CacheDir per song.
  std::filesystem::path cache_root() const { return root / "cache"; }
  // "kivo.log" and "panic.log".
  std::filesystem::path logs() const { return root / "logs"; }
  // The unpacked models and their ".installed_sha256".
  std::filesystem::path models() const { return root / "models"; }
};

// `profile` joined with "Kivo"; the relative path "Kivo" when `profile` is empty (none known).
DataDir data_dir_in_profile(const std::filesystem::path& profile);

// $HOME when set and not empty, else the password database's entry for this user (a
// thread-safe look-up); none when neither is known.
std::optional<std::filesystem::path> find_home_folder();

// find_home_folder() as it was at the first call: the process looks its home folder up once,
// so every path of one run agrees. Safe from any thread.
const std::optional<std::filesystem::path>& home_folder();

// The home folder joined with "Kivo"; the relative path "Kivo" when no home folder is known.
// Never fails.
DataDir default_data_dir();

// default_data_dir() joined with "library.db".
std::filesystem::path default_db_path();

// True for exactly 64 lower-case hexadecimal characters, the form of a song's hash.
bool is_song_hash(std::string_view hash);

// One song's cache folder: the cache root joined with the song's hash. It can only be made from
// a valid hash, so it is always a direct child of the cache root.
class CacheDir {
 public:
  // Fails with "invalid song hash ...: expected 64 lower-case hexadecimal characters" for any
  // other text ("", "..", upper case, a path).
  static std::expected<CacheDir, std::string> of_song(const std::filesystem::path& cache_root, std::string_view hash);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path original_flac() const { return path_ / "original.flac"; }
  std::filesystem::path vocals_flac() const { return path_ / "vocals.flac"; }
  std::filesystem::path instrumental_flac() const { return path_ / "instrumental.flac"; }
  std::filesystem::path metadata_file() const { return path_ / "metadata.json.gz"; }
  std::filesystem::path beat_chroma_file() const { return path_ / "beat_chroma.bin"; }
  // Where a reprocess writes its results before they move into place (staged_results.hpp).
  std::filesystem::path staging() const { return path_ / "stems.new"; }

 private:
  explicit CacheDir(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

}  // namespace kivo::core
