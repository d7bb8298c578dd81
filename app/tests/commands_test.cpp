/*
 * Checks the path of an invoke from the shell through the dispatcher to a command body and back as
 * an envelope. A CommandTable maps exact names to a mode and a body; make_dispatcher joins it with
 * the state and a worker pool. In-place bodies run on the calling thread, task bodies on the pool,
 * and both answer through the invoke's responder, which here fulfils a promise the test waits on.
 * One fixture uses small tables written in the tests, the other the program's own table over a
 * temporary library.
 */
#include "kivo/app/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "kivo/app/command_args.hpp"
#include "kivo/app/song_analysis.hpp"
#include "kivo/log/capture.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

// The page's side of one invoke: the envelope it receives, once.
struct Reply {
  // A promise takes one value and throws std::future_error on a second set_value, so a double
  // answer does not pass silently.
  std::promise<nlohmann::json> promise;
  // Must stay below promise: members are initialised in declaration order, and this one is
  // obtained from it.
  std::future<nlohmann::json> future = promise.get_future();

  // The responder's callback keeps a pointer to this Reply, so the Reply has to stay in place
  // until the answer has arrived. Tests with task commands therefore wait on the future before it
  // goes out of scope.
  shell::Invoke invoke(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return shell::Invoke{std::move(command), std::move(args),
                         shell::Responder([this](nlohmann::json envelope) { promise.set_value(std::move(envelope)); })};
  }
  // A zero timeout polls the future without blocking, so a test can show that a task has not been
  // answered yet.
  bool answered() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// Runs tables written by the tests. The data directory is only a path here: the bodies read it at
// most to build a file name and never open a library.
class Dispatcher : public ::testing::Test {
 protected:
  // Makes a new pool of two workers for each dispatcher; the table is handed over, so tests
  // register their commands before calling this.
  shell::InvokeHandler dispatcher(CommandTable table) {
    return make_dispatcher(std::move(table), state_, std::make_shared<WorkerPool>(2, "test-worker"));
  }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(AppState{.data_dir = {"/home/someone/Kivo"}});
  std::shared_ptr<shell::AppHandle> app_ =
      std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
};

// A false return means that the invoke was not taken. The responder must then be left unanswered,
// because the shell gives the answer itself.
TEST_F(Dispatcher, OnlyTheExactNameFindsACommand) {
  CommandTable table;
  ASSERT_TRUE(
      table.add("list_songs", CommandMode::InPlace, [](const CommandCall&) { return nlohmann::json::array(); }));
  auto dispatch = dispatcher(std::move(table));
  for (const char* name : {"List_songs", "list_songs ", "list_song", ""}) {
    Reply reply;
    auto invoke = reply.invoke(name);
    EXPECT_FALSE(dispatch(invoke, *app_)) << name;
    EXPECT_FALSE(invoke.responder.answered()) << name;  // the shell answers "Command ... not found"
  }
}

// The answer is polled before the future is read, so a body that ran later on another thread would
// fail here instead of merely being waited for. The body echoes the name, an argument and a path
// from the state, which shows that the call carries all three.
TEST_F(Dispatcher, InPlaceCommandIsAnsweredOnTheCallingThreadBeforeItReturns) {
  CommandTable table;
  std::thread::id ran_on;
  table.add("rename_song", CommandMode::InPlace, [&](const CommandCall& call) -> CommandReply {
    ran_on = std::this_thread::get_id();
    return nlohmann::json{{"name", call.name},
                          {"title", call.args.at("newTitle")},
                          {"library", call.state.data_dir.library_db().string()}};
  });
  auto dispatch = dispatcher(std::move(table));
  Reply reply;
  auto invoke = reply.invoke("rename_song", {{"newTitle", "Blue in Green"}});
  ASSERT_TRUE(dispatch(invoke, *app_));
  ASSERT_TRUE(reply.answered());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(reply.future.get(),
            shell::Responder::ok_envelope(
                {{"name", "rename_song"}, {"title", "Blue in Green"}, {"library", "/home/someone/Kivo/library.db"}}));
}

TEST_F(Dispatcher, TaskCommandIsAnsweredByTheWorkerPoolAfterTheDispatcherReturned) {
  CommandTable table;
  // Holds the body back until the test has seen the missing answer. Without it a quick worker
  // could answer before the check, and the test would fail at random.
  std::latch dispatched(1);
  // Written by the worker and read by the test without a lock. That works because the body writes
  // it before the answer is set, and the test reads it only after get has returned.
  std::thread::id ran_on;
  table.add("delete_song", CommandMode::Task, [&](const CommandCall& call) -> CommandReply {
    dispatched.wait();
    ran_on = std::this_thread::get_id();
    return call.args.at("songId");
  });
  auto dispatch = dispatcher(std::move(table));
  Reply reply;
  auto invoke = reply.invoke("delete_song", {{"songId", 7}});
  ASSERT_TRUE(dispatch(invoke, *app_));
  EXPECT_FALSE(reply.answered());
  dispatched.count_down();
  EXPECT_EQ(reply.future.get(), shell::Responder::ok_envelope(7));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// A returned error is passed on word for word, while an exception is wrapped as "command broken
// failed: " plus its what() text. Both modes must give the same wording, so an exception on a
// worker reaches the page too.
TEST_F(Dispatcher, ErrorsAndExceptionsBecomeTheRejectionText) {
  struct Case {
    CommandMode mode;
    CommandBody body;
    std::string error;
  };
  const Case cases[] = {
      {CommandMode::InPlace, [](const CommandCall&) -> CommandReply { return std::unexpected("song 9 not found"); },
       "song 9 not found"},
      {CommandMode::Task, [](const CommandCall&) -> CommandReply { return std::unexpected("empty url"); }, "empty url"},
      {CommandMode::InPlace, [](const CommandCall&) -> CommandReply { throw std::runtime_error("disk gone"); },
       "command broken failed: disk gone"},
      {CommandMode::Task, [](const CommandCall&) -> CommandReply { throw std::runtime_error("disk gone"); },
       "command broken failed: disk gone"},
  };
  for (const auto& c : cases) {
    CommandTable table;
    table.add("broken", c.mode, c.body);
    auto dispatch = dispatcher(std::move(table));
    Reply reply;
    auto invoke = reply.invoke("broken");
    ASSERT_TRUE(dispatch(invoke, *app_));
    EXPECT_EQ(reply.future.get(), shell::Responder::error_envelope(c.error)) << c.error;
  }
}

TEST_F(Dispatcher, AnExceptionIsLoggedAsWellAsAnswered) {
  CommandTable table;
  table.add("broken", CommandMode::InPlace, [](const CommandCall&) -> CommandReply { throw std::bad_alloc(); });
  auto dispatch = dispatcher(std::move(table));
  log::ScopedCapture capture;
  Reply reply;
  auto invoke = reply.invoke("broken");
  ASSERT_TRUE(dispatch(invoke, *app_));
  // The what() text of std::bad_alloc differs between standard libraries, so the log is searched
  // for the text that was answered rather than for a fixed string.
  const auto answer = reply.future.get();
  EXPECT_EQ(answer.at("ok"), false);
  const auto logged = capture.find(answer.at("error").get<std::string>());
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(logged->level, log::Level::Error);
}

// The program's own table over a library made for the test.
class ProgramDispatcher : public ::testing::Test {
 protected:
  ProgramDispatcher() {
    // The fixture owns the state, so the shared_ptr gets a deleter that does nothing; a normal one
    // would delete an object that is a part of library_.
    state_ = std::shared_ptr<AppState>(&library_.state(), [](AppState*) {});
    dispatch_ = make_dispatcher(program_commands(), state_, pool_);
  }

  // Dispatches and waits for the answer (a task's comes from the pool).
  nlohmann::json call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    Reply reply;
    auto invoke = reply.invoke(std::move(name), std::move(args));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(dispatch_(invoke, *app_)) << invoke.command;
    return reply.future.get();
  }

  // Declared first and so destroyed last: state_ points into it without owning it, and the
  // dispatcher and pool below must be gone before it.
  LibraryFixture library_;
  std::shared_ptr<AppState> state_;
  // A single worker, so one blocking job is enough to hold back every task command.
  std::shared_ptr<WorkerPool> pool_ = std::make_shared<WorkerPool>(1, "test-worker");
  std::shared_ptr<shell::AppHandle> app_ =
      std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
  shell::InvokeHandler dispatch_;
};

// Wrong case, stray blanks and a bare prefix such as get_song must all miss, and a miss must leave
// no log record. The second loop shows that the exact names are in the table, so the misses are
// due to the spelling.
TEST_F(ProgramDispatcher, NamesOnlyMatchExactlyAndAnUnknownOneLogsNothing) {
  log::ScopedCapture capture;
  for (const char* name : {"List_songs", "list_songs ", " list_songs", "get_song_Analysis", "get_song", "nope", ""}) {
    Reply reply;
    auto invoke = reply.invoke(name);
    EXPECT_FALSE(dispatch_(invoke, *app_)) << name;
    EXPECT_FALSE(invoke.responder.answered()) << name;
  }
  EXPECT_TRUE(capture.records().empty());
  for (const char* name : {"list_songs", "rename_song", "delete_song", "get_song_analysis", "get_stem_urls",
                           "export_diagnostics", "log_from_frontend", "get_backend_availability"}) {
    EXPECT_NE(program_commands().find(name), nullptr) << name;
  }
}

// Arguments are read before anything else, so a refusal leaves neither a log record nor a data
// directory. The fixture has added no song here, which is why the root must still be absent at the
// end.
TEST_F(ProgramDispatcher, ABadArgumentStopsTheCommandBeforeItLogsOrOpensAnything) {
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* error;
  };
  // The rename_song row without songId also has a number as newTitle; the error names songId,
  // which shows that it is read first.
  const Case cases[] = {
      {"get_song_analysis",
       {{"songId", "7"}},
       "invalid args `songId` for command `get_song_analysis`: invalid type: a string, expected i64"},
      {"get_stem_urls", nlohmann::json::object(),
       "invalid args `songId` for command `get_stem_urls`: missing field `songId`"},
      {"rename_song",
       {{"songId", 1}, {"newTitle", nullptr}},
       "invalid args `newTitle` for command `rename_song`: invalid type: null, expected a string"},
      {"rename_song", {{"newTitle", 1}}, "invalid args `songId` for command `rename_song`: missing field `songId`"},
      {"delete_song",
       {{"songId", 1.5}},
       "invalid args `songId` for command `delete_song`: invalid type: a floating-point number, expected i64"},
  };
  for (const auto& c : cases) {
    log::ScopedCapture capture;
    EXPECT_EQ(call(c.name, c.args), shell::Responder::error_envelope(c.error)) << c.name;
    EXPECT_TRUE(capture.records().empty()) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(library_.data_dir().root));
}

