#pragma once
// A library file in a temporary data folder, songs put into it directly, and the program's
// commands run on it as the dispatcher runs them (in the calling thread, reply or error text).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kivo/app/commands.hpp"
#include "kivo/db/analysis_update.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/song_record.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {

class SongLibrary {
 public:
  SongLibrary();

  // A new "ready" song with a valid hash made from `number`, with `analysis` written to its
  // analysis row when any field is set; its id.
  std::int64_t add_song(int number, const db::AnalysisUpdate& analysis = {});

  // The song's row as stored now.
  db::SongRecord song(std::int64_t id);

  // The body of the program's command `name` run on `args`.
  CommandReply run(std::string_view name, nlohmann::json args);

  db::Database& db() { return *db_; }
  AppState& state() { return *state_; }
  const core::DataDir& data_dir() const { return state_->data_dir; }

 private:
  kivo::testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<db::Database> db_;
  std::shared_ptr<shell::AppHandle> app_;
  CommandTable commands_;
};

// The hash of the song add_song makes from `number`.
std::string song_hash(int number);

}  // namespace kivo::app
