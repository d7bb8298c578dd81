/*
 * Pins how the models folder is found, which files it must hold, and how the available back ends
 * are reported to the page. The search and flag tests lay out small folders and call the functions
 * directly, and the last test asks the same question through the command table, a dispatcher and a
 * worker pool. The model files hold a few letters of text, which is enough because these checks
 * look at whether a file is there and do not load it.
 */
#include "kivo/app/models_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "kivo/app/commands.hpp"
#include "kivo/testing/paths.hpp"
#include "model_archive_fixture.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

// Opening a file for writing does not create its folders, so they come first.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  fixture::write_text(file, "model");
}

// The four files every job needs, and optionally the separators.
void put_required(const fs::path& folder) {
  // The separators are left out on purpose: the search has to succeed without them.
  for (const char* name : {"beat_this_int8.onnx", "crema_chord.onnx", "btc_chord.onnx", "basic_pitch_nmp.onnx"}) {
    touch(folder / name);
  }
}

// Choosing a folder and checking its files are two steps. The cases put usable folders in several
// places at once, so the answer shows which place was preferred, and an incomplete choice ends in
// an error.
TEST(ResolveModelsDir, SearchesTheVariableTheDataFolderThenRuntimeOnnxAboveTheProgramAndTheWorkingFolder) {
  kivo::testing::TempDir root;
  const auto& r = root.path();
  // The files are laid out by a function rather than in the table, because each layout may exist
  // only while its own case runs.
  struct Case {
    const char* name;
    std::function<ModelsDirSearch()> arrange;
    std::optional<fs::path> found;  // none: the error below
    std::string error;
  };
  const Case cases[] = {
      {"the variable's folder first",
       [&] {
         put_required(r / "given");
         put_required(r / "data" / "models");
         return ModelsDirSearch{.variable = (r / "given").string(), .data_models = r / "data" / "models"};
       },
       r / "given"},
      {"a variable naming a file falls back to the data folder",
       [&] {
         // The path exists but is no folder, so it cannot be chosen and the data folder gets its
         // turn.
         touch(r / "file");
         put_required(r / "data" / "models");
         return ModelsDirSearch{.variable = (r / "file").string(), .data_models = r / "data" / "models"};
       },
       r / "data" / "models"},
      {"a variable that is not text counts as absent",
       [&] {
         // The bytes ff and fe never occur in UTF-8. The folder itself is complete, so only the
         // test for valid text can turn it away.
         const fs::path odd = r / "\xff\xfe";
         put_required(odd);
         put_required(r / "data" / "models");
         return ModelsDirSearch{.variable = odd.string(), .data_models = r / "data" / "models"};
       },
       r / "data" / "models"},
      {"the program's ancestors before the working folder",
       [&] {
         // The climb goes from A/B/bin up to A, where runtime/onnx is found. The equally complete
         // folder under C shows that the program's side wins.
         fs::create_directories(r / "A" / "B" / "bin");
         put_required(r / "A" / "runtime" / "onnx");
         put_required(r / "C" / "runtime" / "onnx");
         return ModelsDirSearch{
             .data_models = r / "none", .program_dir = r / "A" / "B" / "bin", .working_dir = r / "C"};
       },
       r / "A" / "runtime" / "onnx"},
      {"the working folder's ancestors when the program is unknown",
       [&] {
         // No program folder is given, so the climb starts at C/D and succeeds one level up.
         fs::create_directories(r / "C" / "D");
         put_required(r / "C" / "runtime" / "onnx");
         return ModelsDirSearch{.data_models = r / "none", .working_dir = r / "C" / "D"};
       },
       r / "C" / "runtime" / "onnx"},
      {"nothing anywhere",
       [&] {
         // The data folder named here does not exist, and nothing above the empty folder holds
         // models.
         fs::create_directories(r / "empty");
         return ModelsDirSearch{.data_models = r / "none", .program_dir = r / "empty", .working_dir = r / "empty"};
       },
       std::nullopt, "could not locate ONNX models directory (set KIVO_MODELS_DIR)"},
      {"a found folder without the note model fails, separators or not",
       [&] {
         // All three separator files are present, so the error can come only from the missing note
         // model.
         put_required(r / "data" / "models");
         fs::remove(r / "data" / "models" / "basic_pitch_nmp.onnx");
         touch(r / "data" / "models" / "demucs_htdemucs.onnx");
         touch(r / "data" / "models" / "spleeter_vocals.onnx");
         touch(r / "data" / "models" / "spleeter_accompaniment.onnx");
         return ModelsDirSearch{.data_models = r / "data" / "models"};
       },
       std::nullopt, "missing model: basic_pitch at " + (r / "data" / "models" / "basic_pitch_nmp.onnx").string()},
      {"an empty data folder is found and then fails, without looking further",
       [&] {
         // A complete set waits under A, yet the existing empty data folder is chosen and the
         // search stops there. All four files are missing and the error names beat_this, the first
         // one checked.
         fs::create_directories(r / "data" / "models");
         put_required(r / "A" / "runtime" / "onnx");
         return ModelsDirSearch{.data_models = r / "data" / "models", .program_dir = r / "A"};
       },
       std::nullopt, "missing model: beat_this at " + (r / "data" / "models" / "beat_this_int8.onnx").string()},
      {"a folder in the place of a model is missing",
       [&] {
         // The name exists but belongs to a folder, so a check for mere existence would let it
         // pass.
         put_required(r / "data" / "models");
         fs::remove(r / "data" / "models" / "crema_chord.onnx");
         fs::create_directories(r / "data" / "models" / "crema_chord.onnx");
         return ModelsDirSearch{.data_models = r / "data" / "models"};
       },
       std::nullopt, "missing model: crema at " + (r / "data" / "models" / "crema_chord.onnx").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one root, so what the case before left is cleared first. The root itself
    // stays, because the expected paths in the table point into it.
    for (const auto& entry : fs::directory_iterator(r)) fs::remove_all(entry.path());
    const auto result = resolve_models_dir(c.arrange());
    if (c.found) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->beat, *c.found / "beat_this_int8.onnx");
      // This file was never created in the successful cases: the paths of optional models are
      // filled in whether or not the files exist.
      EXPECT_EQ(result->spleeter_accompaniment, *c.found / "spleeter_accompaniment.onnx");
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

// Spleeter needs both of its files, so either one alone leaves the flag false. The other two flags
// hang on one file each.
TEST(ModelAvailability, EachFlagFollowsItsFiles) {
  struct Case {
    std::vector<const char*> present;
    bool demucs, spleeter, btc_chord;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{"spleeter_vocals.onnx"}, false, false, false},
      {{"spleeter_accompaniment.onnx"}, false, false, false},
      {{"spleeter_vocals.onnx", "spleeter_accompaniment.onnx"}, false, true, false},
      {{"demucs_htdemucs.onnx", "btc_chord.onnx"}, true, false, true},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no file from an earlier one can raise a flag.
    kivo::testing::TempDir folder;
    for (const char* name : c.present) touch(folder / name);
    const auto available = model_availability(core::ModelPaths::in_dir(folder.path()));
    EXPECT_EQ(available.demucs, c.demucs) << c.present.size();
    EXPECT_EQ(available.spleeter, c.spleeter) << c.present.size();
    EXPECT_EQ(available.btc_chord, c.btc_chord) << c.present.size();
  }
}

// An absent value gives the default, while an empty text is an error like other unknown names.
// Case and spaces count, and a name from the other kind of back end is refused too.
TEST(ParseBackends, ExactNamesOnlyAndTheDefaultsWhenAbsent) {
  using core::ChordBackend;
  using core::SeparationBackend;
  EXPECT_EQ(parse_separation_backend(std::nullopt), SeparationBackend::Spleeter);
  EXPECT_EQ(parse_separation_backend("spleeter"), SeparationBackend::Spleeter);
  EXPECT_EQ(parse_separation_backend("demucs"), SeparationBackend::Demucs);
  for (const std::string bad : {"Demucs", "", " demucs", "crema"}) {
    EXPECT_EQ(parse_separation_backend(bad).error(),
              "unknown separation backend '" + bad + "' (expected 'demucs' or 'spleeter')");
  }
  EXPECT_EQ(parse_chord_backend(std::nullopt), ChordBackend::Crema);
  EXPECT_EQ(parse_chord_backend("crema"), ChordBackend::Crema);
  EXPECT_EQ(parse_chord_backend("btc"), ChordBackend::Btc);
  for (const std::string bad : {"BTC", "", "spleeter"}) {
    EXPECT_EQ(parse_chord_backend(bad).error(), "unknown chord backend '" + bad + "' (expected 'crema' or 'btc')");
  }
}

// The page's question, asked through the program's command table.
nlohmann::json ask_availability(const fs::path& models_folder) {
  // The variable points at the folder under test and is searched first; the data folder is never
  // created, so it cannot supply models instead.
  auto state = std::make_shared<AppState>(
      AppState{.data_dir = {models_folder / "no-data"},
               .models_dir_variable = std::make_shared<ModelsDirVariable>(models_folder.string())});
  auto dispatch = make_dispatcher(program_commands(), state, std::make_shared<WorkerPool>(1, "test-worker"));
  std::promise<nlohmann::json> answered;
  // The answer may come from the pool's thread, so it travels through a promise. The responder
  // holds that promise by reference, which is sound because the function waits for the answer
  // before it returns.
  shell::Invoke invoke{"get_backend_availability", nlohmann::json::object(),
                       shell::Responder([&](nlohmann::json envelope) { answered.set_value(std::move(envelope)); })};
  auto app = std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, models_folder);
  // True means that the dispatcher took the call; the answer itself comes through the responder.
  EXPECT_TRUE(dispatch(invoke, *app));
  return answered.get_future().get();
}

// With only the required files and the two spleeter files, demucs is false and the others true.
// The btc chord model is required, so once it is gone the whole question is rejected instead of
// answered with a false flag.
TEST(GetBackendAvailability, AnswersTheFlagsOrRejectsWithTheSearchError) {
  kivo::testing::TempDir folder;
  put_required(folder.path());
  touch(folder / "spleeter_vocals.onnx");
  touch(folder / "spleeter_accompaniment.onnx");
  EXPECT_EQ(ask_availability(folder.path()),
            shell::Responder::ok_envelope({{"demucs", false}, {"spleeter", true}, {"btc_chord", true}}));
  fs::remove(folder / "btc_chord.onnx");
  EXPECT_EQ(ask_availability(folder.path()),
            shell::Responder::error_envelope("missing model: btc_chord at " + (folder / "btc_chord.onnx").string()));
}

}  // namespace
}  // namespace kivo::app
