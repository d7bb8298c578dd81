#pragma once
// The process-wide logger. Until `install` runs, events go only to capture sinks.

#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "kivo/log/filter.hpp"
#include "kivo/log/line_queue.hpp"
#include "kivo/log/record.hpp"

namespace kivo::log {

struct Sinks {
  bool standard_output = true;
  std::shared_ptr<LineQueue> file;  // none: standard output only
  bool colour = false;              // ANSI colours on standard output
};

// Colours only for a terminal, and only when NO_COLOR is unset or empty (the common
// convention): `no_color` is that variable's value, null when unset.
bool wants_colour(bool terminal, const char* no_color);

// wants_colour for this process's standard output and environment.
bool colour_for_standard_output();

// Installs the process-wide default once; a second call fails with
// "failed to set global default subscriber".
std::expected<void, std::string> install(Filter filter, Sinks sinks);

// True when an event of this level and target would be written anywhere.
bool enabled(Level level, std::string_view target);

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Error, target, message, fields);
}

}  // namespace kivo::log
