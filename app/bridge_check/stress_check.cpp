// The real program under load, for the test under Xvfb: its page picks a song in the open-file
// dialog's list (inside a folder with a name of accented words; the list's selection is made
// and the dialog's Open answered from inside the program) and imports it, and while the
// import runs and sends its events, each load of the page sends a burst of invokes of every
// kind of reply (small, 1 MB both ways, refused, unknown, task commands answered later from
// other threads, 10 MB arguments) and reloads itself with answers still on their way. Once the
// song is in the library, the page's process is killed: the shell must bring the page back;
// killed again within a minute, the shell must say so in its error dialog. The check passes
// when every answer was the expected one and the program lived to show that dialog (the
// sanitizers of the test build report nothing on the way).
//   kivo_stress_check <folder> <rounds> <invokes per round> <10 MB invokes per round>
//   (HOME names a fresh folder; the folder holds the songs to pick from)
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "kivo/app/run_extras.hpp"
#include "kivo/app/worker_pool.hpp"
#include "kivo/core/data_dir.hpp"
#include "kivo/db/database.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/shell/shell.hpp"

#include "page_ready.hpp"

namespace {

constexpr const char* kDialogTitle = "Choose a song";
constexpr const char* kGiveUpTitle = "Kivo: the window stopped working";

constexpr const char* kScript = R"JS((async () => {
  const shell = window.__kivoShell;
  await window.__pageReady();
  const step = await shell.invoke('stress_check:next', {});
  if (step.pick) {
    shell.invoke('stress_check:pick', {});
    const picked = await shell.invoke('dialog:open', { title: step.dialogTitle }).catch((e) => 'rejected: ' + e);
    const job = await shell.invoke('import_file', { path: picked }).catch((e) => 'rejected: ' + e);
    await shell.invoke('stress_check:imported', { picked, job });
  }
  const round = { round: step.round, sent: 0, answered: 0, wrong: [], events: 0 };
  for (const name of ['import://progress', 'import://done', 'import://error']) {
    shell.listen(name, () => { round.events++; });
  }
  const megabyte = 'm'.repeat(1 << 20);
  const huge = 'h'.repeat(10 << 20);
  const refusedAs = (prefix) => [(v) => false, (e) => String(e).startsWith(prefix)];
  const calls = [
    () => ['list_songs', {}, (v) => Array.isArray(v)],
    () => ['stress_check:echo', { text: megabyte }, (v) => v === megabyte],
    () => ['rename_song', { songId: 1, newTitle: 'é'.repeat(1001) }, ...refusedAs('invalid args `newTitle` for command `rename_song`')],
    () => ['no_such_command', {}, ...refusedAs('Command no_such_command not found')],
    (i) => ['stress_check:later', { n: i }, (v) => v === i],
    () => ['get_backend_availability', {}, (v) => typeof v === 'object' && v !== null],
    () => ['cancel_import', { jobId: 999999 }, (v) => v === null],
    () => ['log_from_frontend', { level: 'info', target: 'stress', message: megabyte }, (v) => v === null],
    () => ['get_song_analysis', { songId: 'one' }, ...refusedAs('invalid args `songId`')],
  ];
  const hugeCalls = [
    ['log_from_frontend', { level: 'info', target: 'stress', message: huge }, (v) => v === null],
    ['rename_song', { songId: 1, newTitle: huge }, ...refusedAs('invalid args `newTitle`')],
    ['reprocess_song', { songId: 1, scope: huge }, ...refusedAs('invalid args `scope`')],
    ['get_backend_availability', { ignored: huge }, (v) => typeof v === 'object' && v !== null],
    ['export_diagnostics', { targetPath: huge }, ...refusedAs('invalid args `targetPath`')],
  ];
  const send = ([command, args, resolved, rejected]) => {
    round.sent++;
    return shell.invoke(command, args).then(
      (value) => { round.answered++; if (!resolved(value)) round.wrong.push(command + ' resolved'); },
      (error) => {
        round.answered++;
        if (!(rejected ?? (() => false))(error)) round.wrong.push(command + ' rejected: ' + String(error).slice(0, 200));
      });
  };
  const pending = [];
  for (let i = 0; i < step.invokes; i++) pending.push(send(calls[i % calls.length](i)));
  // The 10 MB arguments one after another, as a loop of a page would send them.
  for (let i = 0; i < step.huge; i++) await send(hugeCalls[i % hugeCalls.length]);
  // Reloading with answers on their way: half of them are awaited, the rest go to a page that
  // is no more.
  if (step.reload) {
    await Promise.all(pending.slice(0, pending.length / 2));
  } else {
    await Promise.all(pending);
  }
  await shell.invoke('stress_check:round', round);
  if (step.reload) location.reload();
})();)JS";

