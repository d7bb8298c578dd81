#pragma once
// The dialog that ends the program when its models cannot be installed or checked.

#include <string>

namespace kivo::app {

// The fatal error dialog of a failed model step: "Kivo: bundled models check failed", the
// failure's text inside the message, one OK button. Shown over the window on the main thread
// without blocking it (the window and the page keep working); closing it ends the program
// with exit code 1.
void fatal_models_dialog(const std::string& text);

}  // namespace kivo::app
