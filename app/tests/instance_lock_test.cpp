// One running program per data folder: the lock, and what a second start does.
#include "kivo/app/instance_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "kivo/process/child.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;

const HeldElsewhere* held_elsewhere(const std::expected<std::variant<InstanceLock, HeldElsewhere>, std::string>& got) {
  return got ? std::get_if<HeldElsewhere>(&*got) : nullptr;
}

TEST(InstanceLock, OneHolderPerDataFolderUntilItLetsGo) {
  kivo::testing::TempDir dir;
  const auto data = dir / "Kivo";
  {
    auto first = InstanceLock::acquire(data);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(*first));
    EXPECT_TRUE(fs::is_regular_file(data / "kivo.lock"));

    // Held, but nobody to ask yet: the first has no window that could come forward.
    const auto second = InstanceLock::acquire(data);
    ASSERT_NE(held_elsewhere(second), nullptr);
    EXPECT_EQ(held_elsewhere(second)->owner, std::nullopt);

    std::get<InstanceLock>(*first).record_owner();
    const auto third = InstanceLock::acquire(data);
    ASSERT_NE(held_elsewhere(third), nullptr);
    EXPECT_EQ(held_elsewhere(third)->owner, ::getpid());

    // Another data folder is another program's.
    const auto other = InstanceLock::acquire(dir / "Other");
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(std::holds_alternative<InstanceLock>(*other));
  }
  const auto after = InstanceLock::acquire(data);
  ASSERT_TRUE(after.has_value()) << after.error();
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(*after));
  // The earlier holder's id is not this holder's.
  const auto asked = InstanceLock::acquire(data);
  ASSERT_NE(held_elsewhere(asked), nullptr);
  EXPECT_EQ(held_elsewhere(asked)->owner, std::nullopt);
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockIsReported) {
  kivo::testing::TempDir dir;
  fs::create_directories(dir / "Kivo" / "kivo.lock");  // a folder where the lock file goes
  const auto got = InstanceLock::acquire(dir / "Kivo");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (dir / "Kivo" / "kivo.lock").string() + ": Is a directory");
}

std::string g_title;
bool remember_title(const std::string& title, const std::string&) {
  g_title = title;
  return true;
}
bool no_display(const std::string&, const std::string&) { return false; }

TEST(DeferToRunningInstance, AsksTheFirstToComeForwardOrSaysItIsRunning) {
  // Nobody to ask: the message says so.
  g_title.clear();
  EXPECT_FALSE(defer_to_running_instance(HeldElsewhere{}, remember_title));
  EXPECT_EQ(g_title, "Kivo is already running");
  EXPECT_FALSE(defer_to_running_instance(HeldElsewhere{}, no_display));

  // A running program that answers the signal.
  auto first = process::start(process::Command{"first",
                                               "/bin/sh",
                                               {"-c", "trap 'exit 7' USR2; echo ready; tail -f /dev/null & wait"},
                                               {},
                                               process::Output::Capture});
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->output.next_line(), "ready");  // its answer is in place
  g_title.clear();
  const auto pid = first->child.pid();
  EXPECT_TRUE(defer_to_running_instance(HeldElsewhere{pid}, remember_title));
  EXPECT_EQ(g_title, "");
  const auto ended = first->child.wait();
  process::kill_process_group(pid);  // its "tail", still in its group
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 7);
}

}  // namespace
}  // namespace kivo::app
