// A job run in a process of its own, for the kill test (app/tests/kill_restart_test.cpp), which
// kills it at a chosen moment and then starts the program's recovery on what it left.
//   kivo_kill_child <data folder> import <song file> <moment>
//   kivo_kill_child <data folder> reprocess <song id> <moment>   (scope stems)
// Every log event of the job's own code (the targets "kivo...", not the model runtime's) counts as
// a moment, numbered from 1 in the order they come:
//   none                      the job runs to its end; each event is printed as
//                             "<message>\t<file name of its path field>", one per line
//   at:<n>                    the process is killed (SIGKILL) at event n; at a "song file:
//                             writing" event the file is cut first (below)
//   cut:<message>:<file>      at the first event with this message and file name, the next write
//                             is cut short after 64 bytes and the process killed there: a file
//                             half written
//   kill:<message>:<file>     at the first event with this message and file name, the process
//                             is killed (SIGKILL)
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "jobs/reprocess_job.hpp"
#include "kivo/app/import_job.hpp"
#include "kivo/db/songs.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo;

constexpr std::string_view kWriting = "song file: writing";
constexpr rlim_t kCutAfterBytes = 64;

[[noreturn]] void die() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(111);  // never reached
}

// The next write that takes any file past kCutAfterBytes stops there and ends the process.
void cut_next_write() {
  std::signal(SIGXFSZ, [](int) { die(); });
  const rlimit limit{kCutAfterBytes, kCutAfterBytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) die();
}

std::string file_of(const log::Record& record) {
  const auto path = record.field_value("path");
  return path ? fs::path(*path).filename().string() : std::string();
}

// Acts on each event as the moment says.
class Moment {
 public:
  explicit Moment(std::string_view spec) {
    if (spec.starts_with("at:")) {
      at_ = std::stoul(std::string(spec.substr(3)));
    } else if (spec.starts_with("cut:") || spec.starts_with("kill:")) {
      cut_ = spec.starts_with("cut:");
      spec.remove_prefix(cut_ ? 4 : 5);
      const auto colon = spec.rfind(':');
      message_ = spec.substr(0, colon);
      file_ = spec.substr(colon + 1);
    }
    print_ = spec == "none";
  }

  void on(const log::Record& record) {
    if (!record.target.starts_with("kivo")) return;
    ++seen_;
    if (print_) std::printf("%s\t%s\n", record.message.c_str(), file_of(record).c_str());
    if (at_ != 0 && seen_ == at_) {
      if (record.message != kWriting) die();
      cut_next_write();
    }
    if (!message_.empty() && record.message == message_ && file_of(record) == file_) {
      if (!cut_) die();
      cut_next_write();
    }
  }

 private:
  bool print_ = false;
  std::size_t at_ = 0;
  std::size_t seen_ = 0;
  bool cut_ = false;
  std::string message_;
  std::string file_;
};

std::shared_ptr<shell::AppHandle> silent_app() {
  return std::make_shared<shell::AppHandle>([](const std::string&, const nlohmann::json&) {}, "/opt/kivo");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kivo_kill_child <data folder> import|reprocess <file|song id> <moment>\n");
    return 2;
  }
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const core::DataDir data_dir{argv[1]};
  const std::string job = argv[2];
  const std::string subject = argv[3];
  auto models = std::make_shared<app::ModelsDirVariable>(kivo::testing::standin_models_dir().string());

  Moment moment(argv[4]);
  log::ScopedCapture capture([&](const log::Record& record) { moment.on(record); });
  if (job == "import") {
    const app::ImportJob import{.app = silent_app(),
                                .id = 1,
                                .handle = std::make_shared<app::JobHandle>(),
                                .data_dir = data_dir,
                                .models_dir_variable = models,
                                .separation = core::SeparationBackend::Spleeter};
    app::run_import_file_job(import, subject);
  } else if (job == "reprocess") {
    auto library = db::open_database(data_dir.library_db());
    if (!library) return 3;
    auto song = db::find_song_by_id(*library, std::stoll(subject));
    if (!song || !*song) return 3;
    const app::ReprocessJob reprocess{.app = silent_app(),
                                      .id = 1,
                                      .handle = std::make_shared<app::JobHandle>(),
                                      .data_dir = data_dir,
                                      .models_dir_variable = models,
                                      .beat_chroma = std::make_shared<app::BeatChromaCache>(),
                                      .scope = app::ReprocessScope::Stems,
                                      .song = std::move(**song)};
    app::reprocess_worker(reprocess);
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
