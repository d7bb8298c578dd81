// A song's playback settings: save_count_in (count-in bars, 0 to 8) and save_pitch
// (transposition in semitones, -24 to 24). Each runs in place and writes its one column of the
// song's analysis row, creating the row when the song has none. A value out of range is
// refused before the library is opened.
#include <fmt/format.h>

#include <cstdint>

#include "command_areas.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

inline constexpr std::int64_t kMaxCountInBars = 8;
inline constexpr std::int32_t kMaxPitchSemitones = 24;

CommandReply store_setting(const CommandCall& call, std::int64_t song_id, const db::AnalysisUpdate& update) {
  auto db = open_library_db_checked(call.state.data_dir);
  if (!db) return std::unexpected(db.error());
  if (const auto stored = db::upsert_analysis(*db, song_id, update); !stored) {
    return std::unexpected(fmt::format("update analysis: {}", stored.error().message));
  }
  return nullptr;
}

CommandReply save_count_in(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::i64("songId"), arg::i64("bars"));
  if (!args) return std::unexpected(args.error());
  const auto& [song_id, bars] = *args;
  log::info(kAnalysisTarget, "command save_count_in", {log::field("song_id", song_id), log::field("bars", bars)});
  if (bars < 0 || bars > kMaxCountInBars) return std::unexpected(fmt::format("invalid count_in_bars: {}", bars));
  return store_setting(call, song_id, {.count_in_bars = static_cast<std::int32_t>(bars)});
}

CommandReply save_pitch(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::i64("songId"), arg::i32("semitones"));
  if (!args) return std::unexpected(args.error());
  const auto& [song_id, semitones] = *args;
  log::info(kAnalysisTarget, "command save_pitch",
            {log::field("song_id", song_id), log::field("semitones", semitones)});
  if (semitones < -kMaxPitchSemitones || semitones > kMaxPitchSemitones) {
    return std::unexpected(fmt::format("invalid pitch_semitones: {}", semitones));
  }
  return store_setting(call, song_id, {.pitch_semitones = semitones});
}

}  // namespace

void add_song_settings_commands(CommandTable& table) {
  table.add("save_count_in", CommandMode::InPlace, save_count_in);
  table.add("save_pitch", CommandMode::InPlace, save_pitch);
}

}  // namespace kivo::app
