#include "kivo/app/commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

namespace kivo::app {
namespace {

// The page's side of one invoke: the envelope it receives, once.
struct Reply {
  std::promise<nlohmann::json> promise;
  std::future<nlohmann::json> future = promise.get_future();

  shell::Invoke invoke(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return shell::Invoke{std::move(command), std::move(args),
                         shell::Responder([this](nlohmann::json envelope) { promise.set_value(std::move(envelope)); })};
  }
  bool answered() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

class Dispatcher : public ::testing::Test {
 protected:
  shell::InvokeHandler dispatcher(CommandTable table) {
    return make_dispatcher(std::move(table), state_, std::make_shared<WorkerPool>(2, "test-worker"));
  }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(AppState{.data_dir = {"/home/someone/Kivo"}});
  std::shared_ptr<shell::AppHandle> app_ =
      std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
};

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
  std::latch dispatched(1);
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
