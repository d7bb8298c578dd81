#pragma once
// What the job tests share: a data folder with the stand-in models and generated song files.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "event_recorder.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/testing/generated_song.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app::testing {

// A data folder of its own with the stand-in models, and a generated song file beside it.
struct JobLibrary {
  kivo::testing::TempDir folder;
  core::DataDir data_dir{folder / "Kivo"};
  std::shared_ptr<ModelsDirVariable> models =
      std::make_shared<ModelsDirVariable>(kivo::testing::standin_models_dir().string());

  // A generated song of `bars` bars written as "<name>" (FLAC), for importing.
  std::filesystem::path song_file(const std::string& name = "song.flac", std::size_t bars = 2) const {
    const auto path = folder / name;
    const auto song = kivo::testing::generated_song(bars);
    if (!core::write_flac_stereo16(path, song.left, song.right, 44100)) return {};
    return path;
  }

  ImportJob import_job(EventRecorder& recorder, JobId id = 1) const {
    return ImportJob{.app = recorder.shared_app(),
                     .id = id,
                     .handle = std::make_shared<JobHandle>(),
                     .data_dir = data_dir,
                     .models_dir_variable = models,
                     .separation = core::SeparationBackend::Spleeter};
  }

  db::Database open() const { return std::move(*db::open_database(data_dir.library_db())); }

  std::vector<db::SongRecord> songs() const {
    auto library = open();
    return std::move(*db::query_all_songs(library));
  }

  std::filesystem::path song_folder(const std::filesystem::path& file) const {
    return data_dir.cache_root() / *core::sha256_file(file);
  }
};

}  // namespace kivo::app::testing
