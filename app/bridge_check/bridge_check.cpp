// The real program with two extra commands and one page script, for the test under Xvfb:
// the page proves its bridge, then the script fetches files through the asset path, asks
// for refused and unknown commands, lists the library (one song, put there before start),
// forwards a log line, has an event sent from a worker thread, renders tones through the
// time-stretch worklet offline (in a frame holding the offline-render page of the page's
// tests, served from the cache folder), and reports. The report is printed, a picture of
// the window is saved, and the exit code says whether all held.
// Then the window is asked to shrink to 300 x 200 and must stay at least 900 x 600.
//   kivo_bridge_check <picture.png> [<value local storage must hold from the last run>]
//   (HOME names a folder prepared by run.sh)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "kivo/app/run_extras.hpp"
#include "kivo/app/version.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/shell/shell.hpp"
#include "main_window.hpp"
#include "page_ready.hpp"

namespace {

constexpr const char* kScript = R"JS((async () => {
  const paths = __PATHS__;
  const shell = window.__kivoShell;
  const bridge = await window.__pageReady();
  const fetchStatus = (address) => fetch(address).then(
    async (response) => ({ status: response.status, size: (await response.arrayBuffer()).byteLength }),
    (error) => ({ error: String(error) }));
  const asset = (path) => fetchStatus('kivo://localhost/asset/' + encodeURIComponent(path));
  const report = { bridge };
  report.inside = await asset(paths.inside);
  report.outside = await asset(paths.outside);
  report.missing = await asset(paths.missing);
  report.link = await asset(paths.link);
  report.traversal = await fetchStatus('kivo://localhost/asset/' + paths.traversal);
  const refusal = (cmd, args) => shell.invoke(cmd, args).then(() => 'answered', (e) => e);
  report.refused = [
    await refusal('window:set_size', { width: 10, height: 10 }),
    await refusal('window:create', { label: 'second' }),
    await refusal('webview:create', {}),
    await refusal('Window:minimize', {}),
    await refusal('opener:open_url', { url: 'file:///etc/passwd' }),
  ];
  report.songs = await shell.invoke('list_songs', {}).then((v) => v, (e) => 'rejected: ' + String(e));
  report.unknown = [
    await refusal('list_songz', {}),
    await refusal('List_songs', {}),
    await refusal('get_song_analysis', { songId: 'one' }),
  ];
  await shell.invoke('log_from_frontend', { level: 'WARNING', target: 'bridge_check', message: 'two\nlines' });
  report.pong = await new Promise((resolve) => {
    const seen = [];
    const stop = shell.listen('bridge-check://pong', (message) => {
      seen.push(message.payload.n);
      if (seen.length === 5) { stop(); resolve(seen); }
    });
    shell.invoke('bridge_check:ping', { count: 5 });
  });
  const asked = shell.invoke('dialog:ask', { message: 'Restore the detected chords?' });
  await shell.invoke('bridge_check:answer_dialogs', { response: 'yes' });
  report.ask = await asked;
  report.reveal = await shell.invoke('opener:reveal_item_in_dir', { path: paths.inside }).then(() => 'shown', (e) => e);
  report.availability = await shell.invoke('get_backend_availability', {}).then((v) => v, (e) => String(e));
  report.status = document.querySelector('[data-testid=status]')?.textContent ?? '';
  report.stored = localStorage.getItem('kivo.viewMode');
  localStorage.setItem('kivo.viewMode', 'grid');
  const audio = new AudioContext();
  await audio.resume();
  report.audio = audio.state;
  await audio.close();
  report.worklet = await (async () => {
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    const loaded = new Promise((resolve) => (frame.onload = resolve));
    frame.src = 'kivo://localhost/asset' + paths.render;
    document.body.appendChild(frame);
    await loaded;
    const render = frame.contentWindow.renderThroughWorklet;
    if (!render) return 'the offline-render page did not start';
    const results = [];
    for (const [speed, semitones] of [[0.5, 0], [1, 12]]) {
      const options = { seconds: 3, frequency: 440, speed, semitones, channels: 2 };
      results.push(await render(options).catch((error) => String(error)));
    }
    frame.remove();
    return results;
  })();
  await shell.invoke('bridge_check:report', report);
})();)JS";

