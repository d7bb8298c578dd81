/*
 * Runs setup_hook over temporary folders and checks what it leaves behind: the unpacked models
 * folder, the models variable in the shared state, the song rows, the dialogs asked for and the
 * log records. The fixture writes a good archive and takes its digest first; a test then damages
 * the archive, adds songs or sets the variable, and calls run_setup last, because the hook reads
 * all of these during that call. Songs are written and read back through separate openings of the
 * same library file, so the checks see what was stored and not what some object still held in
 * memory.
 */
#include "kivo/app/setup.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kivo/app/version.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/db/database.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"
#include "model_archive_fixture.hpp"

namespace kivo::app {
namespace {

// A resource folder, a data directory and the shell's handle over them; the fatal dialog is
// recorded instead of shown.
class SetupHook : public ::testing::Test {
 protected:
  // The digest is taken from the archive as written here and is kept in digest_. A test that later
  // overwrites models.dat therefore produces a mismatch, while digest_ still holds the value the
  // hook is told to expect.
  void SetUp() override {
    fixture::write_archive(resource_.path() / "models.dat", fixture::model_entries());
    fixture::write_text(resource_.path() / "models.dat.sha256", "");
    digest_ = *core::sha256_file(resource_.path() / "models.dat");
  }

  // The handle lives just for this call, while the state is shared and can be inspected
  // afterwards. Events sent through the handle are dropped, and dialog texts land in dialogs_, so
  // an empty vector means that no fatal dialog was asked for.
  void run_setup(std::shared_ptr<AppState> state, shell::AppHandle::ResourceDir resource_dir) {
    shell::AppHandle app([](const std::string&, const nlohmann::json&) {}, std::move(resource_dir));
    setup_hook(app, std::make_shared<LogWriterState>(), state,
               SetupOptions{.bundled_models_digest = digest_,
                            .fatal_dialog = [this](const std::string& text) { dialogs_.push_back(text); },
                            .download_root = downloads_.path()});
    // Checked on each run, including those where the model step fails: the hook must have
    // registered the very same state object, not a copy.
    EXPECT_EQ(app.state<AppState>(), state);
  }
  void run_setup(std::shared_ptr<AppState> state) { run_setup(std::move(state), resource_.path()); }

  // No value means that the variable is not set, which differs from a variable set to empty text:
  // the first lets the hook install the archive, the second makes it skip that step.
  std::shared_ptr<AppState> fresh_state(std::optional<std::string> models_variable = std::nullopt) {
    return std::make_shared<AppState>(AppState{
        .data_dir = data_, .models_dir_variable = std::make_shared<ModelsDirVariable>(std::move(models_variable))});
  }

  // Songs in these states, with ids 1, 2, ... in order.
  void add_songs(const std::vector<std::string>& statuses) {
    // An ASSERT in a helper leaves the helper, not the test that called it, so a failed insert is
    // reported but the test goes on.
    auto db = db::open_database(data_.library_db());
    ASSERT_TRUE(db.has_value());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      // The index serves as the hash, which keeps the rows distinct even when two songs have the
      // same status.
      const auto hash = std::to_string(i);
      const db::Value params[] = {hash, statuses[i]};
      ASSERT_TRUE(db->lock()
                      .execute("INSERT INTO songs (hash, title, source_type, status, imported_at) "
                               "VALUES (?1, 'song', 'local', ?2, '2024-01-01')",
                               params)
                      .has_value());
    }
  }

  // Gives one "status:message" text per song in id order, so the result lines up with the list
  // passed to add_songs.
  std::vector<std::string> statuses() {
    std::vector<std::string> found;
    auto db = db::open_database(data_.library_db());
    EXPECT_TRUE(db.has_value());
    // In SQL, joining text with NULL gives NULL. IFNULL turns a missing message into empty text,
    // so a ready song reads as "ready:".
    EXPECT_TRUE(db->lock()
                    .query("SELECT status || ':' || IFNULL(error_message, '') FROM songs ORDER BY id", {},
                           [&](const db::Row& row) -> std::expected<void, db::DbError> {
                             found.push_back(*row.get_text(0));
                             return {};
                           })
                    .has_value());
    return found;
  }

