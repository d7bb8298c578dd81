// Cancelling jobs: the flag, the child process group, and the commands that start and cancel
// jobs, through the program's command table.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>

#include "job_fixtures.hpp"
#include "kivo/app/commands.hpp"
#include "kivo/app/job_registry.hpp"

extern char** environ;

namespace kivo::app {
namespace {

TEST(JobCancel, SetsTheFlagOnceAndAgainChangesNothing) {
  JobHandle job;
  EXPECT_FALSE(take_job_child(job));
  job_cancel(job);
  EXPECT_TRUE(job.cancel.load());
  job_cancel(job);
  EXPECT_TRUE(job.cancel.load());
}

TEST(JobCancel, ASecondChildReplacesTheFirstWithoutEndingItAndTakingEmptiesTheSlot) {
  JobHandle job;
  set_job_child(job, JobChild{.pid = 111111});
  set_job_child(job, JobChild{.pid = 222222});
  const auto taken = take_job_child(job);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pid, 222222);
  EXPECT_FALSE(take_job_child(job));
}

// A shell in a process group of its own that starts a grandchild and waits; the grandchild's
// pid is read from the shell's output.
struct ChildGroup {
  pid_t shell = 0;
  pid_t grandchild = 0;

  ChildGroup() {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", "sleep 1000 & echo $!; wait", nullptr};
    posix_spawnp(&shell, "sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    long pid = 0;
    if (output != nullptr && std::fscanf(output, "%ld", &pid) == 1) grandchild = static_cast<pid_t>(pid);
    if (output != nullptr) std::fclose(output);
  }
};

TEST(JobCancel, EndsTheRecordedChildsWholeProcessGroupAndWaitsForIt) {
  // The grandchild comes back to this process when the shell ends, so the test can see how it
  // ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ChildGroup group;
  ASSERT_GT(group.shell, 0);
  ASSERT_GT(group.grandchild, 0);
  JobHandle job;
  set_job_child(job, JobChild{.pid = group.shell});

  job_cancel(job);

  EXPECT_TRUE(job.cancel.load());
  EXPECT_FALSE(take_job_child(job));  // the cancel took it
  // The shell was waited for by the cancel: it is no longer a child of this process.
  EXPECT_EQ(waitpid(group.shell, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  int status = 0;
  ASSERT_EQ(waitpid(group.grandchild, &status, 0), group.grandchild);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(kill(-group.shell, 0), -1);  // the group is gone
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// When the program ends normally, every job is cancelled and the child it runs ends with it.
TEST(JobCancel, CancellingAllEndsEveryRecordedChild) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the grandchild comes back here when the shell ends
  JobRegistry registry;
  const auto with_child = job_registry_insert(registry, next_job_id(registry));
  const auto without = job_registry_insert(registry, next_job_id(registry));
  ChildGroup group;
  ASSERT_GT(group.grandchild, 0);
  set_job_child(*with_child, JobChild{.pid = group.shell});

  job_registry_cancel_all(registry);

  EXPECT_TRUE(with_child->cancel.load());
  EXPECT_TRUE(without->cancel.load());
  EXPECT_FALSE(take_job_child(*with_child));
  EXPECT_EQ(waitpid(group.shell, nullptr, WNOHANG), -1);  // ended and waited for
  int status = 0;
  ASSERT_EQ(waitpid(group.grandchild, &status, 0), group.grandchild);
  EXPECT_TRUE(WIFSIGNALED(status));  // its group too
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

class JobCommands : public ::testing::Test {
 protected:
  CommandReply call(std::string_view name, const nlohmann::json& args) {
    const auto* command = table_.find(name);
    if (command == nullptr) return std::unexpected("no command " + std::string(name));
    return command->body(CommandCall{name, args, *state_, recorder_.app()});
  }

  CommandTable table_ = program_commands();
  testing::JobLibrary library_;
  std::shared_ptr<AppState> state_ =
      std::make_shared<AppState>(AppState{.data_dir = library_.data_dir, .models_dir_variable = library_.models});
  testing::EventRecorder recorder_;
};

TEST_F(JobCommands, CancelOfAnUnknownIdAnswersNullAndEitherCancelCancelsAnyJob) {
  EXPECT_EQ(call("cancel_import", {{"jobId", 42}}), nlohmann::json(nullptr));
  EXPECT_EQ(call("cancel_reprocess", {{"jobId", 42}}), nlohmann::json(nullptr));
  EXPECT_FALSE(job_registry_get(*state_->jobs, 42));

  const auto first = job_registry_insert(*state_->jobs, 1);
  const auto second = job_registry_insert(*state_->jobs, 2);
  EXPECT_EQ(call("cancel_reprocess", {{"jobId", 1}}), nlohmann::json(nullptr));
  EXPECT_EQ(call("cancel_import", {{"jobId", 2}}), nlohmann::json(nullptr));
  EXPECT_EQ(call("cancel_import", {{"jobId", 2}}), nlohmann::json(nullptr));
  EXPECT_TRUE(first->cancel.load());
  EXPECT_TRUE(second->cancel.load());

  EXPECT_TRUE(call("cancel_import", {{"jobId", "1"}}).error().starts_with("invalid args `jobId` for command "));
}

TEST_F(JobCommands, ImportRefusalsTakeNoIdAndTheFirstJobIsOne) {
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const auto folder = library_.folder.path();
  const auto file = library_.song_file();
  const Case refusals[] = {
      {{{"path", folder.string()}}, "not a file: " + folder.string()},
      {{{"path", (folder / "missing.mp3").string()}}, "not a file: " + (folder / "missing.mp3").string()},
      {{{"path", file.string()}, {"backend", "Demucs"}},
       "unknown separation backend 'Demucs' (expected 'demucs' or 'spleeter')"},
  };
  for (const auto& c : refusals) EXPECT_EQ(call("import_file", c.args).error(), c.error) << c.args;

  std::promise<testing::SentEvent> ended;
  recorder_.on_event([&](const testing::SentEvent& event) {
    if (event.name != "import://progress") ended.set_value(event);
  });
  const auto id = call("import_file", {{"path", file.string()}, {"backend", nullptr}});
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, 1);
  const auto last = ended.get_future().get();
  EXPECT_EQ(last.name, "import://done");
  EXPECT_EQ(last.payload["job_id"], 1);
  // The job was imported with the mask separator (no back end named).
  EXPECT_EQ(call("cancel_import", {{"jobId", 1}}), nlohmann::json(nullptr));  // after its end: nothing
}

TEST_F(JobCommands, ImportIsRefusedWhenTheChosenSeparatorsModelsAreMissing) {
  // A models folder with everything but the hybrid separator's file.
  const auto models = library_.folder / "models";
  std::filesystem::copy(kivo::testing::standin_models_dir(), models);
  std::filesystem::remove(models / "demucs_htdemucs.onnx");
  state_->models_dir_variable = std::make_shared<ModelsDirVariable>(models.string());
  EXPECT_EQ(call("import_file", {{"path", library_.song_file().string()}, {"backend", "demucs"}}).error(),
            "separation backend 'demucs' not available (models missing)");
  EXPECT_EQ(next_job_id(*state_->jobs), 1);
}

}  // namespace
}  // namespace kivo::app