struct Check {
  std::filesystem::path folder;
  int rounds = 0;
  int invokes = 0;
  int huge = 0;

  int loads = 0;
  int answered = 0;
  int events = 0;
  std::vector<std::string> wrong;
  std::string picked;
  bool import_answered = false;
  int kills = 0;
  bool back_after_kill = false;
  std::shared_ptr<kivo::app::WorkerPool> later = std::make_shared<kivo::app::WorkerPool>(2, "stress-later");
};

void fail(const std::string& why) {
  std::printf("stress check FAILED: %s\n", why.c_str());
  std::fflush(stdout);
  kivo::shell::request_exit(1);
}

// The song's status in the library, or "" while it has no row.
std::string imported_status() {
  const auto data_dir = kivo::core::default_data_dir();
  if (!std::filesystem::exists(data_dir.library_db())) return "";
  auto db = kivo::db::open_database(data_dir.library_db());
  if (!db) return "";
  auto songs = kivo::db::query_all_songs(*db);
  if (!songs || songs->empty()) return "";
  return songs->front().status;
}

// The running page processes of this program: its descendants named WebKitWebProcess.
std::vector<pid_t> page_processes() {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::vector<pid_t> named;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    const pid_t pid = std::atoi(name.c_str());
    const pid_t parent = std::atoi(line.c_str() + line.find(' ', close + 2) + 1);
    parents.emplace_back(pid, parent);
    if (line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) named.push_back(pid);
  }
  const auto descends = [&](pid_t pid) {
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
      if (pid == getpid()) return true;
      pid_t up = 0;
      for (const auto& [p, parent] : parents) {
        if (p == pid) up = parent;
      }
      pid = up;
    }
    return false;
  };
  std::vector<pid_t> ours;
  for (pid_t pid : named) {
    if (descends(pid)) ours.push_back(pid);
  }
  return ours;
}

bool kill_page(Check& check) {
  const auto pids = page_processes();
  if (pids.empty()) return false;
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  ++check.kills;
  std::printf("stress check: killed the page process (%zu) after %d loads\n", pids.size(), check.loads);
  std::fflush(stdout);
  return true;
}

GtkWidget* toplevel_titled(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), title) == 0) found = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return found;
}

// The open-file dialog is shown the folder; once its list holds the song selected, as a click
// on it leaves it, the dialog is answered with its Open button's response.
struct Picking {
  Check* check;
  int state = 0;  // 0: no dialog yet; 1: folder asked for
};

gboolean pick_step(gpointer data) {
  auto& picking = *static_cast<Picking*>(data);
  GtkWidget* dialog = toplevel_titled(kDialogTitle);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  const auto song = picking.check->folder / "Été à Málaga – démo 1.wav";
  if (picking.state == 0) {
    gtk_file_chooser_set_current_folder(chooser, picking.check->folder.c_str());
    picking.state = 1;
    return G_SOURCE_CONTINUE;
  }
  char* selected = gtk_file_chooser_get_filename(chooser);
  const bool picked = selected != nullptr && song == selected;
  g_free(selected);
  if (!picked) {
    gtk_file_chooser_select_filename(chooser, song.c_str());
    return G_SOURCE_CONTINUE;
  }
  std::printf("stress check: the song is selected in the dialog's list\n");
  std::fflush(stdout);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  delete &picking;
  return G_SOURCE_REMOVE;
}

// After the second kill: the shell's error dialog, which is answered to end the program.
gboolean await_give_up(gpointer data) {
  auto& check = *static_cast<Check*>(data);
  GtkWidget* dialog = toplevel_titled(kGiveUpTitle);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  const bool ok = check.wrong.empty() && check.import_answered && check.back_after_kill;
  std::printf("stress check: %d loads, %d invokes answered, %d job events seen, picked %s\n", check.loads,
              check.answered, check.events, check.picked.c_str());
  for (const auto& wrong : check.wrong) std::printf("  wrong: %s\n", wrong.c_str());
  std::printf("stress check: the error dialog after the second kill\n");
  std::printf("stress check %s\n", ok ? "passed" : "FAILED");
  std::fflush(stdout);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // the program ends with code 1
  return G_SOURCE_REMOVE;
}

