#pragma once
// The one state that the commands and jobs share. Start-up creates it, the setup hook
// registers it with the shell, and the dispatcher hands it to every command by reference, so
// no command ever finds it missing. Each shared structure in it guards itself with its own
// mutex; no code holds two of those locks at once.

#include "kivo/core/data_dir.hpp"

namespace kivo::app {

struct AppState {
  // Where the library, the song cache, the logs and the models live; commands and jobs take
  // every data path from here.
  core::DataDir data_dir;
};

}  // namespace kivo::app
