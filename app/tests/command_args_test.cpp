/*
 * Checks how CommandArgs turns a command's JSON arguments into typed values, and the wording of
 * its refusals. The tests parse a small JSON text, wrap it with a command name and then call the
 * typed readers, whose result holds either a value or an error string. The last test goes through
 * read, which runs several argument descriptions at once and gives a tuple or one error.
 */
#include "kivo/app/command_args.hpp"

#include <gtest/gtest.h>

namespace kivo::app {
namespace {

constexpr std::string_view kPrefix = "invalid args `songId` for command `save_pitch`: ";

// An argument as JSON text and what the three integer readers must make of it; nullopt means that
// the reader has to refuse.
struct IntegerCase {
  const char* json;
  std::optional<std::int64_t> as_i64;
  std::optional<std::uint64_t> as_u64;
  std::optional<std::int32_t> as_i32;
};

// The JSON kind is decided before the range: 2.0 is refused although it is whole, because it
// parses as a floating-point number. 2147483648 is one past the i32 maximum, so only i32 refuses
// it, while 9223372036854775808 is one past the i64 maximum and is left to u64 alone.
TEST(CommandArgs, IntegersAreReadByKindAndRange) {
  const IntegerCase cases[] = {
      {"0", 0, 0u, 0},
      {"-1", -1, std::nullopt, -1},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {"2.0", std::nullopt, std::nullopt, std::nullopt},
      {"2147483647", 2147483647, 2147483647u, 2147483647},
      {"2147483648", 2147483648, 2147483648u, std::nullopt},
      {"-2147483649", -2147483649, std::nullopt, std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808u, std::nullopt},
      {"\"7\"", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is spliced in unquoted, so the parser picks the kind: 7 in its own quotes stays a
    // string and null stays null.
    const auto args = nlohmann::json::parse(std::string(R"({"songId":)") + c.json + "}");
    const CommandArgs read("save_pitch", args);
    const auto i64 = read.i64("songId");
    const auto u64 = read.u64("songId");
    const auto i32 = read.i32("songId");
    EXPECT_EQ(i64 ? std::optional(*i64) : std::nullopt, c.as_i64) << c.json;
    EXPECT_EQ(u64 ? std::optional(*u64) : std::nullopt, c.as_u64) << c.json;
    EXPECT_EQ(i32 ? std::optional(*i32) : std::nullopt, c.as_i32) << c.json;
    // A null pointer stands for a reader that succeeded. For -1 only the u64 error is checked, for
    // 1.5 both are.
    for (const auto* failure : {i64 ? nullptr : &i64.error(), u64 ? nullptr : &u64.error()}) {
      if (failure != nullptr) {
        EXPECT_TRUE(failure->starts_with(kPrefix)) << *failure;
      }
    }
  }
}

TEST(CommandArgs, MissingMembersAndWrongKindsNameTheKeyAndTheCommand) {
  const auto args = nlohmann::json::parse(R"({"path":"/a.wav","threshold":1,"level":3})");
  const CommandArgs read("import_file", args);
  EXPECT_EQ(read.text("url").error(), "invalid args `url` for command `import_file`: missing field `url`");
  EXPECT_EQ(read.text("level").error(),
            "invalid args `level` for command `import_file`: invalid type: an integer, expected a string");
  EXPECT_EQ(*read.text("path"), "/a.wav");
  // The JSON integer 1 is accepted as an f64, whereas the integer readers refuse 2.0.
  EXPECT_EQ(*read.f64("threshold"), 1.0);
  EXPECT_FALSE(read.f64("path"));
  EXPECT_FALSE(CommandArgs("list_songs", nlohmann::json::array()).i64("songId"));
}

// Two layers are tested: the outer result tells whether the read succeeded, the inner optional
// whether there is a text. Null and absent both succeed with an empty inner value, but the number
// 4 fails the outer one.
TEST(CommandArgs, AnOptionalTextIsNoneWhenAbsentOrNull) {
  const auto args = nlohmann::json::parse(R"({"backend":null,"chordBackend":"btc","targetPath":4})");
  const CommandArgs read("reprocess_song", args);
  EXPECT_EQ(*read.optional_text("backend"), std::nullopt);
  EXPECT_EQ(*read.optional_text("absent"), std::nullopt);
  EXPECT_EQ(*read.optional_text("chordBackend"), std::optional<std::string>("btc"));
  EXPECT_FALSE(read.optional_text("targetPath"));
}

TEST(CommandArgs, ReadTakesTheMembersInOrderAndAnswersTheFirstFailure) {
  const auto args = nlohmann::json::parse(R"({"songId":7,"scope":"stems","backend":null})");
  const CommandArgs read("reprocess_song", args);
  const auto all = read.read(arg::i64("songId"), arg::text("scope"), arg::optional_text("backend"));
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, std::make_tuple(std::int64_t{7}, std::string("stems"), std::optional<std::string>()));

  struct Case {
    const char* json;
    const char* error;
  };
  // In the first row both members are wrong, yet only songId is reported, because it is listed
  // first. An empty object counts as a missing field, an array as arguments of the wrong shape.
  const Case cases[] = {
      {R"({"songId":"7","scope":5})",
       "invalid args `songId` for command `reprocess_song`: invalid type: a string, "
       "expected i64"},
      {R"({"songId":7,"scope":5})",
       "invalid args `scope` for command `reprocess_song`: invalid type: an integer, "
       "expected a string"},
      {R"({})", "invalid args `songId` for command `reprocess_song`: missing field `songId`"},
      {R"([])", "invalid args `songId` for command `reprocess_song`: the arguments are not an object"},
  };
  for (const auto& c : cases) {
    const auto wrong = nlohmann::json::parse(c.json);
    const auto failed = CommandArgs("reprocess_song", wrong).read(arg::i64("songId"), arg::text("scope"));
    ASSERT_FALSE(failed) << c.json;
    EXPECT_EQ(failed.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace kivo::app
