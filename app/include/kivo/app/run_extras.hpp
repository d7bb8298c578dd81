#pragma once
// Additions to the program for the bridge check of the test suite: scripts run in the page
// and commands answered after the program's own.

#include <string>
#include <vector>

#include "kivo/shell/invoke.hpp"

namespace kivo::app {

struct RunExtras {
  std::vector<std::string> user_scripts;
  shell::InvokeHandler commands;
};

// `run` with these additions.
[[noreturn]] void run(RunExtras extras);

}  // namespace kivo::app