TEST_F(ProgramDispatcher, TaskIsAnsweredLaterWhileInPlaceCommandsAreAnsweredAtOnce) {
  const auto id = library_.add_song({});
  std::latch release(1);
  // The job refers to the local latch, which lives long enough because the deletion queued behind
  // it is awaited before the test ends.
  pool_->post([&] { release.wait(); });  // the pool's only worker is busy until released

  Reply deleted;
  auto invoke = deleted.invoke("delete_song", {{"songId", id}});
  ASSERT_TRUE(dispatch_(invoke, *app_));
  EXPECT_FALSE(deleted.answered());
  // list_songs must run in place: as a task it would queue behind the blocked worker, and call
  // would wait forever since the release comes later. The song is still listed because its
  // deletion has not started.
  const auto listed = call("list_songs");
  ASSERT_EQ(listed.at("value").size(), 1u);
  EXPECT_EQ(listed.at("value")[0].at("id"), id);
  EXPECT_FALSE(deleted.answered());

  release.count_down();
  // Waiting for this answer puts the deletion before the next listing, which must then be empty.
  EXPECT_EQ(deleted.future.get(), shell::Responder::ok_envelope(nullptr));
  EXPECT_EQ(call("list_songs"), shell::Responder::ok_envelope(nlohmann::json::array()));
}

