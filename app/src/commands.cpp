#include "kivo/app/setup.hpp"

namespace kivo::app {

// The commands of the back end join this table as they are built; every other name is
// refused by the shell with "Command {name} not found".
bool invoke_handler(shell::Invoke&, shell::AppHandle&) { return false; }

}  // namespace kivo::app
