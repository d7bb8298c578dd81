/*
 * Tests the answering side of a command and the object store of the app handle, without a window
 * or a page. A Responder turns its one answer into an envelope for its callback, here a vector,
 * and the tests count and compare what arrived. AppHandle gets a recording function in place of
 * the real event delivery.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kivo/shell/app_handle.hpp"
#include "kivo/shell/executable_dir.hpp"
#include "kivo/shell/invoke.hpp"

namespace kivo::shell {
namespace {

// The callback keeps a pointer to this object, so it must outlive its responders, including one
// that answers only when it is destroyed.
struct Answers {
  std::vector<nlohmann::json> envelopes;
  Responder responder() {
    return Responder([this](nlohmann::json envelope) { envelopes.push_back(std::move(envelope)); });
  }
};

TEST(Responder, AnswersOnceInAnEnvelope) {
  Answers answers;
  {
    auto responder = answers.responder();
    responder.resolve({{"id", 1}});
    // The first answer wins: this one is dropped, which is why two envelopes and not three arrive
    // in the end.
    responder.reject("too late");
    EXPECT_TRUE(responder.answered());
  }
  {
    auto responder = answers.responder();
    responder.reject("song 9 not found");
  }
  ASSERT_EQ(answers.envelopes.size(), 2u);
  EXPECT_EQ(answers.envelopes[0], nlohmann::json::parse(R"({"ok":true,"value":{"id":1}})"));
  EXPECT_EQ(answers.envelopes[1], nlohmann::json::parse(R"({"ok":false,"error":"song 9 not found"})"));
}

TEST(Responder, DroppedOrReplacedWithoutAnswerRejects) {
  Answers answers;
  { auto dropped = answers.responder(); }
  {
    auto replaced = answers.responder();
    // Assigning over an unanswered responder rejects the old call at that moment, so its envelope
    // comes before the value resolved below.
    replaced = answers.responder();
    replaced.resolve(nullptr);
  }
  ASSERT_EQ(answers.envelopes.size(), 3u);
  EXPECT_EQ(answers.envelopes[0]["error"], "command ended without an answer");
  EXPECT_EQ(answers.envelopes[1]["error"], "command ended without an answer");
  EXPECT_EQ(answers.envelopes[2], nlohmann::json::parse(R"({"ok":true,"value":null})"));
}

TEST(Responder, MovedResponderAnswersFromAnotherThread) {
  Answers answers;
  Invoke invoke{"import_file", nlohmann::json::object(), answers.responder()};
  // The move leaves the source counting as answered, so destroying the Invoke does not send a
  // second envelope.
  std::thread worker([responder = std::move(invoke.responder)]() mutable { responder.resolve(7); });
  // The vector has no lock; joining first makes the worker's write visible to the checks below.
  worker.join();
  EXPECT_TRUE(invoke.responder.answered());
  ASSERT_EQ(answers.envelopes.size(), 1u);
  EXPECT_EQ(answers.envelopes[0]["value"], 7);
}

struct Registry {
  int jobs = 0;
};
// Never registered, so that looking it up must give null.
struct Cache {
  int rows = 0;
};

TEST(AppHandle, ManagesOneObjectPerTypeAndEmits) {
  std::vector<std::pair<std::string, nlohmann::json>> sent;
  AppHandle app([&](const std::string& event, const nlohmann::json& payload) { sent.emplace_back(event, payload); },
                "/opt/kivo");
  EXPECT_TRUE(app.manage(std::make_shared<Registry>(Registry{3})));
  // A second object of the same type is refused and the first stays, hence 3 jobs and not 4 below.
  EXPECT_FALSE(app.manage(std::make_shared<Registry>(Registry{4})));
  EXPECT_EQ(app.state<Cache>(), nullptr);
  ASSERT_NE(app.state<Registry>(), nullptr);
  EXPECT_EQ(app.state<Registry>()->jobs, 3);

  app.emit("import://done", {{"job_id", 1}, {"song_id", 2}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "import://done");

  app.clear_state();
  EXPECT_EQ(app.state<Registry>(), nullptr);
}

TEST(ExecutableDir, IsTheFolderOfTheRunningTestProgram) {
  // Depends on the test binary being named kivo_shell-tests.
  const auto dir = executable_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(*dir / "kivo_shell-tests")) << *dir;
}

}  // namespace
}  // namespace kivo::shell