// A tone rendered through the worklet: at the expected frequency (within 1 %), alike on both
// channels, after the silent blocks the stretch needs to fill.
bool rendered(const nlohmann::json& result, double frequency) {
  if (!result.is_object()) return false;
  const auto measured = result.value("frequency", nlohmann::json());
  const auto silence = result.value("leadingSilence", nlohmann::json());
  return measured.is_number() && std::abs(measured.get<double>() / frequency - 1) < 0.01 &&
         result.value("channelsMatch", false) && silence.is_number() && silence.get<double>() > 0.1;
}

bool holds(const nlohmann::json& report, const std::filesystem::path& inside, const nlohmann::json& stored,
           std::int64_t song_id) {
  const auto status = [&](const char* key) { return report.value(key, nlohmann::json::object()).value("status", 0); };
  return report.value("bridge", "") == "ok" && status("inside") == 200 &&
         report["inside"].value("size", std::uintmax_t{0}) == std::filesystem::file_size(inside) &&
         status("outside") == 403 && status("missing") == 404 && status("link") == 403 && status("traversal") == 403 &&
         report.value("refused", nlohmann::json()) ==
             nlohmann::json{"Command window:set_size not found", "Command window:create not found",
                            "Command webview:create not found", "Command Window:minimize not found",
                            "not allowed to open file:///etc/passwd"} &&
         report.value("songs", nlohmann::json()) == nlohmann::json::array({{{"id", song_id},
                                                                            {"title", "Bridge check song"},
                                                                            {"key", nullptr},
                                                                            {"bpm", nullptr},
                                                                            {"duration_sec", 212.5},
                                                                            {"status", "ready"}}}) &&
         report.value("unknown", nlohmann::json()) ==
             nlohmann::json{"Command list_songz not found", "Command List_songs not found",
                            "invalid args `songId` for command `get_song_analysis`: invalid type: a string, expected "
                            "i64"} &&
         report.value("pong", nlohmann::json()) == nlohmann::json{1, 2, 3, 4, 5} &&
         report.value("status", "") == "Kivo " + std::string(kivo::app::kVersion) &&
         report.value("stored", nlohmann::json()) == stored && report.value("audio", "") == "running" &&
         report.value("ask", false) &&
         // The bundled models, unpacked into the data folder at start.
         report.value("availability", nlohmann::json()) ==
             nlohmann::json{{"demucs", true}, {"spleeter", true}, {"btc_chord", true}} &&
         // Half speed keeps 440 Hz; an octave up doubles it.
         report.value("worklet", nlohmann::json()).size() == 2 && rendered(report.at("worklet").at(0), 440) &&
         rendered(report.at("worklet").at(1), 880) &&
         // Shown where a file manager runs; refused with a reason elsewhere (CI has none).
         (report.value("reveal", "") == "shown" || report.value("reveal", "").starts_with("failed to reveal "));
}

// Answers the open question dialogs "yes", as a user would.
void answer_dialogs(const nlohmann::json& args) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && args.value("response", "") == "yes") {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_YES);
    }
  }
  g_list_free(windows);
}

// Asks the window to shrink below its minimum and reports the size it takes.
void shrink_then_exit(bool ok) {
  GtkWindow* window = main_window();
  if (window == nullptr) {
    std::printf("bridge check FAILED: no window\n");
    return kivo::shell::request_exit(1);
  }
  struct Latch {
    bool ok;
    int width = 0;  // before the request; events at this size are not the answer
    int height = 0;
    gulong handler = 0;
  };
  auto* latch = new Latch{ok};
  gtk_window_get_size(window, &latch->width, &latch->height);
  latch->handler =
      g_signal_connect(window, "configure-event",
                       G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure* event, gpointer data) -> gboolean {
                         auto* latch_seen = static_cast<Latch*>(data);
                         if (event->width == latch_seen->width && event->height == latch_seen->height) return FALSE;
                         std::unique_ptr<Latch> done(latch_seen);
                         g_signal_handler_disconnect(widget, done->handler);
                         const bool kept = event->width >= 900 && event->height >= 600;
                         std::printf("window asked for 300 x 200 took %d x %d\n", event->width, event->height);
                         const bool passed = done->ok && kept;
                         std::printf("bridge check %s\n", passed ? "passed" : "FAILED");
                         std::fflush(stdout);
                         kivo::shell::request_exit(passed ? 0 : 1);
                         return FALSE;
                       }),
                       latch);
  gtk_window_resize(window, 300, 200);
}

