#pragma once
// The one state that the commands and jobs share. Start-up creates it, the setup hook
// registers it with the shell, and the dispatcher hands it to every command by reference, so
// no command ever finds it missing. Each shared structure in it guards itself with its own
// mutex; no code holds two of those locks at once.

#include <memory>

#include "kivo/app/active_songs.hpp"
#include "kivo/app/beat_chroma_cache.hpp"
#include "kivo/app/job_registry.hpp"
#include "kivo/app/models_dir.hpp"
#include "kivo/core/data_dir.hpp"

namespace kivo::app {

struct AppState {
  // Where the library, the song cache, the logs and the models live; commands and jobs take
  // every data path from here.
  core::DataDir data_dir;
  // KIVO_MODELS_DIR as start-up read it, until the setup hook sets it to the bundled models.
  std::shared_ptr<ModelsDirVariable> models_dir_variable = std::make_shared<ModelsDirVariable>();
  // The songs with a running reprocess, then the running jobs, then the similarity search's
  // matrices: empty at start, shared by every thread for the life of the program.
  std::shared_ptr<ActiveSongs> active_songs = std::make_shared<ActiveSongs>();
  std::shared_ptr<JobRegistry> jobs = std::make_shared<JobRegistry>();
  std::shared_ptr<BeatChromaCache> beat_chroma = std::make_shared<BeatChromaCache>();
};

}  // namespace kivo::app
