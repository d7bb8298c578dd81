/*
 * Opens a library database inside a temporary folder and lets tests reach it from two sides: rows
 * written and read directly, and command bodies run on the same application state. Failures of the
 * database calls are thrown as std::runtime_error, so a test stops at the step that broke, while a
 * command's own refusal comes back in its reply.
 */
#include "song_library_fixture.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "kivo/db/songs.hpp"

namespace kivo::app {

// Pads the number with zeros to 64 lower-case hex digits, so 26 gives 62 zeros and then "1a";
// different numbers from zero up give different hashes.
std::string song_hash(int number) { return fmt::format("{:064x}", number); }

SongLibrary::SongLibrary()
    : state_(std::make_shared<AppState>(AppState{.data_dir = {dir_.path() / "Kivo"}})),
      app_(std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, "/opt/kivo")),
      commands_(program_commands()) {
  auto opened = db::open_database(state_->data_dir.library_db());
  if (!opened) throw std::runtime_error(opened.error().message);
  db_ = std::make_unique<db::Database>(std::move(*opened));
}

std::int64_t SongLibrary::add_song(int number, const db::AnalysisUpdate& analysis) {
  const auto hash = song_hash(number);
  const auto title = fmt::format("Song {}", number);
  const auto id = db::find_or_insert_song(
      *db_, {.hash = hash, .title = title, .source_type = "local", .duration_seconds = 8.0, .imported_at = "1"});
  if (!id) throw std::runtime_error(id.error().message);
  if (auto ready = db::set_song_status(*db_, *id, db::song_status::kReady, std::nullopt); !ready) {
    throw std::runtime_error(ready.error().message);
  }
  if (auto stored = db::upsert_analysis(*db_, *id, analysis); !stored) throw std::runtime_error(stored.error().message);
  return *id;
}

db::SongRecord SongLibrary::song(std::int64_t id) {
  auto found = db::find_song_by_id(*db_, id);
  // A failed query and a missing row are separate levels of the result; both throw here, so the
  // double dereference below has a row.
  if (!found || !*found) throw std::runtime_error(fmt::format("song {} is not in the library", id));
  return std::move(**found);
}

CommandReply SongLibrary::run(std::string_view name, nlohmann::json args) {
  const Command* command = commands_.find(name);
  if (command == nullptr) throw std::runtime_error(fmt::format("no command {}", name));
  return command->body(CommandCall{name, args, *state_, *app_});
}

}  // namespace kivo::app
