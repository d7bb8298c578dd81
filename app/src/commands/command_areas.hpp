#pragma once
// Each area's commands, added to the program's table by program_commands.

#include "kivo/app/commands.hpp"

namespace kivo::app {

// get_backend_availability.
void add_model_commands(CommandTable& table);
// list_songs, rename_song, delete_song.
void add_library_commands(CommandTable& table);
// get_song_analysis, get_stem_urls.
void add_analysis_reply_commands(CommandTable& table);
// log_from_frontend.
void add_log_bridge_commands(CommandTable& table);
// export_diagnostics.
void add_diagnostics_commands(CommandTable& table);
// update_chord, revert_chord, save_chords, restore_original_chords.
void add_chord_editing_commands(CommandTable& table);
// save_count_in, save_pitch.
void add_song_settings_commands(CommandTable& table);
// compute_beat_chroma, find_similar_ranges.
void add_similarity_commands(CommandTable& table);
// import_file, reprocess_song, cancel_import, cancel_reprocess.
void add_job_commands(CommandTable& table);

// import_youtube.
void add_video_import_commands(CommandTable& table);

}  // namespace kivo::app
