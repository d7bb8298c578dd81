#include "kivo/app/analysis_json.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "kivo/app/library_file.hpp"
#include "kivo/db/songs.hpp"

namespace kivo::app {
namespace {

constexpr std::string_view kNoLibrary = "library db not found";

std::expected<db::Database, std::string> open_library(const std::filesystem::path& path) {
  auto db = db::open_database(path);
  if (!db) return std::unexpected(fmt::format("open library db: {}", db.error().message));
  return std::move(*db);
}

// Parses stored JSON text; the error is the reader's own message.
std::expected<nlohmann::json, std::string> parse_json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Compact text; fails on a string that is not UTF-8.
std::expected<std::string, std::string> dump_json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> store(db::Database& db, std::int64_t song_id, const db::AnalysisUpdate& update) {
  const auto stored = db::upsert_analysis(db, song_id, update);
  if (!stored) return std::unexpected(fmt::format("update analysis: {}", stored.error().message));
  return {};
}

}  // namespace

std::expected<db::Database, std::string> open_existing_library_db(const core::DataDir& data_dir) {
  if (!library_file_exists(data_dir.library_db())) return std::unexpected(std::string(kNoLibrary));
  return open_library(data_dir.library_db());
}

std::expected<db::Database, std::string> open_library_db_checked(const core::DataDir& data_dir) {
  if (!library_file_exists(data_dir.library_db())) return logged_error(kAnalysisTarget, std::string(kNoLibrary));
  return open_library(data_dir.library_db());
}

std::expected<db::SongRecord, std::string> find_song_checked(db::Database& db, std::int64_t song_id) {
  auto song = db::find_song_by_id(db, song_id);
  if (!song) return std::unexpected(fmt::format("query song: {}", song.error().message));
  if (!*song) return std::unexpected(fmt::format("song {} not found", song_id));
  return std::move(**song);
}

std::expected<void, std::string> ensure_original_chords_snapshot(db::Database& db, std::int64_t song_id) {
  const auto song = find_song_checked(db, song_id);
  if (!song) return std::unexpected(song.error());
  if (song->original_chords_json) return {};
  if (!song->analysis_json) return std::unexpected("song has no analysis_json");
  const auto document = parse_json(*song->analysis_json);
  if (!document) return std::unexpected(fmt::format("parse analysis_json: {}", document.error()));

  nlohmann::json chords = nlohmann::json::array();
  if (document->is_object()) {
    if (const auto kept = document->find("original_chords"); kept != document->end()) {
      chords = *kept;
    } else if (const auto current = document->find("chords"); current != document->end()) {
      chords = *current;
    }
  }
  auto text = dump_json(chords);
  if (!text) return std::unexpected(fmt::format("serialize chords: {}", text.error()));
  return store(db, song_id, {.original_chords_json = std::move(*text)});
}

std::expected<nlohmann::json, std::string> load_analysis_value(db::Database& db, std::int64_t song_id) {
  const auto song = find_song_checked(db, song_id);
  if (!song) return std::unexpected(song.error());
  if (!song->analysis_json) return std::unexpected("song has no analysis_json");
  auto document = parse_json(*song->analysis_json);
  if (!document) return std::unexpected(fmt::format("parse analysis_json: {}", document.error()));
  return document;
}

std::expected<void, std::string> save_analysis_json(db::Database& db, std::int64_t song_id, nlohmann::json value) {
  if (value.is_object()) value.erase("original_chords");
  auto text = dump_json(value);
  if (!text) return std::unexpected(fmt::format("serialize analysis_json: {}", text.error()));
  return store(db, song_id, {.analysis_json = std::move(*text)});
}

}  // namespace kivo::app
