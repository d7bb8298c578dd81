// The real program importing a generated song, for the test under Xvfb: the page's script asks
// for import_file through the shell's bridge, follows the job's events to "import://done",
// reads the song's analysis, loads both stems through the asset path, and has the page's player
// load them (decoded piece by piece, as it plays them). The report is
// printed with the time from the command to "import://done" and each import stage's share of
// it, and the exit code says whether all held.
//   kivo_import_check <bars>   (HOME names a fresh folder; a bar of the song is 2 s)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kivo/app/run_extras.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/core/flac_writer.hpp"
#include "kivo/shell/shell.hpp"
#include "kivo/testing/generated_song.hpp"

#include "page_ready.hpp"

namespace {

constexpr const char* kScript = R"JS((async () => {
  const path = __PATH__;
  const shell = window.__kivoShell;
  await window.__pageReady();
  const report = { events: [] };
  const started = performance.now();
  let jobId = null;
  const ended = new Promise((resolve) => {
    for (const name of ['import://progress', 'import://done', 'import://error', 'import://cancelled']) {
      shell.listen(name, ({ payload }) => {
        report.events.push({ name, ms: performance.now() - started, payload });
        if (name !== 'import://progress') resolve(payload);
      });
    }
  });
  report.job = await shell.invoke('import_file', { path }).catch((error) => String(error));
  const last = await ended;
  report.ms = performance.now() - started;
  if (last.song_id !== undefined) {
    const songId = last.song_id;
    report.analysis = await shell.invoke('get_song_analysis', { songId }).catch((error) => String(error));
    const stems = await shell.invoke('get_stem_urls', { songId }).catch((error) => String(error));
    report.stems = {};
    for (const stem of ['vocals', 'instrumental']) {
      if (typeof stems !== 'object') break;
      const response = await fetch('kivo://localhost/asset/' + encodeURIComponent(stems[stem]));
      const bytes = await response.arrayBuffer();
      // A stem loads when the page's audio decodes it.
      const audio = new OfflineAudioContext(2, 1, 44100);
      const decoded = await audio.decodeAudioData(bytes).then((buffer) => buffer.duration, (error) => String(error));
      report.stems[stem] = { status: response.status, size: bytes.byteLength, seconds: decoded };
    }
    // The song selected, its stems load into the page's player: the dock shows the song's
    // length, or why the stems could not load.
    document.querySelector('aside.sidebar .row').click();
    const shown = () => {
      const error = document.querySelector('[data-testid="transport-error"]')?.textContent;
      const duration = document.querySelector('[data-testid="duration"]')?.textContent?.trim();
      if (error) return { error };
      return duration && !['…', '0:00'].includes(duration) ? { duration } : null;
    };
    report.player = await new Promise((resolve) => {
      if (shown()) return resolve(shown());
      new MutationObserver((_, observer) => {
        if (shown()) { observer.disconnect(); resolve(shown()); }
      }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
  }
  await shell.invoke('import_check:report', report);
})();)JS";

// Each check is joined onto ok, and absent keys fall back to defaults that fail, so a report cut
// short by a failed import gives false.
bool holds(const nlohmann::json& report, double song_seconds) {
  std::vector<std::string> outline;
  for (const auto& event : report.value("events", nlohmann::json::array())) {
    std::string line = event.value("name", "");
    // An event without a stage keeps its bare name, as the last expected entry has it.
    if (event["payload"].contains("stage")) line.append(" ").append(event["payload"].value("stage", ""));
    outline.push_back(std::move(line));
  }
  // The whole list is compared, so a missing, repeated or reordered stage fails the check, as does
  // an error or cancelled event.
  const std::vector<std::string> expected = {"import://progress hashing",   "import://progress decoding",
                                             "import://progress preparing", "import://progress separating",
                                             "import://progress done",      "import://done"};
  // A rejected import_file leaves its error text as the job, which is not equal to 1.
  bool ok = outline == expected && report.value("job", nlohmann::json()) == 1;
  const auto analysis = report.value("analysis", nlohmann::json());
  // A rejected command leaves a string here, and value() throws on anything but an object, so the
  // type is tested first.
  ok = ok && analysis.is_object() && analysis.value("key", nlohmann::json()).is_string() &&
       !analysis.value("chords", nlohmann::json::array()).empty();
  const auto whole = static_cast<int>(std::floor(song_seconds));  // the transport drops fractions
  // The dock's text is matched exactly: 125.9 s becomes 125, then "2:05", with the zero added for
  // seconds below ten.
  const std::string length = std::to_string(whole / 60) + (whole % 60 < 10 ? ":0" : ":") + std::to_string(whole % 60);
  ok = ok && report.value("player", nlohmann::json::object()).value("duration", "") == length;
  for (const char* stem : {"vocals", "instrumental"}) {
    const auto loaded = report.value("stems", nlohmann::json::object()).value(stem, nlohmann::json::object());
    const auto seconds = loaded.value("seconds", nlohmann::json());
    // A failed decode reports its error as a string, so is_number() must come before
    // get<double>().
    ok = ok && loaded.value("status", 0) == 200 && seconds.is_number() &&
         std::abs(seconds.get<double>() - song_seconds) < 1.0;
  }
  return ok;
}

// Each stage's time, from its progress event to the next event, as a share of the whole.
void print_stage_shares(const nlohmann::json& report) {
  // at() throws without this key; the caller tests for it first.
  const auto& events = report.at("events");
  const double total = report.value("ms", 0.0);
  std::printf("import: %.0f ms from the command to import://done\n", total);
  // Writing i + 1 < size keeps an empty list from wrapping below zero, and leaves out the last
  // event, which has no successor to end it.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto& payload = events[i]["payload"];
    if (!payload.contains("stage")) continue;
    // Both times count from the script's start: a stage beginning at 120 ms and followed at 420 ms
    // took 300 ms, or 30 % of a 1000 ms import.
    const double ms = events[i + 1].value("ms", 0.0) - events[i].value("ms", 0.0);
    std::printf("  %-11s %8.0f ms  %5.1f %%\n", payload.value("stage", "").c_str(), ms,
                total > 0 ? 100.0 * ms / total : 0.0);
  }
  // This stretch belongs to no stage, so the shares above need not add up to 100 %.
  std::printf("  (before hashing: %.0f ms)\n", events.empty() ? 0.0 : events[0].value("ms", 0.0));
}

