#pragma once
// Each area's commands, added to the program's table by program_commands.

#include "kivo/app/commands.hpp"

namespace kivo::app {

// get_backend_availability.
void add_model_commands(CommandTable& table);

}  // namespace kivo::app
