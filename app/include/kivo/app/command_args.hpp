#pragma once
// Reading a command's arguments from the page's argument object, one member at a time and by
// kind. Every failure is the page's "invalid args `{key}` for command `{name}`: {reason}" text,
// so a body reads its arguments in table order and returns the first failure as it is; nothing
// else has happened by then (no log line, no database access).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kivo/app/commands.hpp"

namespace kivo::app {

template <typename T>
using ArgResult = std::expected<T, std::string>;

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : name_(call.name), args_(call.args) {}
  CommandArgs(std::string_view command_name, const nlohmann::json& args) : name_(command_name), args_(args) {}

  // A whole JSON number in the signed 64-bit range (song id, job id, bars).
  ArgResult<std::int64_t> i64(std::string_view key) const;
  // A whole JSON number from 0 up (chord index, query beats); -1 and 1.5 fail.
  ArgResult<std::uint64_t> u64(std::string_view key) const;
  // A whole JSON number in the signed 32-bit range (semitones); 2^31 fails.
  ArgResult<std::int32_t> i32(std::string_view key) const;
  // Any JSON number.
  ArgResult<double> f64(std::string_view key) const;
  // A JSON string.
  ArgResult<std::string> text(std::string_view key) const;
  // A JSON string, or none for null or an absent member.
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // The member itself (for lists a body reads on its own, such as chords); absent fails.
  ArgResult<const nlohmann::json*> value(std::string_view key) const;

  // The invalid-args text for `key` with the reader's `reason`.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  template <typename T>
  ArgResult<T> integer(std::string_view key, std::string_view kind) const;

  std::string_view name_;
  const nlohmann::json& args_;
};

}  // namespace kivo::app
