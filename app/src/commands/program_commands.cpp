#include "kivo/app/commands.hpp"

namespace kivo::app {

// Each area's commands join here as they are built (library, analysis, chord editing, jobs,
// similarity, diagnostics, the page's log lines).
CommandTable program_commands() { return CommandTable(); }

}  // namespace kivo::app
