#pragma once
// A stand-in for yt-dlp, written as a shell script at test time. Every run appends its
// arguments to "<script>.calls", one per line, then "env=<PYTHONIOENCODING>,<PYTHONUTF8>" and
// "--end--". "--version" runs `version`; "--print ..." runs `metadata`; anything else runs
// `download` with $folder set to the folder of the "-o" template.

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kivo::app {

struct FakeYtDlp {
  std::string version = "echo 2023.03.04";
  std::string metadata = "echo abc123\necho 'Fake Title'";
  std::string download =
      "echo '[download] Destination: x'\n"
      "echo '[download]  42.0% of 3.1MiB'\n"
      "printf 'audio' > \"$folder/abc123.m4a\"\n"
      "echo '[download] 100% of 3.1MiB'\n";

  static FakeYtDlp with_metadata(std::string body) {
    FakeYtDlp fake;
    fake.metadata = std::move(body);
    return fake;
  }
  static FakeYtDlp with_download(std::string body) {
    FakeYtDlp fake;
    fake.download = std::move(body);
    return fake;
  }
};

inline void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

inline void write_fake_yt_dlp(const std::filesystem::path& path, const FakeYtDlp& fake) {
  write_script(path, "calls='" + path.string() + ".calls'\n" +
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$calls\"; done\n"
                         "echo \"env=$PYTHONIOENCODING,$PYTHONUTF8\" >> \"$calls\"\n"
                         "echo --end-- >> \"$calls\"\n"
                         "case \"$1\" in\n"
                         "--version)\n" +
                         fake.version +
                         "\n;;\n"
                         "--print)\n" +
                         fake.metadata +
                         "\n;;\n"
                         "*)\n"
                         "out=\n"
                         "for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                         "folder=${out%/*}\n" +
                         fake.download + "\n;;\nesac\n");
}

// A "python3" that runs the fake as its module yt_dlp and fails for anything else.
inline void write_fake_python(const std::filesystem::path& path, const std::filesystem::path& fake) {
  write_script(path,
               "[ \"$1\" = -m ] && [ \"$2\" = yt_dlp ] || exit 1\nshift 2\nexec '" + fake.string() + "' \"$@\"\n");
}

// Each recorded run's lines, up to its "--end--".
inline std::vector<std::vector<std::string>> recorded_calls(const std::filesystem::path& fake) {
  std::ifstream in(fake.string() + ".calls");
  std::vector<std::vector<std::string>> calls(1);
  for (std::string line; std::getline(in, line);) {
    if (line == "--end--") {
      calls.emplace_back();
    } else {
      calls.back().push_back(line);
    }
  }
  calls.pop_back();
  return calls;
}

// Whether the process `pid` (a grandchild a fake started) has ended; waits for it while it
// runs, so a process that never ends leaves the test to its time limit.
inline bool process_ends(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // gone and reaped already
  pollfd ready{fd, POLLIN, 0};
  const int got = ::poll(&ready, 1, -1);
  ::close(fd);
  return got == 1;
}

}  // namespace kivo::app
