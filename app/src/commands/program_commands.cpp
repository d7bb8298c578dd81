#include "command_areas.hpp"

namespace kivo::app {

// Each area's commands join here as they are built (library, analysis, chord editing, jobs,
// similarity, diagnostics, the page's log lines).
CommandTable program_commands() {
  CommandTable table;
  add_model_commands(table);
  add_library_commands(table);
  add_analysis_reply_commands(table);
  add_log_bridge_commands(table);
  add_diagnostics_commands(table);
  add_chord_editing_commands(table);
  add_song_settings_commands(table);
  add_similarity_commands(table);
  add_job_commands(table);
  add_video_import_commands(table);
  return table;
}

}  // namespace kivo::app
