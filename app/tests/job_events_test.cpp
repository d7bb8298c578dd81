/*
 * Checks what import and reprocess jobs tell the outside: the JSON payloads, the event names and
 * the log lines. The payload builders are tested alone, by their exact text. The emit functions
 * then run against a log capture and an event recorder, which shows that one call gives both a log
 * line and an event, and that a shell that throws does not stop the caller. The last test drives
 * the reprocess callback, which turns a stage, a fraction and an optional detail into such a
 * progress event.
 */
#include "kivo/app/job_events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "event_recorder.hpp"
#include "kivo/log/capture.hpp"

namespace kivo::app {
namespace {

// A float widened directly to double would be written with its rounding error, 0.02f as
// 0.019999999552965164. percent_json must give a number whose text is the shortest that still
// names the same float. JSON has no NaN or infinity, so those become null.
TEST(JobEventPayloads, PercentIsTheShortestSingleTextAndNotFiniteIsNull) {
  struct Case {
    float percent;
    const char* text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The sum 0.1f + 0.6f lands one float step above 0.7f, so its shortest text is 0.70000005 and
  // not 0.7. Whole values keep their ".0".
  for (const Case c : {Case{0.02f, "0.02"}, Case{0.1f + 0.6f * 1.0f, "0.70000005"}, Case{1.0f, "1.0"},
                       Case{0.0f, "0.0"}, Case{0.90000004f, "0.90000004"}, Case{nan, "null"}, Case{-nan, "null"},
                       Case{inf, "null"}, Case{-inf, "null"}}) {
    EXPECT_EQ(percent_json(c.percent).dump(), c.text) << c.text;
  }
}

// The payloads are compared as text because the order of members counts here; comparing plain JSON
// objects would ignore it.
TEST(JobEventPayloads, EachEventHasItsMembersInOrder) {
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    nlohmann::ordered_json payload;
    const char* json;
  };
  // The id 9007199254740993 is 2^53 + 1, which a double can't hold: an id passed through one would
  // come out ending in 992. An absent percent or engine is written as null and its member stays,
  // so the set of members is the same for each kind of event.
  const Case cases[] = {
      {import_progress_payload(3, "hashing", 0.02f, "Hashing file"),
       R"({"job_id":3,"stage":"hashing","percent":0.02,"message":"Hashing file"})"},
      {import_progress_payload(3, "downloading", nan, "Downloading audio..."),
       R"({"job_id":3,"stage":"downloading","percent":null,"message":"Downloading audio..."})"},
      {import_done_payload(3, 12), R"({"job_id":3,"song_id":12})"},
      {import_error_payload(3, "hash failed: No such file or directory"),
       R"({"job_id":3,"message":"hash failed: No such file or directory"})"},
      {import_cancelled_payload(9007199254740993), R"({"job_id":9007199254740993})"},
      {reprocess_progress_payload(4, 7, ReprocessScope::Stems, "separating", "spleeter", 0.1f + 0.6f,
                                  "Separating stems \u00b7 spleeter"),
       R"({"job_id":4,"song_id":7,"stage":"separating","engine":"spleeter","percent":0.70000005,)"
       R"("message":"Separating stems · spleeter","scope":"stems"})"},
      {reprocess_progress_payload(4, 7, ReprocessScope::Analysis, "done", std::nullopt, 1.0f, "Reprocess complete"),
       R"({"job_id":4,"song_id":7,"stage":"done","engine":null,"percent":1.0,"message":"Reprocess complete",)"
       R"("scope":"analysis"})"},
      {reprocess_done_payload(4, 7), R"({"job_id":4,"song_id":7})"},
      {reprocess_error_payload(4, 7, "analysis: boom"), R"({"job_id":4,"song_id":7,"message":"analysis: boom"})"},
      {reprocess_cancelled_payload(4, 7), R"({"job_id":4,"song_id":7})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.payload.dump(), c.json);
}

TEST(JobEvents, EachIsLoggedWithItsFieldsThenSentUnderItsName) {
  log::ScopedCapture capture;
  testing::EventRecorder recorder;
  auto& app = recorder.app();
  emit_import_progress(app, 1, "decoding", 0.08f, "Decoding audio");
  emit_import_done(app, 1, 5);
  emit_import_error(app, 2, "open library db: unable to open database file");
  emit_import_cancelled(app, 3);
  emit_reprocess_progress(app, 4, 6, ReprocessScope::Analysis, "loading_stems", std::nullopt, 0.05f,
                          "Loading cached stems");
  emit_reprocess_done(app, 4, 6);
  emit_reprocess_error_event(app, 5, 6, "load stems: vocals.flac missing at /x");
  emit_reprocess_cancelled(app, 7, 6);

  // Fields are a list of pairs and not a map, so their order is checked too.
  struct Line {
    log::Level level;
    const char* target;
    const char* message;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // One line for each emit call above, in call order. Progress is logged under its own message
  // text, the errors at Error level with the error as the message. The reprocess progress has no
  // engine, so its line has no engine field, although its payload holds a null one.
  const std::vector<Line> expected = {
      {log::Level::Info,
       "kivo_app::import",
       "Decoding audio",
       {{"job_id", "1"}, {"stage", "decoding"}, {"percent", "0.08"}}},
      {log::Level::Info, "kivo_app::import", "import done", {{"job_id", "1"}, {"song_id", "5"}}},
      {log::Level::Error, "kivo_app::import", "open library db: unable to open database file", {{"job_id", "2"}}},
      {log::Level::Info, "kivo_app::import", "import cancelled", {{"job_id", "3"}}},
      {log::Level::Info,
       "kivo_app::reprocess",
       "Loading cached stems",
       {{"job_id", "4"}, {"song_id", "6"}, {"stage", "loading_stems"}, {"percent", "0.05"}, {"scope", "analysis"}}},
      {log::Level::Info, "kivo_app::reprocess", "reprocess done", {{"job_id", "4"}, {"song_id", "6"}}},
      {log::Level::Error,
       "kivo_app::reprocess",
       "load stems: vocals.flac missing at /x",
       {{"job_id", "5"}, {"song_id", "6"}}},
      {log::Level::Info, "kivo_app::reprocess", "reprocess cancelled", {{"job_id", "7"}, {"song_id", "6"}}},
  };
  const auto records = capture.records();
  // Stops the test here if the counts differ, as the loop indexes records by the length of the
  // expected list.
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(records[i].level, expected[i].level);
    EXPECT_EQ(records[i].target, expected[i].target);
    EXPECT_EQ(records[i].message, expected[i].message);
    // Name and value are copied into pairs so that whole lists can be compared; a field too many
    // fails as well as a missing one.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : records[i].fields) fields.emplace_back(f.name, f.value);
    EXPECT_EQ(fields, expected[i].fields);
  }
  EXPECT_EQ(recorder.outline(),
            (std::vector<std::string>{"import://progress decoding", "import://done", "import://error",
                                      "import://cancelled", "reprocess://progress loading_stems", "reprocess://done",
                                      "reprocess://error", "reprocess://cancelled"}));
}

TEST(JobEvents, AnEventTheShellRefusesIsDroppedAfterItsLogLine) {
  log::ScopedCapture capture;
  shell::AppHandle app([](const std::string&, const nlohmann::json&) { throw std::runtime_error("no window"); },
                       "/opt/kivo");
  emit_import_done(app, 1, 2);  // does not throw
  EXPECT_TRUE(capture.find("import done"));
}

TEST(ReprocessProgressCallback, LabelsTheStageJoinsTheEngineAndPassesTheFractionOn) {
  struct Case {
    const char* stage;
    std::optional<std::string_view> detail;
    float fraction;
    const char* message;
    // JSON and not a float, so that a case can expect null for a fraction that is NaN.
    nlohmann::json percent;
  };
  // A known stage gets a label, and a detail is joined to it with a middle dot: "beats" with
  // "beat_this+crema" gives "Detecting beats · beat_this+crema". A stage without a label, such as
  // "chroma_similarity", is shown by its own name.
  const Case cases[] = {
      {"decoding", std::nullopt, 0.02f, "Decoding audio", 0.02},
      {"separating", "demucs", 0.05f, "Separating stems \u00b7 demucs", 0.05},
      {"loading_stems", std::nullopt, 0.05f, "Loading cached stems", 0.05},
      {"beats", "beat_this+crema", 0.5f, "Detecting beats \u00b7 beat_this+crema", 0.5},
      {"chords", "beat_this+btc", 0.7f, "Detecting chords \u00b7 beat_this+btc", 0.7},
      {"key", "refinement", 0.86f, "Detecting key \u00b7 refinement", 0.86},
      {"similar", std::nullopt, 0.9f, "Finding similar ranges", 0.9},
      {"chroma_similarity", "librosa_cqt", 0.90000004f, "chroma_similarity \u00b7 librosa_cqt", 0.90000004},
      {"done", std::nullopt, 1.0f, "Complete", 1.0},
      {"Beats", std::nullopt, 0.5f, "Beats", 0.5},  // exact, case-sensitive
      {"key", std::nullopt, std::nanf(""), "Detecting key", nullptr},
  };
  log::ScopedCapture capture;
  testing::EventRecorder recorder;
  // Job 8, song 3 and the scope are fixed here, so each report brings only what changes.
  auto sink = reprocess_progress_callback(recorder.app(), 8, 3, ReprocessScope::Stems);
  // report takes the fraction before the detail, the reverse of the order in Case.
  for (const auto& c : cases) sink.report(c.stage, c.fraction, c.detail);

  const auto events = recorder.events();
  // Each report gives exactly one event and one log line, so index i stands for the same case in
  // all three lists.
  ASSERT_EQ(events.size(), std::size(cases));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.message);
    EXPECT_EQ(events[i].name, "reprocess://progress");
    // Compared as plain JSON, so the order of members doesn't matter here. The engine is present
    // even without a detail, as null.
    EXPECT_EQ(events[i].payload,
              (nlohmann::json{{"job_id", 8},
                              {"song_id", 3},
                              {"stage", c.stage},
                              {"engine", c.detail ? nlohmann::json(*c.detail) : nlohmann::json(nullptr)},
                              {"percent", c.percent},
                              {"message", c.message},
                              {"scope", "stems"}}));
    // The log line and the event carry the same finished message, label and detail included.
    EXPECT_EQ(records[i].message, c.message);
    // The log line has an engine field only when the report had a detail.
    EXPECT_EQ(records[i].field_value("engine"), c.detail ? std::optional<std::string>(*c.detail) : std::nullopt);
  }
}

}  // namespace
}  // namespace kivo::app
