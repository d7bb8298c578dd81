/*
 * Routes each event to the live captures and, if the installed filter lets it through, to standard
 * output and the file queue. install publishes the filter and sinks once through an atomic
 * pointer, which event reads without a lock. Captures work without any install: a ScopedCapture
 * registers itself for its lifetime and gets events of every level and target.
 */
#include "kivo/log/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <unistd.h>

#include "kivo/log/capture.hpp"
#include "kivo/log/format.hpp"

namespace kivo::log {
namespace {

struct Installed {
  Filter filter;
  Sinks sinks;
};

// Set once and never freed: the logger lives as long as the process.
std::atomic<const Installed*> g_installed{nullptr};
std::mutex g_install_mutex;
std::mutex g_stdout_mutex;

std::mutex g_capture_mutex;
std::vector<ScopedCapture*> g_captures;
std::atomic<bool> g_capturing{false};

}  // namespace

bool wants_colour(bool terminal, const char* no_color) {
  return terminal && (no_color == nullptr || *no_color == '\0');
}

bool colour_for_standard_output() { return wants_colour(::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR")); }

std::expected<void, std::string> install(Filter filter, Sinks sinks) {
  // Makes the check and the store one step: of two threads installing at once, one gets the error.
  std::lock_guard lock(g_install_mutex);
  if (g_installed.load() != nullptr) return std::unexpected(std::string("failed to set global default subscriber"));
  g_installed.store(new Installed{std::move(filter), std::move(sinks)});
  return {};
}

bool enabled(Level level, std::string_view target) {
  // Captures take everything, so the filter is not asked while one lives; event still applies it
  // for the sinks.
  if (g_capturing.load(std::memory_order_relaxed)) return true;
  const auto* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr && installed->filter.enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  const auto* installed = g_installed.load(std::memory_order_acquire);
  const bool passes = installed != nullptr && installed->filter.enabled(level, target);
  const bool capturing = g_capturing.load(std::memory_order_relaxed);
  if (!passes && !capturing) return;

  const Record record{std::chrono::system_clock::now(), level, std::string(target), std::string(message),
                      std::vector<Field>(fields)};
  if (capturing) {
    // Held while the captures run, so none can be destroyed during add. An on_record callback must
    // therefore not log, nor create or destroy a capture.
    std::lock_guard lock(g_capture_mutex);
    for (auto* capture : g_captures) capture->add(record);
  }
  if (!passes) return;
  if (installed->sinks.standard_output) {
    const auto line = format_line(record, installed->sinks.colour);
    // Taken after formatting, so threads wait only for the write and flush.
    std::lock_guard lock(g_stdout_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  // Formatted again because the file line never has colour. When the queue is full the line is
  // dropped and the caller goes on.
  if (installed->sinks.file) installed->sinks.file->try_push(format_line(record, false));
}

ScopedCapture::ScopedCapture() : ScopedCapture(nullptr) {}

ScopedCapture::ScopedCapture(std::function<void(const Record&)> on_record) : on_record_(std::move(on_record)) {
  std::lock_guard lock(g_capture_mutex);
  g_captures.push_back(this);
  g_capturing.store(true);
}

ScopedCapture::~ScopedCapture() {
  std::lock_guard lock(g_capture_mutex);
  std::erase(g_captures, this);
  // Worked out under the mutex, so the flag stays on while another capture remains.
  g_capturing.store(!g_captures.empty());
}

void ScopedCapture::add(const Record& record) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  // Called after mutex_ is released, so the callback may use records() or find().
  if (on_record_) on_record_(record);
}

std::vector<Record> ScopedCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::optional<Record> ScopedCapture::find(std::string_view message) const {
  std::lock_guard lock(mutex_);
  for (const auto& record : records_) {
    if (record.message == message) return record;
  }
  return std::nullopt;
}

}  // namespace kivo::log
