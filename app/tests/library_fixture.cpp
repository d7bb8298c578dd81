/*
 * Builds songs and their cache files in a throwaway data folder and runs program commands against
 * it. No connection is kept: each helper that needs the database opens its own through open(), so
 * what one call wrote reaches the next through the library file. The application state passed to
 * commands is built from the same data folder. A failed setup step throws std::runtime_error,
 * which ends the test at that point instead of letting it go on with half a song.
 */
#include "library_fixture.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "kivo/core/flac_writer.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/shell/app_handle.hpp"

namespace kivo::app {

// The database sits inside the local result object, so returning it without std::move would ask
// for a copy.
db::Database LibraryFixture::open() const {
  auto db = db::open_database(data_dir_.library_db());
  if (!db) throw std::runtime_error("open library: " + db.error().message);
  return std::move(*db);
}

std::int64_t LibraryFixture::add_song(const TestSong& song) {
  auto db = open();
  // The counter is padded to 64 hex digits: the first generated hash is 63 zeros and a 1. A hash
  // given by the test leaves the counter alone.
  const std::string hash = song.hash.empty() ? fmt::format("{:064x}", next_hash_++) : song.hash;
  const auto id = db::find_or_insert_song(db, db::NewSong{.hash = hash,
                                                          .title = song.title,
                                                          .source_type = "local",
                                                          .source_path = std::nullopt,
                                                          .source_url = std::nullopt,
                                                          .duration_seconds = song.duration_seconds,
                                                          .imported_at = song.imported_at});
  if (!id) throw std::runtime_error("add song: " + id.error().message);
  // The insert takes no status, so status and error message are written in a second step.
  if (auto set = db::set_song_status(db, *id, song.status, song.error_message); !set) {
    throw std::runtime_error("set status: " + set.error().message);
  }
  if (song.analysis) {
    if (auto stored = db::upsert_analysis(db, *id, *song.analysis); !stored) {
      throw std::runtime_error("add analysis: " + stored.error().message);
    }
  }
  return *id;
}

std::string LibraryFixture::hash_of(std::int64_t song_id) const {
  auto db = open();
  auto song = db::find_song_by_id(db, song_id);
  // The outer check catches a failed query, the inner one an id without a row; both give the same
  // message.
  if (!song || !*song) throw std::runtime_error(fmt::format("song {} is not there", song_id));
  return (*song)->hash;
}

std::filesystem::path LibraryFixture::make_cache_folder(std::int64_t song_id, bool stems) const {
  auto db = open();
  const auto song = db::find_song_by_id(db, song_id);
  if (!song || !*song) throw std::runtime_error(fmt::format("song {} is not there", song_id));
  const auto folder = data_dir_.cache_root() / (*song)->hash;
  // Silence as long as the song, at a low rate to keep it quick: whole files to the checks.
  constexpr std::uint32_t kRate = 8000;
  // One sample per frame, used for both channels: 180 s at 8000 Hz is 1,440,000 zeros. A song
  // without a duration gets one second.
  const std::vector<double> silence(static_cast<std::size_t>((*song)->duration_seconds.value_or(1.0) * kRate), 0.0);
  for (const char* name : {"original.flac", "vocals.flac", "instrumental.flac"}) {
    // The string_view makes this compare text; two plain char pointers would compare addresses.
    if (!stems && name != std::string_view("original.flac")) continue;
    if (auto written = core::write_flac_stereo16(folder / name, silence, silence, kRate); !written) {
      throw std::runtime_error("write " + std::string(name) + ": " + written.error());
    }
  }
  return folder;
}

CommandReply LibraryFixture::run(std::string_view name, const nlohmann::json& args) {
  const Command* command = commands_.find(name);
  if (command == nullptr) throw std::runtime_error(fmt::format("no command {}", name));
  // Events sent by the command are dropped, and the handle lives only until this call returns.
  shell::AppHandle app([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
  return command->body(CommandCall{name, args, *state_, app});
}

}  // namespace kivo::app