  kivo::testing::TempDir resource_;
  kivo::testing::TempDir data_root_;
  kivo::testing::TempDir downloads_;
  // Built from data_root_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  core::DataDir data_{data_root_.path()};
  std::string digest_;
  std::vector<std::string> dialogs_;
};

// A swept song as statuses() prints it: the new status, a colon, then the stored message.
constexpr const char* kInterrupted = "error:interrupted (app exited during processing)";

// Five songs go in and three are swept: the importing, separating and analyzing ones. The ready
// song is untouched, and the song already in error keeps its missing message, which is why the
// logged count is 3 and not 4.
TEST_F(SetupHook, InstallsTheBundledModelsThenSweepsStaleSongs) {
  add_songs({"importing", "ready", "separating", "analyzing", "error"});
  const auto stale_download = downloads_.path() / "kivo-yt-AbC123";
  std::filesystem::create_directories(stale_download);
  auto state = fresh_state();
  // Must be created before the hook runs, or the records looked up below would not be in it.
  log::ScopedCapture logs;
  run_setup(state);
  EXPECT_TRUE(dialogs_.empty());
  // The variable was unset going in; the hook itself fills it with the folder it unpacked to.
  EXPECT_EQ(state->models_dir_variable->get(), data_.models().string());
  EXPECT_TRUE(std::filesystem::exists(data_.models() / "beat_this_int8.onnx"));
  const auto using_models = logs.find("using bundled ONNX models");
  ASSERT_TRUE(using_models.has_value());
  EXPECT_EQ(using_models->field_value("path"), data_.models().string());
  EXPECT_EQ(statuses(), (std::vector<std::string>{kInterrupted, "ready:", kInterrupted, kInterrupted, "error:"}));
  const auto unstuck = logs.find("unstuck 3 stale song(s) from previous run");
  ASSERT_TRUE(unstuck.has_value());
  EXPECT_EQ(unstuck->target, kRootTarget);
  EXPECT_EQ(unstuck->field_value("count"), "3");
  EXPECT_FALSE(std::filesystem::exists(stale_download));
  EXPECT_TRUE(logs.find("removed download folders of an earlier run").has_value());
}

// Searches by prefix, because the count is part of the message: a line saying that 0 songs were
// unstuck would also fail this test.
TEST_F(SetupHook, SweepWithNothingStaleLogsNothing) {
  add_songs({"ready"});
  log::ScopedCapture logs;
  run_setup(fresh_state());
  for (const auto& record : logs.records()) EXPECT_FALSE(record.message.starts_with("unstuck")) << record.message;
}

// Empty text, a folder that does not exist and bytes that are not UTF-8 all count as given, and
// each must come back unchanged. The damaged archive shows that it is not even checked: there is
// no dialog and no models folder.
TEST_F(SetupHook, AGivenModelsVariableSkipsTheArchiveEvenWhenItIsGarbage) {
  fixture::write_text(resource_.path() / "models.dat", "corrupt");  // would fail the digest
  add_songs({"separating"});
  for (const std::string variable : {"", "/no/such/folder", "\xff\xfe not text"}) {
    auto state = fresh_state(variable);
    run_setup(state);
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_EQ(state->models_dir_variable->get(), variable);
    EXPECT_FALSE(std::filesystem::exists(data_.models()));
  }
  // Skipping the archive does not skip the sweep. The first round already marks the song, and the
  // two later rounds must leave it as it is.
  EXPECT_EQ(statuses(), std::vector<std::string>{kInterrupted});
}

// The song still reads "analyzing:" at the end, which shows that setup stops at the failed model
// step and does not reach the library.
TEST_F(SetupHook, AFailedModelStepShowsTheDialogAndSkipsTheSweep) {
  fixture::write_text(resource_.path() / "models.dat", "corrupt");
  add_songs({"analyzing"});
  auto state = fresh_state();
  log::ScopedCapture logs;
  run_setup(state);
  ASSERT_EQ(dialogs_.size(), 1u);
  // Compares just the beginning of the text, up to the expected digest; what follows it is not
  // fixed by this test.
  EXPECT_TRUE(dialogs_[0].starts_with("bundled model archive is corrupted (SHA mismatch).\nExpected: " + digest_));
  const auto refused = logs.find("bundled-models setup failed; refusing to launch");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->level, log::Level::Error);
  EXPECT_EQ(refused->target, kRootTarget);
  EXPECT_EQ(refused->field_value("error"), dialogs_[0]);
  EXPECT_FALSE(state->models_dir_variable->get().has_value());
  EXPECT_EQ(statuses(), std::vector<std::string>{"analyzing:"});
}

// Puts two failures into one run and expects both warnings. The second proves that the unknown
// resource folder did not end setup, since the sweep was still attempted.
TEST_F(SetupHook, AnUnknownResourceFolderOrAnUnopenableLibraryOnlyWarns) {
  std::filesystem::create_directories(data_.library_db());  // a folder where the file belongs
  log::ScopedCapture logs;
  run_setup(fresh_state(), std::unexpected("cannot find the running program: gone"));
  EXPECT_TRUE(dialogs_.empty());
  const auto skipped = logs.find("could not resolve resource_dir; skipping bundled-models setup");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->level, log::Level::Warn);
  EXPECT_EQ(skipped->field_value("error"), "cannot find the running program: gone");
  const auto no_library = logs.find("failed to open library db for stale-status sweep");
  ASSERT_TRUE(no_library.has_value());
  EXPECT_EQ(no_library->level, log::Level::Warn);
}

// The writer state passed in is default-made and holds no opened log file, so looking it up must
// give null although a valid pointer was handed over. The dialog callback discards its text, so
// nothing is checked here about the model step.
TEST(SetupHookState, RegistersALogWriterOnlyWhenTheLogFileOpened) {
  kivo::testing::TempDir data;
  shell::AppHandle app([](const std::string&, const nlohmann::json&) {}, data.path());  // no archive there
  auto state = std::make_shared<AppState>(AppState{.data_dir = {data.path()}});
  setup_hook(app, std::make_shared<LogWriterState>(), state,
             SetupOptions{.fatal_dialog = [](const std::string&) {}, .download_root = data.path()});
  EXPECT_EQ(app.state<AppState>(), state);
  EXPECT_EQ(app.state<LogWriterState>(), nullptr);
}

}  // namespace
}  // namespace kivo::app
