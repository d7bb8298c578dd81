#pragma once
// A sink for tests: records every event at every level while it lives, whatever is installed.

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "kivo/log/record.hpp"

namespace kivo::log {

class ScopedCapture {
 public:
  ScopedCapture();
  // Also calls `on_record` with each event after recording it, on the logging thread (a test
  // acts at a chosen log line this way). `on_record` must not log.
  explicit ScopedCapture(std::function<void(const Record&)> on_record);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Record> records() const;
  // The first record with this message, if any.
  std::optional<Record> find(std::string_view message) const;

  // Called by the logger with every event while this capture lives.
  void add(const Record& record);

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::function<void(const Record&)> on_record_;
};

}  // namespace kivo::log
