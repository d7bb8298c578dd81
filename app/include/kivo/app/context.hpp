#pragma once
// The shell configuration the program carries: the window, the page's files and the asset
// scope.

#include <span>

#include "kivo/shell/shell.hpp"

namespace kivo::app {

// The page's files as built and compressed at build time.
std::span<const shell::PageFile> page_files();

// The configuration for the one window (product "Kivo", 1100 x 750, at least 900 x 600,
// without system decorations), the page "index.html" and the asset scope: the data
// directory's "cache" folder.
shell::Context generated_context();

// Builds it on a thread of its own with an 8 MiB stack, joined at once; a failure to start
// the thread is a panic, a failure while building exits with code 101.
shell::Context generated_context_on_own_thread();

}  // namespace kivo::app
