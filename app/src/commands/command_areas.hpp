#pragma once
// Each area's commands, added to the program's table by program_commands.

#include "kivo/app/commands.hpp"

namespace kivo::app {

// get_backend_availability.
void add_model_commands(CommandTable& table);

// import_file, reprocess_song, cancel_import, cancel_reprocess.
void add_job_commands(CommandTable& table);

// import_youtube.
void add_video_import_commands(CommandTable& table);

}  // namespace kivo::app
