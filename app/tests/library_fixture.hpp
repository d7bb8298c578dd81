#pragma once
// A data folder with a library file for the command tests, and songs added to it as a test
// describes them.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kivo/app/app_state.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/db/analysis_update.hpp"
#include "kivo/db/database.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {

struct TestSong {
  std::string title = "Autumn Leaves";
  std::string status = "ready";
  std::optional<std::string> error_message;
  std::string imported_at = "1700000000";
  double duration_seconds = 180.0;
  std::optional<db::AnalysisUpdate> analysis;  // none: the song has no analysis row
  std::string hash;                            // empty: a fresh valid hash
};

class LibraryFixture {
 public:
  // The data folder; its library file exists only once a song was added or open() ran.
  const core::DataDir& data_dir() const { return data_dir_; }
  db::Database open() const;
  // Adds the song and returns its id.
  std::int64_t add_song(const TestSong& song);
  // The hash add_song gave the song with this id (a valid one unless the test gave its own).
  std::string hash_of(std::int64_t song_id) const;
  // The song's cache folder, made with its two stems when `stems` says so.
  std::filesystem::path make_cache_folder(std::int64_t song_id, bool stems = true) const;

  // Runs the program's command body directly, on this thread, with this data folder.
  CommandReply run(std::string_view name, const nlohmann::json& args = nlohmann::json::object());
  AppState& state() { return *state_; }

 private:
  kivo::testing::TempDir dir_;
  core::DataDir data_dir_{dir_.path() / "Kivo"};
  int next_hash_ = 1;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(AppState{.data_dir = data_dir_});
  CommandTable commands_ = program_commands();
};

}  // namespace kivo::app
