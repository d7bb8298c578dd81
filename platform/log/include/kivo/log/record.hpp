#pragma once
// One log event: level, target, message and named fields in call order.

#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// A named value. Text values are written quoted with escapes; numbers, booleans and
// display values bare.
struct Field {
  std::string name;
  std::string value;
  bool quoted = false;
};

Field field(std::string_view name, std::string_view text);
Field field(std::string_view name, const char* text);
Field field(std::string_view name, const std::string& text);
Field field(std::string_view name, bool value);
Field field(std::string_view name, double value);
Field field(std::string_view name, float value);
template <std::integral T>
requires(!std::same_as<T, bool>) Field field(std::string_view name, T value) {
  return Field{std::string(name), std::to_string(value), false};
}
// A value written as its plain text, without quotes.
Field display(std::string_view name, std::string_view text);

struct Record {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The value of the first field with this name, as recorded (unquoted).
  std::optional<std::string> field_value(std::string_view name) const;
};

}  // namespace kivo::log