// The library file with one ready song (the same one on the second run); its id.
std::optional<std::int64_t> add_library_song(const kivo::core::DataDir& data_dir) {
  auto db = kivo::db::open_database(data_dir.library_db());
  if (!db) {
    std::fprintf(stderr, "bridge check: no library: %s\n", db.error().message.c_str());
    return std::nullopt;
  }
  const std::string hash(64, 'b');
  const auto id = kivo::db::find_or_insert_song(*db, {.hash = hash,
                                                      .title = "Bridge check song",
                                                      .source_type = "local",
                                                      .duration_seconds = 212.5,
                                                      .imported_at = "1700000000"});
  if (!id || !kivo::db::set_song_status(*db, *id, "ready", std::nullopt)) {
    std::fprintf(stderr, "bridge check: the song was not stored\n");
    return std::nullopt;
  }
  return *id;
}

}  // namespace

// Makes this file hold the program's copy of the shared-pointer release (see CMakeLists.txt);
// outside the unnamed namespace so that it is always emitted.
void bridge_check_release_shared(std::shared_ptr<int>& pointer) { pointer.reset(); }

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kivo_bridge_check <picture.png> [<stored value>]\n");
    return 2;
  }
  const std::filesystem::path picture = argv[1];
  const nlohmann::json stored = argc == 3 ? nlohmann::json(argv[2]) : nlohmann::json();
  const auto data_dir = kivo::core::default_data_dir();
  const auto song = data_dir.cache_root() / "0123abcd";
  const auto inside = song / "vocals.flac";
  const nlohmann::json paths = {
      {"inside", inside.string()},
      {"outside", data_dir.library_db().string()},
      {"missing", (song / "instrumental.flac").string()},
      {"link", (song / "escape.flac").string()},
      // An encoded slash and dot segments that climb out of the cache.
      {"traversal", data_dir.cache_root().string() + "%2F..%2Flibrary.db"},
      // Built there by run.sh; its scripts and the worklet lie beside it, so relative
      // addresses work through the asset path.
      {"render", (data_dir.cache_root() / "offline-render/tests/browser/offline-render/index.html").string()},
  };
  std::string script = kScript;
  script.replace(script.find("__PATHS__"), 9, paths.dump());

  kivo::app::RunExtras extras;
  extras.user_scripts.emplace_back(kPageReadyScript);
  extras.user_scripts.push_back(std::move(script));
  // The library the page lists: one song, kept over both runs.
  const auto song_id = add_library_song(data_dir);
  if (!song_id) return 1;
  extras.commands = [picture, inside, stored, song_id = *song_id](kivo::shell::Invoke& invoke,
                                                                  kivo::shell::AppHandle& app) {
    if (invoke.command == "bridge_check:ping") {
      // Events sent from another thread arrive in the order they were sent.
      const auto count = invoke.args.value("count", 0);
      std::thread([&app, count] {
        for (int n = 1; n <= count; ++n) app.emit("bridge-check://pong", {{"n", n}});
      }).detach();
      invoke.responder.resolve(nullptr);
      return true;
    }
    if (invoke.command == "bridge_check:answer_dialogs") {
      answer_dialogs(invoke.args);
      invoke.responder.resolve(nullptr);
      return true;
    }
    if (invoke.command == "bridge_check:report") {
      const bool ok = holds(invoke.args, inside, stored, song_id);
      std::printf("bridge check report: %s\n", invoke.args.dump().c_str());
      invoke.responder.resolve(nullptr);
      kivo::shell::save_window_picture(picture, [ok](std::expected<void, std::string> saved) {
        if (!saved) std::printf("window picture not saved: %s\n", saved.error().c_str());
        shrink_then_exit(ok && saved);
      });
      return true;
    }
    return false;
  };
  kivo::app::run(std::move(extras));
}
