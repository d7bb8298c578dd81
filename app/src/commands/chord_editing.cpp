// Chord editing: update_chord, revert_chord, save_chords and restore_original_chords. Each runs
// in place with a library connection of its own and edits the "chords" member of the song's
// analysis document; the detected chords stay apart in `original_chords_json`, kept before the
// first edit. Only "library db not found" is logged; every other error is answered as it is.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "command_areas.hpp"
#include "kivo/app/analysis_json.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/app/song_analysis.hpp"
#include "kivo/log/log.hpp"
#include "original_chord_match.hpp"

namespace kivo::app {
namespace {

// The document's chord at `index`, ready to be relabelled.
std::expected<nlohmann::json*, std::string> chord_entry(nlohmann::json& document, std::uint64_t index) {
  if (!document.is_object()) return std::unexpected("analysis_json is not an object");
  const auto chords = document.find("chords");
  if (chords == document.end() || !chords->is_array()) return std::unexpected("chords array missing");
  if (index >= chords->size()) return std::unexpected(fmt::format("chord index {} out of bounds", index));
  auto& entry = (*chords)[index];
  if (!entry.is_object()) return std::unexpected("chord entry is not an object");
  return &entry;
}

CommandReply update_chord(const CommandCall& call) {
  const CommandArgs args(call);
  const auto song_id = args.i64("songId");
  if (!song_id) return std::unexpected(song_id.error());
  const auto chord_index = args.u64("chordIndex");
  if (!chord_index) return std::unexpected(chord_index.error());
  const auto root = args.text("root");
  if (!root) return std::unexpected(root.error());
  const auto quality = args.text("quality");
  if (!quality) return std::unexpected(quality.error());
  log::info(kAnalysisTarget, "command update_chord",
            {log::field("song_id", *song_id), log::field("chord_index", *chord_index), log::field("root", *root),
             log::field("quality", *quality)});

  auto db = open_library_db_checked(call.state.data_dir);
  if (!db) return std::unexpected(db.error());
  if (auto kept = ensure_original_chords_snapshot(*db, *song_id); !kept) return std::unexpected(kept.error());
  auto document = load_analysis_value(*db, *song_id);
  if (!document) return std::unexpected(document.error());
  const auto entry = chord_entry(*document, *chord_index);
  if (!entry) return std::unexpected(entry.error());
  (**entry)["chord"] = *root + *quality;
  if (auto saved = save_analysis_json(*db, *song_id, std::move(*document)); !saved) {
    return std::unexpected(saved.error());
  }
  return nullptr;
}

// The song's detected chords as stored; `missing` is the text for a song that has none kept.
std::expected<nlohmann::json, std::string> original_chords(db::Database& db, std::int64_t song_id,
                                                           std::string_view missing) {
  const auto song = find_song_checked(db, song_id);
  if (!song) return std::unexpected(song.error());
  if (!song->original_chords_json) return std::unexpected(std::string(missing));
  try {
    return nlohmann::json::parse(*song->original_chords_json);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("parse original_chords_json: {}", e.what()));
  }
}

// The page sends the index of the chord it shows; the label put back is that of the detected
// chord under it in time (original_chord_label), which is the detected chord of the same index
// for as long as no chord was split, merged, cut or pasted.
CommandReply revert_chord(const CommandCall& call) {
  const CommandArgs args(call);
  const auto song_id = args.i64("songId");
  if (!song_id) return std::unexpected(song_id.error());
  const auto chord_index = args.u64("chordIndex");
  if (!chord_index) return std::unexpected(chord_index.error());
  log::info(kAnalysisTarget, "command revert_chord",
            {log::field("song_id", *song_id), log::field("chord_index", *chord_index)});

  auto db = open_library_db_checked(call.state.data_dir);
  if (!db) return std::unexpected(db.error());
  const auto detected = original_chords(*db, *song_id, "no original_chords snapshot to revert from");
  if (!detected) return std::unexpected(detected.error());
  if (!detected->is_array()) return std::unexpected("original_chords_json is not an array");
  auto document = load_analysis_value(*db, *song_id);
  if (!document) return std::unexpected(document.error());
  const auto entry = chord_entry(*document, *chord_index);
  if (!entry) return std::unexpected(entry.error());
  auto label = original_chord_label(*detected, **entry, *chord_index);
  if (!label) return std::unexpected(label.error());
  (**entry)["chord"] = std::move(*label);
  if (auto saved = save_analysis_json(*db, *song_id, std::move(*document)); !saved) {
    return std::unexpected(saved.error());
  }
  return nullptr;
}

// A stored seconds value: the number, or null when it is not finite.
nlohmann::json stored_seconds(double seconds) { return std::isfinite(seconds) ? nlohmann::json(seconds) : nullptr; }

// The page's whole chord list replaces the stored one as given: no sorting, no check of order,
// overlap or label. The reply is the song's analysis rebuilt from what was stored.
CommandReply save_chords(const CommandCall& call) {
  const CommandArgs args(call);
  const auto song_id = args.i64("songId");
  if (!song_id) return std::unexpected(song_id.error());
  const auto sent = args.value("chords");
  if (!sent) return std::unexpected(sent.error());
  const auto chords = chord_dtos_from_json(**sent);
  if (!chords) return std::unexpected(args.invalid("chords", chords.error()));
  log::info(kAnalysisTarget, "command save_chords",
            {log::field("song_id", *song_id), log::field("count", chords->size())});

  auto db = open_library_db_checked(call.state.data_dir);
  if (!db) return std::unexpected(db.error());
  if (auto kept = ensure_original_chords_snapshot(*db, *song_id); !kept) return std::unexpected(kept.error());
  auto document = load_analysis_value(*db, *song_id);
  if (!document) return std::unexpected(document.error());
  if (!document->is_object()) return std::unexpected("analysis_json is not an object");
  auto stored = nlohmann::json::array();
  for (const auto& chord : *chords) {
    stored.push_back({{"start", stored_seconds(chord.start_sec)},
                      {"end", stored_seconds(chord.end_sec)},
                      {"chord", chord.root + chord.quality}});
  }
  (*document)["chords"] = std::move(stored);
  if (auto saved = save_analysis_json(*db, *song_id, std::move(*document)); !saved) {
    return std::unexpected(saved.error());
  }
  return write_song_analysis_reply(parse_song_analysis(*db, *song_id));
}

CommandReply restore_original_chords(const CommandCall& call) {
  const CommandArgs args(call);
  const auto song_id = args.i64("songId");
  if (!song_id) return std::unexpected(song_id.error());
  log::info(kAnalysisTarget, "command restore_original_chords", {log::field("song_id", *song_id)});

  auto db = open_library_db_checked(call.state.data_dir);
  if (!db) return std::unexpected(db.error());
  auto detected = original_chords(*db, *song_id, "no original chords available for this song");
  if (!detected) return std::unexpected(detected.error());
  auto document = load_analysis_value(*db, *song_id);
  if (!document) return std::unexpected(document.error());
  if (!document->is_object()) return std::unexpected("analysis_json is not an object");
  (*document)["chords"] = std::move(*detected);
  if (auto saved = save_analysis_json(*db, *song_id, std::move(*document)); !saved) {
    return std::unexpected(saved.error());
  }
  return write_song_analysis_reply(parse_song_analysis(*db, *song_id));
}

}  // namespace

void add_chord_editing_commands(CommandTable& table) {
  table.add("update_chord", CommandMode::InPlace, update_chord);
  table.add("revert_chord", CommandMode::InPlace, revert_chord);
  table.add("save_chords", CommandMode::InPlace, save_chords);
  table.add("restore_original_chords", CommandMode::InPlace, restore_original_chords);
}

}  // namespace kivo::app
