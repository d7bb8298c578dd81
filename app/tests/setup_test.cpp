#include "kivo/app/setup.hpp"

#include <gtest/gtest.h>

namespace kivo::app {
namespace {

TEST(SetupHook, RegistersTheApplicationStateAndALogWriterOnlyWhenTheFileOpened) {
  shell::AppHandle app([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
  auto state = std::make_shared<AppState>(AppState{.data_dir = {"/home/someone/Kivo"}});
  setup_hook(app, std::make_shared<LogWriterState>(), state);
  EXPECT_EQ(app.state<AppState>(), state);
  EXPECT_EQ(app.state<LogWriterState>(), nullptr);
}

}  // namespace
}  // namespace kivo::app