// Commands read as the table gives their arguments: the kinds the other areas use.
TEST_F(Dispatcher, ArgumentKindsOfTheTableRefuseBeforeTheBodyRuns) {
  // A plain int is enough, because the bodies that raise it run in place on the test's thread;
  // import_file is a task and leaves it alone.
  int bodies_run = 0;
  CommandTable table;
  table.add("save_pitch", CommandMode::InPlace, [&](const CommandCall& call) -> CommandReply {
    const CommandArgs args(call);
    if (auto id = args.i64("songId"); !id) return std::unexpected(id.error());
    if (auto semitones = args.i32("semitones"); !semitones) return std::unexpected(semitones.error());
    ++bodies_run;
    return nullptr;
  });
  // Two different refusals are expected from u64: -1 is an integer out of range and gives "invalid
  // value", while 1.5 is of the wrong kind and gives "invalid type".
  table.add("update_chord", CommandMode::InPlace, [&](const CommandCall& call) -> CommandReply {
    if (auto index = CommandArgs(call).u64("chordIndex"); !index) return std::unexpected(index.error());
    ++bodies_run;
    return nullptr;
  });
  // Works in two steps: value finds the raw member, then chord_dtos_from_json converts it. The
  // converter's error knows only the chord, so args.invalid puts the key and command in front.
  table.add("save_chords", CommandMode::InPlace, [&](const CommandCall& call) -> CommandReply {
    const CommandArgs args(call);
    const auto list = args.value("chords");
    if (!list) return std::unexpected(list.error());
    // The first star unwraps the successful result, the second reaches the JSON value behind it.
    const auto chords = chord_dtos_from_json(**list);
    if (!chords) return std::unexpected(args.invalid("chords", chords.error()));
    ++bodies_run;
    return static_cast<std::int64_t>(chords->size());
  });
  // The outer result is checked for a wrong kind first; after that, null and absent both fall back
  // to "default".
  table.add("import_file", CommandMode::Task, [&](const CommandCall& call) -> CommandReply {
    const auto backend = CommandArgs(call).optional_text("backend");
    if (!backend) return std::unexpected(backend.error());
    return backend->value_or("default");
  });
  auto dispatch = dispatcher(std::move(table));

  struct Case {
    const char* name;
    nlohmann::json args;
    nlohmann::json answer;
  };
  const nlohmann::json chord = {{"start_sec", 0}, {"end_sec", 1}, {"root", "C"}, {"quality", ""}};
  // Braces around two chords make a JSON array, because the elements are objects and not key-value
  // pairs. Chord positions count from zero: the list whose second chord lacks quality is reported
  // as "chord 1".
  const Case cases[] = {
      {"save_pitch",
       {{"songId", 1}, {"semitones", 2147483648LL}},
       shell::Responder::error_envelope("invalid args `semitones` for command `save_pitch`: invalid value: integer "
                                        "`2147483648`, expected i32")},
      {"update_chord",
       {{"chordIndex", -1}},
       shell::Responder::error_envelope(
           "invalid args `chordIndex` for command `update_chord`: invalid value: integer `-1`, expected u64")},
      {"update_chord",
       {{"chordIndex", 1.5}},
       shell::Responder::error_envelope("invalid args `chordIndex` for command `update_chord`: invalid type: a "
                                        "floating-point number, expected u64")},
      {"save_chords",
       {{"chords", {chord, {{"start_sec", 1}, {"end_sec", 2}, {"root", "D"}}}}},
       shell::Responder::error_envelope(
           "invalid args `chords` for command `save_chords`: chord 1: missing field `quality`")},
      {"save_chords", {{"chords", {chord, chord}}}, shell::Responder::ok_envelope(2)},
      {"import_file", nlohmann::json::object(), shell::Responder::ok_envelope("default")},
      {"import_file", {{"backend", nullptr}}, shell::Responder::ok_envelope("default")},
      {"import_file", {{"backend", "spleeter"}}, shell::Responder::ok_envelope("spleeter")},
  };
  for (const auto& c : cases) {
    Reply reply;
    auto invoke = reply.invoke(c.name, c.args);
    ASSERT_TRUE(dispatch(invoke, *app_));
    EXPECT_EQ(reply.future.get(), c.answer) << c.name << " " << c.args.dump();
  }
  // Only the save_chords row with two full chords reaches an increment; the refused rows return
  // before theirs.
  EXPECT_EQ(bodies_run, 1);
}

// A second add under a taken name returns false and changes nothing: the mode is still InPlace,
// not the Task of the later call, and the size stays 1.
TEST(CommandTable, FirstCommandOfANameStays) {
  CommandTable table;
  EXPECT_TRUE(table.add("save_pitch", CommandMode::InPlace, [](const CommandCall&) { return nlohmann::json(1); }));
  EXPECT_FALSE(table.add("save_pitch", CommandMode::Task, [](const CommandCall&) { return nlohmann::json(2); }));
  ASSERT_NE(table.find("save_pitch"), nullptr);
  EXPECT_EQ(table.find("save_pitch")->mode, CommandMode::InPlace);
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace kivo::app
