/*
 * Builds the parts of a log record, turning each field's value into text at once and marking
 * whether format_line must quote it.
 */
#include "kivo/log/record.hpp"

#include "kivo/log/format.hpp"

namespace kivo::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

Field field(std::string_view name, std::string_view text) { return Field{std::string(name), std::string(text), true}; }
// Without this overload a string literal would go to the bool one, because pointer to bool ranks
// ahead of the conversion to string_view.
Field field(std::string_view name, const char* text) { return field(name, std::string_view(text)); }
Field field(std::string_view name, const std::string& text) { return field(name, std::string_view(text)); }
Field field(std::string_view name, bool value) { return Field{std::string(name), value ? "true" : "false", false}; }
Field field(std::string_view name, double value) { return Field{std::string(name), float_text(value), false}; }
Field field(std::string_view name, float value) { return Field{std::string(name), float_text(value), false}; }
// Text written bare, even with spaces in it: display("path", "/a b") gives path=/a b.
Field display(std::string_view name, std::string_view text) {
  return Field{std::string(name), std::string(text), false};
}

std::optional<std::string> Record::field_value(std::string_view name) const {
  for (const auto& f : fields) {
    // With duplicate names the first field wins.
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

}  // namespace kivo::log
