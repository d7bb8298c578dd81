/*
 * Reads and writes the two JSON texts a song row keeps: its analysis document and the snapshot of
 * its original chords. JSON exceptions become error strings here, and both writes go through one
 * helper, each naming just the field it sets. Take the snapshot before saving a changed document:
 * saving drops the embedded "original_chords" member, which the snapshot prefers as its source.
 */
#include "kivo/app/analysis_json.hpp"

#include <fmt/format.h>

#include <utility>

#include "kivo/core/analysis_document.hpp"
#include "kivo/db/songs.hpp"

namespace kivo::app {
namespace {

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

std::expected<void, std::string> ensure_original_chords_snapshot(db::Database& db, db::SongRecord& song) {
  // A snapshot already kept wins, so calling this again after an edit cannot replace the original
  // chords with edited ones.
  if (song.original_chords_json) return {};
  if (!song.analysis_json) return std::unexpected("song has no analysis_json");
  const auto document = parse_json(*song.analysis_json);
  if (!document) return std::unexpected(fmt::format("parse analysis_json: {}", document.error()));

  // A document that is not an object, or has neither member, gives the text "[]", which still
  // counts as a snapshot on the next call.
  nlohmann::json chords = nlohmann::json::array();
  if (document->is_object()) {
    // The embedded member is copied whatever its type, even null; the current chords are used only
    // when it is absent.
    if (const auto kept = document->find("original_chords"); kept != document->end()) {
      chords = *kept;
    } else if (const auto current = document->find(core::kChordsMember); current != document->end()) {
      chords = *current;
    }
  }
  auto text = dump_json(chords);
  if (!text) return std::unexpected(fmt::format("serialize chords: {}", text.error()));
  if (auto stored = store(db, song.id, {.original_chords_json = *text}); !stored) return stored;
  // The record changes only after the row was written, so it never claims a snapshot that failed
  // to store.
  song.original_chords_json = std::move(*text);
  return {};
}

std::expected<nlohmann::json, std::string> load_analysis_value(const db::SongRecord& song) {
  if (!song.analysis_json) return std::unexpected("song has no analysis_json");
  auto document = parse_json(*song.analysis_json);
  if (!document) return std::unexpected(fmt::format("parse analysis_json: {}", document.error()));
  return document;
}

std::expected<std::string, std::string> save_analysis_json(db::Database& db, std::int64_t song_id,
                                                           nlohmann::json value) {
  // Erasing by key throws on a JSON value that is not an object, and this line is outside
  // dump_json's try block, hence the test.
  if (value.is_object()) value.erase("original_chords");
  auto text = dump_json(value);
  if (!text) return std::unexpected(fmt::format("serialize analysis_json: {}", text.error()));
  if (auto stored = store(db, song_id, {.analysis_json = *text}); !stored) return std::unexpected(stored.error());
  return std::move(*text);
}

}  // namespace kivo::app
