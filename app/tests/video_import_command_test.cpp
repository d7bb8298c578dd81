// The import_youtube command's checks, before any job starts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kivo/app/commands.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::app {
namespace {

// The folder is declared before the state because the state's data directory is built from its
// path.
struct CommandFixture {
  kivo::testing::TempDir folder;
  AppState state{
      .data_dir = core::DataDir(folder / "Kivo"),
      .models_dir_variable = std::make_shared<ModelsDirVariable>(kivo::testing::standin_models_dir().string())};
  std::shared_ptr<shell::AppHandle> app =
      std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
  CommandTable table = program_commands();

  // Calls the command's body in the test's own thread, although its mode is Task, so the reply is
  // available at once.
  CommandReply import_youtube(const nlohmann::json& args) {
    const auto* command = table.find("import_youtube");
    EXPECT_NE(command, nullptr);
    EXPECT_EQ(command->mode, CommandMode::Task);
    return command->body(CommandCall{"import_youtube", args, state, *app});
  }
};

// The last link mixes a tab, a no-break space and a newline, so trimming has to know more than
// ASCII blanks.
TEST(ImportYoutubeCommand, ABlankLinkIsRefusedWithoutTakingAJobId) {
  CommandFixture f;
  for (const auto* url : {"", "   ", "\t\u00a0\n"}) {
    EXPECT_EQ(f.import_youtube({{"url", url}}).error(), "empty url") << url;
  }
  // The counter starts at 1, so getting 1 here means that none of the three refusals used up an
  // id.
  EXPECT_EQ(next_job_id(*f.state.jobs), 1);
}

TEST(ImportYoutubeCommand, LogsTheLinkAndWhetherItWasCleaned) {
  struct Case {
    std::string url;
    std::optional<std::string> cleaned;  // the sanitised line's, when there is one
  };
  // Only the first two links change beyond trimming. The others have an empty "v", a capital "V"
  // (names are case-sensitive) or a fragment without a query, and pass as they are.
  const Case kCases[] = {
      {"https://www.youtube.com/watch?list=X&v=abc&t=10#frag", "https://www.youtube.com/watch?v=abc"},
      {"https://youtu.be/abc?si=x", "https://youtu.be/abc"},
      {"  https://youtu.be/abc  ", std::nullopt},  // only trimmed
      {"https://www.youtube.com/watch?v=&t=1", std::nullopt},
      {"https://www.youtube.com/watch?V=abc", std::nullopt},
      {"https://youtu.be/abc#t=3", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    CommandFixture f;
    // Must exist before the command runs, or its log lines would not be captured.
    log::ScopedCapture capture;
    // A back end that is refused stops the command right after the link's checks.
    const auto reply = f.import_youtube({{"url", c.url}, {"backend", "Demucs"}});
    // The expected text is asked from the resolver itself, so rewording the message does not break
    // this test.
    EXPECT_EQ(reply.error(), resolve_separation_backend("Demucs", {}).error());
    const auto received = capture.find("import_youtube");
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->target, "kivo_app::import");
    // The first line logs the link as received, with its surrounding blanks, not the trimmed form.
    EXPECT_EQ(received->field_value("url"), c.url);
    const auto sanitised = capture.find("import_youtube: sanitised url");
    // The second line must be present exactly when the case names a cleaned link; asserted so that
    // the fields are read only when there is one.
    ASSERT_EQ(sanitised.has_value(), c.cleaned.has_value());
    if (sanitised) {
      EXPECT_EQ(sanitised->field_value("original"), c.url);
      EXPECT_EQ(sanitised->field_value("cleaned"), c.cleaned);
    }
    // The back end is checked before an id is taken, so this refusal leaves the counter alone as
    // well.
    EXPECT_EQ(next_job_id(*f.state.jobs), 1);
  }
}

}  // namespace
}  // namespace kivo::app
