// The chord timeline's time per frame in the program's own window: the program as it runs for
// the user, with the timeline drawing benchmark (built by frontend/bench/timeline-script.mjs)
// run inside its page on a canvas of its own, and the figures printed as the Chromium one
// prints them.   kivo_timeline_window <draw.js>
#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "kivo/app/run_extras.hpp"
#include "kivo/shell/shell.hpp"
#include "page_ready.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kWidth = 790;
constexpr int kHeight = 330;

// Once the page is up: every case on a canvas placed first in the page, then the figures. A
// function of the canvas size and the frame count.
constexpr const char* kDriverScript = R"JS((async (size) => {
  const shell = window.__kivoShell;
  try {
    await window.__pageReady();
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 1000';
    document.body.prepend(canvas);
    const results = [];
    for (const ratio of [1, 2]) {
      for (const pxPerSec of [300, 20]) {
        results.push({ ratio, pxPerSec, ...window.measureTimeline({ ...size, ratio, pxPerSec }) });
      }
    }
    await shell.invoke('timeline_window:results', { results });
  } catch (error) {
    await shell.invoke('timeline_window:results', { error: String(error) });
  }
}))JS";

bool print_results(const nlohmann::json& args) {
  if (args.contains("error")) {
    fmt::print("timeline window benchmark failed: {}\n", args["error"].dump());
    return false;
  }
  fmt::print("timeline frame in the program's window (WebKitGTK), {}×{} CSS px, {} frames of playback\n", kWidth,
             kHeight, kFrames);
  fmt::print("px/s  ratio  median ms  p95 ms  mean ms  max ms\n");
  for (const auto& row : args.at("results")) {
    fmt::print("{:>4}  {:>5}  {:>7.2f}    {:>7.2f}  {:>7.2f} {:>7.2f}\n", row.at("pxPerSec").get<int>(),
               row.at("ratio").get<int>(), row.at("medianMs").get<double>(), row.at("p95Ms").get<double>(),
               row.at("meanMs").get<double>(), row.at("maxMs").get<double>());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: kivo_timeline_window <draw.js>\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream bundle;
  bundle << file.rdbuf();
  if (!file || bundle.str().empty()) {
    fmt::print(stderr, "kivo_timeline_window: cannot read {}\n", argv[1]);
    return 2;
  }
  kivo::app::RunExtras extras;
  extras.user_scripts.emplace_back(kPageReadyScript);
  // The bundle's helpers stay inside a function of their own, away from the page's globals.
  extras.user_scripts.push_back("(() => {\n" + bundle.str() + "\n})();");
  const nlohmann::json size = {{"width", kWidth}, {"height", kHeight}, {"frames", kFrames}};
  extras.user_scripts.push_back(fmt::format("{}({});", kDriverScript, size.dump()));
  extras.commands = [](kivo::shell::Invoke& invoke, kivo::shell::AppHandle&) {
    if (invoke.command != "timeline_window:results") return false;
    const bool printed = print_results(invoke.args);
    std::fflush(stdout);
    invoke.responder.resolve(nullptr);
    kivo::shell::request_exit(printed ? 0 : 1);
    return true;
  };
  kivo::app::run(std::move(extras));
}
