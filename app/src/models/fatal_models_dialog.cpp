/*
 * Shows why the bundled models were refused, in an error dialog that is given a callback asking
 * the shell to exit with code 1.
 */
#include <fmt/format.h>

#include "kivo/app/fatal_models_dialog.hpp"
#include "kivo/shell/shell.hpp"

namespace kivo::app {

void fatal_models_dialog(const std::string& text) {
  shell::show_error_dialog(
      "Kivo: bundled models check failed",
      fmt::format("Kivo cannot launch because the bundled model archive is corrupted or incomplete.\n\n{}\n\n"
                  "Please reinstall Kivo.",
                  text),
      [] { shell::request_exit(1); });
}

}  // namespace kivo::app
