/*
 * Fills in the shell's start configuration, either directly or on a thread with a stack of a
 * chosen size. The threaded road hands a Build on the caller's stack to build_context and joins
 * the thread before reading it, so no lock is needed. A failure comes back as a flag and ends the
 * process.
 */
#include "kivo/app/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "kivo/app/panic.hpp"
#include "kivo/app/version.hpp"
#include "kivo/core/data_dir.hpp"

namespace kivo::app {
namespace {

// The panic text below names the same 8 MiB, so the two change together.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct Build {
  shell::Context context;
  bool failed = false;
};

void* build_context(void* data) {
  auto& build = *static_cast<Build*>(data);
  // Linux allows 15 characters in a thread name; this one has 14.
  pthread_setname_np(pthread_self(), "create-context");
  // An exception that left a thread's start function would terminate the program, so it is turned
  // into the flag here.
  try {
    build.context = generated_context();
  } catch (...) {
    build.failed = true;
  }
  return nullptr;
}

}  // namespace

shell::Context generated_context() {
  shell::Context context;
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersion);
  context.identifier = std::string(kIdentifier);
  context.window.label = "main";
  context.window.title = "Kivo";
  context.window.width = 1100;
  context.window.height = 750;
  context.window.min_width = 900;
  context.window.min_height = 600;
  context.window.decorations = false;  // the page draws its own title bar
  context.window.resizable = true;
  context.window.file_drop = true;
  context.start_page = "index.html";
  context.page_files = page_files();
  context.asset_scope = core::default_data_dir().cache_root();
  return context;
}

shell::Context generated_context_on_own_thread() {
  Build build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context, &build);
  pthread_attr_destroy(&attributes);
  if (started != 0) panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (build.failed) {
    std::fputs("the generated configuration panicked during creation\n", stderr);
    // _exit flushes no stdio buffers and runs no exit handlers.
    std::fflush(stderr);
    ::_exit(101);
  }
  return build.context;
}

}  // namespace kivo::app