nlohmann::json next_step(Check& check) {
  const int round = check.loads++;
  if (check.kills == 1) check.back_after_kill = true;
  return {{"round", round},           {"pick", round == 0}, {"dialogTitle", kDialogTitle},
          {"invokes", check.invokes}, {"huge", check.huge}, {"reload", check.kills == 0}};
}

// A round has ended. While rounds remain or the import runs, the page reloads itself; then
// its process is killed (before the page hears the answer). Once the shell has brought it
// back, it is killed again as it asks for its step (next_step's caller).
void round_done(Check& check, const nlohmann::json& round) {
  const auto name = "round " + std::to_string(round.value("round", -1)) + ": ";
  check.answered += round.value("answered", 0);
  check.events += round.value("events", 0);
  for (const auto& wrong : round.value("wrong", nlohmann::json::array())) {
    check.wrong.push_back(name + wrong.get<std::string>());
  }
  const auto status = imported_status();
  std::printf("stress check: %s%d of %d answered before the next step, %d job events, song status '%s'\n", name.c_str(),
              round.value("answered", 0), round.value("sent", 0), round.value("events", 0), status.c_str());
  std::fflush(stdout);
  if (check.kills == 0 && check.loads >= check.rounds && (status == "ready" || status == "error")) {
    if (status != "ready") return fail("the import ended with status " + status);
    if (!kill_page(check)) return fail("no page process to kill");
  }
}

bool answer(Check& check, kivo::shell::Invoke& invoke) {
  auto& responder = invoke.responder;
  if (invoke.command == "stress_check:next" || invoke.command == "stress_check:pick") {
    std::printf("stress check: %s\n", invoke.command.c_str());
    std::fflush(stdout);
  }
  if (invoke.command == "stress_check:next") {
    responder.resolve(next_step(check));
    // Back after the first kill: killed again at once, well within the shell's minute.
    if (check.back_after_kill && check.kills == 1) {
      if (!kill_page(check)) return fail("no page process to kill a second time"), true;
      g_timeout_add(100, await_give_up, &check);
    }
  } else if (invoke.command == "stress_check:pick") {
    g_timeout_add(50, pick_step, new Picking{&check});
    responder.resolve(nullptr);
  } else if (invoke.command == "stress_check:imported") {
    check.picked = invoke.args.value("picked", "");
    const auto expected = (check.folder / "Été à Málaga – démo 1.wav").string();
    check.import_answered = check.picked == expected && invoke.args.value("job", nlohmann::json()).is_number();
    if (!check.import_answered) check.wrong.push_back("import: " + invoke.args.dump());
    responder.resolve(nullptr);
  } else if (invoke.command == "stress_check:echo") {
    responder.resolve(invoke.args.value("text", ""));
  } else if (invoke.command == "stress_check:later") {
    // Answered from a worker thread once the main loop has run on a while.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::pair<std::shared_ptr<kivo::app::WorkerPool>, kivo::shell::Invoke>> later(
              static_cast<std::pair<std::shared_ptr<kivo::app::WorkerPool>, kivo::shell::Invoke>*>(data));
          later->first->post(
              [invoke = std::move(later->second)]() mutable { invoke.responder.resolve(invoke.args.value("n", -1)); });
          return G_SOURCE_REMOVE;
        },
        new std::pair<std::shared_ptr<kivo::app::WorkerPool>, kivo::shell::Invoke>(check.later, std::move(invoke)));
  } else if (invoke.command == "stress_check:round") {
    responder.resolve(nullptr);
    round_done(check, invoke.args);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kivo_stress_check <folder> <rounds> <invokes per round> <10 MB invokes per round>\n");
    return 2;
  }
  auto* check = new Check{
      .folder = argv[1], .rounds = std::atoi(argv[2]), .invokes = std::atoi(argv[3]), .huge = std::atoi(argv[4])};
  kivo::app::RunExtras extras;
  extras.user_scripts.emplace_back(kPageReadyScript);
  extras.user_scripts.emplace_back(kScript);
  extras.commands = [check](kivo::shell::Invoke& invoke, kivo::shell::AppHandle&) { return answer(*check, invoke); };
  kivo::app::run(std::move(extras));
}
