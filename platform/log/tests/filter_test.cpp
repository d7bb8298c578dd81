/*
 * Checks how filter texts are parsed, which directive decides for a target, and how a filter is
 * chosen from two optional texts and the defaults. The tests go through Filter's public functions
 * with tables of inputs and expected answers, and share no state.
 */
#include <gtest/gtest.h>

#include "kivo/log/filter.hpp"

namespace kivo::log {
namespace {

// Spaces around a directive, a trailing comma and upper-case levels are accepted, but a text
// without any directive is not. One bad directive rejects the whole text: "info,kivo_app" fails on
// its second part, since a bare word has to be a level.
TEST(FilterParse, AcceptsAndRejectsDirectiveTexts) {
  const struct {
    const char* text;
    bool parses;
  } cases[] = {
      {"debug", true},
      {"INFO", true},
      {"kivo_core::pipeline=trace", true},
      {"warn, kivo_app=debug ,ort=off", true},
      {"info,", true},
      {"", false},
      {" , ", false},
      {"loud", false},
      {"kivo_app=loud", false},
      {"=debug", false},
      {"kivo app=debug", false},
      {"info,kivo_app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Filter::parse(c.text).has_value(), c.parses) << '"' << c.text << '"';
}

TEST(FilterEnabled, LongestTargetPrefixDecides) {
  // kivo_core::cache matches both kivo_core=info and its own longer directive, and the longer one
  // wins, so even an error is refused. kivo_app matches no target and falls back to the bare warn.
  const auto filter = *Filter::parse("warn,kivo_core=info,kivo_core::pipeline=trace,kivo_core::cache=off");
  const struct {
    Level level;
    const char* target;
    bool passes;
  } cases[] = {
      {Level::Info, "kivo_app", false},
      {Level::Warn, "kivo_app", true},
      {Level::Info, "kivo_core::import", true},
      {Level::Debug, "kivo_core::import", false},
      {Level::Trace, "kivo_core::pipeline", true},
      {Level::Error, "kivo_core::cache", false},
  };
  for (const auto& c : cases) EXPECT_EQ(filter.enabled(c.level, c.target), c.passes) << c.target;
}

TEST(FilterEnabled, TargetDirectivesAloneLeaveOtherTargetsOff) {
  // With no bare level there is nothing to fall back to, so other targets are refused even errors.
  const auto filter = *Filter::parse("kivo_app=debug");
  EXPECT_TRUE(filter.enabled(Level::Debug, "kivo_app::import"));
  EXPECT_FALSE(filter.enabled(Level::Error, "kivo_core"));
}

// A text that does not parse is passed over as if unset, so "nonsense" then "debug" lets debug
// through. The texts are not merged: "debug" then "error" still passes debug. When neither parses,
// the defaults pass info for kivo_app but not debug.
TEST(FilterChoice, FirstVariableThatParsesWinsThenDefaults) {
  const struct {
    const char* primary;
    const char* standard;
    Level level;
    std::string_view target;
    bool passes;
  } cases[] = {
      {"debug", nullptr, Level::Debug, "kivo_core::pipeline", true},
      {"debug", "error", Level::Debug, "ort", true},
      {"nonsense", "debug", Level::Debug, "kivo_app", true},
      {nullptr, "error", Level::Warn, "kivo_app", false},
      {"nonsense", "also=bad=", Level::Info, "kivo_app", true},
      {"nonsense", "also=bad=", Level::Debug, "kivo_app", false},
      // The defaults: the inference layer and forwarded runtime lines only from warn on.
      {nullptr, nullptr, Level::Info, kInferenceTarget, false},
      {nullptr, nullptr, Level::Warn, kInferenceTarget, true},
      {nullptr, nullptr, Level::Info, kOnnxRuntimeTarget, false},
      {nullptr, nullptr, Level::Error, kOnnxRuntimeTarget, true},
      {nullptr, nullptr, Level::Info, "kivo_analysis::beat_detection", true},
      {nullptr, nullptr, Level::Debug, "kivo_analysis::beat_detection", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filter::choose(c.primary, c.standard).enabled(c.level, c.target), c.passes)
        << (c.primary ? c.primary : "(unset)") << " / " << (c.standard ? c.standard : "(unset)") << " / " << c.target;
  }
}

TEST(FilterMaxLevel, IsTheMostVerboseDirective) {
  EXPECT_EQ(Filter::defaults().max_level(), Level::Info);
  EXPECT_EQ(Filter::parse("warn,ort=trace")->max_level(), Level::Trace);
  // "off" lets no level through, so there is no most verbose one.
  EXPECT_EQ(Filter::parse("off")->max_level(), std::nullopt);
}

}  // namespace
}  // namespace kivo::log