// Makes this file hold the program's copy of the shared-pointer release (see CMakeLists.txt).
[[maybe_unused]] void release_shared(std::shared_ptr<int>& pointer) { pointer.reset(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivo_import_check <bars>\n");
    return 2;
  }
  const auto bars = static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10));
  // The song is written beside the data folder, not inside it.
  const auto home = kivo::core::default_data_dir().root.parent_path();
  const auto file = home / ("generated-" + std::to_string(bars) + "-bars.flac");
  const auto song = kivo::testing::generated_song(bars);
  if (auto written = kivo::core::write_flac_stereo16(file, song.left, song.right, 44100); !written) {
    std::fprintf(stderr, "cannot write the song: %s\n", written.error().c_str());
    return 1;
  }
  // One channel's samples over the rate given to the writer: 882000 samples make 20 s. Both rates
  // must stay the same.
  const double song_seconds = static_cast<double>(song.left.size()) / 44100.0;
  std::printf("generated song: %zu bars, %.1f s\n", bars, song_seconds);

  std::string script = kScript;
  // The 8 is the length of the placeholder. dump() adds the quotes and escapes, so the path lands
  // in the script as a valid string literal.
  script.replace(script.find("__PATH__"), 8, nlohmann::json(file.string()).dump());
  kivo::app::RunExtras extras;
  // This goes first because the check's own script calls window.__pageReady().
  extras.user_scripts.emplace_back(kPageReadyScript);
  extras.user_scripts.push_back(std::move(script));
  extras.commands = [song_seconds](kivo::shell::Invoke& invoke, kivo::shell::AppHandle&) {
    if (invoke.command != "import_check:report") return false;
    const bool ok = holds(invoke.args, song_seconds);
    // Only the printed text is cut to 4000 bytes; the verdict and the stage times use the whole
    // report.
    std::printf("import check report: %s\n", invoke.args.dump().substr(0, 4000).c_str());
    if (invoke.args.contains("events")) print_stage_shares(invoke.args);
    std::printf("import check %s\n", ok ? "passed" : "FAILED");
    std::fflush(stdout);
    // The page's invoke is answered before the exit is requested.
    invoke.responder.resolve(nullptr);
    kivo::shell::request_exit(ok ? 0 : 1);
    return true;
  };
  kivo::app::run(std::move(extras));
}
