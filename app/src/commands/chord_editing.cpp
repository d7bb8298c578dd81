// Chord editing: update_chord, revert_chord, save_chords and restore_original_chords. Each runs
// in place with a library connection of its own and edits the "chords" member of the song's
// analysis document; the detected chords stay apart in `original_chords_json`, kept before the
// first edit. Only "library db not found" is logged; every other error is answered as it is.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "command_areas.hpp"
#include "kivo/app/analysis_json.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/app/song_analysis.hpp"
#include "kivo/app/stored_chords.hpp"
#include "kivo/core/analysis_document.hpp"
#include "kivo/log/log.hpp"
#include "original_chord_match.hpp"

namespace kivo::app {
namespace {

// Each edit reads the song's row once; only a missing library is logged.
constexpr LibraryUse kEditing{.target = kAnalysisTarget, .logged = Logged::MissingFile};

// The document's chord at `index`, ready to be relabelled.
std::expected<nlohmann::json*, std::string> chord_entry(nlohmann::json& document, std::uint64_t index) {
  if (!document.is_object()) return std::unexpected("analysis_json is not an object");
  const auto chords = document.find(core::kChordsMember);
  if (chords == document.end() || !chords->is_array()) return std::unexpected("chords array missing");
  if (index >= chords->size()) return std::unexpected(fmt::format("chord index {} out of bounds", index));
  auto& entry = (*chords)[index];
  if (!entry.is_object()) return std::unexpected("chord entry is not an object");
  return &entry;
}

// What an edit of the current chords works on: the song's row, read once, with the detected chords
// kept before its first edit (the row is updated then), and its parsed document.
struct Edit {
  LibrarySong opened;
  nlohmann::json document;
};

std::expected<Edit, std::string> begin_edit(const CommandCall& call, std::int64_t song_id) {
  auto opened = open_song(call.state.data_dir, song_id, kEditing);
  if (!opened) return std::unexpected(opened.error());
  if (auto kept = ensure_original_chords_snapshot(opened->db, opened->song); !kept) {
    return std::unexpected(kept.error());
  }
  auto document = load_analysis_value(opened->song);
  if (!document) return std::unexpected(document.error());
  return Edit{std::move(*opened), std::move(*document)};
}

// The reply of an edit that answers nothing: null once the document is stored.
CommandReply answer_none(const std::expected<std::string, std::string>& stored) {
  if (!stored) return std::unexpected(stored.error());
  return nullptr;
}

// Stores `document` as the song's and answers the song's analysis parsed from the stored text.
CommandReply answer_stored(db::Database& db, db::SongRecord song, nlohmann::json document) {
  auto stored = save_analysis_json(db, song.id, std::move(document));
  if (!stored) return std::unexpected(stored.error());
  song.analysis_json = std::move(*stored);
  return write_song_analysis_reply(song_analysis_of(std::move(song)));
}

CommandReply update_chord(const CommandCall& call) {
  const auto args =
      CommandArgs(call).read(arg::i64("songId"), arg::u64("chordIndex"), arg::text("root"), arg::text("quality"));
  if (!args) return std::unexpected(args.error());
  const auto& [song_id, chord_index, root, quality] = *args;
  log::info(kAnalysisTarget, "command update_chord",
            {log::field("song_id", song_id), log::field("chord_index", chord_index), log::field("root", root),
             log::field("quality", quality)});

  auto edit = begin_edit(call, song_id);
  if (!edit) return std::unexpected(edit.error());
  const auto entry = chord_entry(edit->document, chord_index);
  if (!entry) return std::unexpected(entry.error());
  (**entry)[core::kChordMember] = root + quality;
  return answer_none(save_analysis_json(edit->opened.db, song_id, std::move(edit->document)));
}

// The song's detected chords as stored; `missing` is the text for a song that has none kept.
std::expected<nlohmann::json, std::string> original_chords(const db::SongRecord& song, std::string_view missing) {
  if (!song.original_chords_json) return std::unexpected(std::string(missing));
  try {
    return nlohmann::json::parse(*song.original_chords_json);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("parse original_chords_json: {}", e.what()));
  }
}

// The page sends the index of the chord it shows; the label put back is that of the detected
// chord under it in time (original_chord_label), which is the detected chord of the same index
// for as long as no chord was split, merged, cut or pasted.
CommandReply revert_chord(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::i64("songId"), arg::u64("chordIndex"));
  if (!args) return std::unexpected(args.error());
  const auto& [song_id, chord_index] = *args;
  log::info(kAnalysisTarget, "command revert_chord",
            {log::field("song_id", song_id), log::field("chord_index", chord_index)});

  auto opened = open_song(call.state.data_dir, song_id, kEditing);
  if (!opened) return std::unexpected(opened.error());
  auto& [db, song] = *opened;
  const auto detected = original_chords(song, "no original_chords snapshot to revert from");
  if (!detected) return std::unexpected(detected.error());
  if (!detected->is_array()) return std::unexpected("original_chords_json is not an array");
  auto document = load_analysis_value(song);
  if (!document) return std::unexpected(document.error());
  const auto entry = chord_entry(*document, chord_index);
  if (!entry) return std::unexpected(entry.error());
  auto label = original_chord_label(*detected, **entry, chord_index);
  if (!label) return std::unexpected(label.error());
  (**entry)[core::kChordMember] = std::move(*label);
  return answer_none(save_analysis_json(db, song_id, std::move(*document)));
}

// The page's whole chord list replaces the stored one as given: no sorting, no check of order,
// overlap or label. The reply is the song's analysis rebuilt from what was stored.
CommandReply save_chords(const CommandCall& call) {
  const CommandArgs args(call);
  const auto read = args.read(arg::i64("songId"), arg::value("chords"));
  if (!read) return std::unexpected(read.error());
  const auto& [song_id, sent] = *read;
  const auto chords = chord_dtos_from_json(*sent);
  if (!chords) return std::unexpected(args.invalid("chords", chords.error()));
  log::info(kAnalysisTarget, "command save_chords",
            {log::field("song_id", song_id), log::field("count", chords->size())});

  auto edit = begin_edit(call, song_id);
  if (!edit) return std::unexpected(edit.error());
  auto& document = edit->document;
  if (!document.is_object()) return std::unexpected("analysis_json is not an object");
  document[core::kChordsMember] = stored_chord_list(*chords);
  return answer_stored(edit->opened.db, std::move(edit->opened.song), std::move(document));
}

CommandReply restore_original_chords(const CommandCall& call) {
  const auto song_id = CommandArgs(call).i64("songId");
  if (!song_id) return std::unexpected(song_id.error());
  log::info(kAnalysisTarget, "command restore_original_chords", {log::field("song_id", *song_id)});

  auto opened = open_song(call.state.data_dir, *song_id, kEditing);
  if (!opened) return std::unexpected(opened.error());
  auto& [db, song] = *opened;
  auto detected = original_chords(song, "no original chords available for this song");
  if (!detected) return std::unexpected(detected.error());
  auto document = load_analysis_value(song);
  if (!document) return std::unexpected(document.error());
  if (!document->is_object()) return std::unexpected("analysis_json is not an object");
  (*document)[core::kChordsMember] = std::move(*detected);
  return answer_stored(db, std::move(song), std::move(*document));
}

}  // namespace

void add_chord_editing_commands(CommandTable& table) {
  table.add("update_chord", CommandMode::InPlace, update_chord);
  table.add("revert_chord", CommandMode::InPlace, revert_chord);
  table.add("save_chords", CommandMode::InPlace, save_chords);
  table.add("restore_original_chords", CommandMode::InPlace, restore_original_chords);
}

}  // namespace kivo::app
