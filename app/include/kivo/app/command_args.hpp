#pragma once
// Reading a command's arguments from the page's argument object, by kind. Every failure is the
// page's "invalid args `{key}` for command `{name}`: {reason}" text, so a body reads its
// arguments in table order, in one statement (`read`), and returns the first failure as it is;
// nothing else has happened by then (no log line, no database access).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "kivo/app/commands.hpp"

namespace kivo::app {

template <typename T>
using ArgResult = std::expected<T, std::string>;

template <typename T>
struct Arg;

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
  // A JSON string within the key's bound (text_bound in kivo/app/argument_bounds.hpp).
  ArgResult<std::string> text(std::string_view key) const;
  // A JSON string within the key's bound, or none for null or an absent member.
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // The member itself (for lists a body reads on its own, such as chords); absent fails.
  ArgResult<const nlohmann::json*> value(std::string_view key) const;

  // Every wanted member, read in the order given; the first failure is the answer, and nothing
  // after it is read.
  template <typename... T>
  ArgResult<std::tuple<T...>> read(const Arg<T>&... wanted) const;

  // The invalid-args text for `key` with the reader's `reason`.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  template <typename T>
  ArgResult<T> integer(std::string_view key, std::string_view kind) const;

  std::string_view name_;
  const nlohmann::json& args_;
};

// One member a body wants: its key and the reader of its kind.
template <typename T>
struct Arg {
  std::string_view key;
  ArgResult<T> (CommandArgs::*reader)(std::string_view key) const;
};

// The wanted members, by kind, as CommandArgs reads them.
namespace arg {
inline Arg<std::int64_t> i64(std::string_view key) { return {key, &CommandArgs::i64}; }
inline Arg<std::uint64_t> u64(std::string_view key) { return {key, &CommandArgs::u64}; }
inline Arg<std::int32_t> i32(std::string_view key) { return {key, &CommandArgs::i32}; }
inline Arg<double> f64(std::string_view key) { return {key, &CommandArgs::f64}; }
inline Arg<std::string> text(std::string_view key) { return {key, &CommandArgs::text}; }
inline Arg<std::optional<std::string>> optional_text(std::string_view key) {
  return {key, &CommandArgs::optional_text};
}
inline Arg<const nlohmann::json*> value(std::string_view key) { return {key, &CommandArgs::value}; }
}  // namespace arg

template <typename... T>
ArgResult<std::tuple<T...>> CommandArgs::read(const Arg<T>&... wanted) const {
  std::optional<std::string> failure;
  const auto take = [&]<typename U>(const Arg<U>& member) -> U {
    if (failure) return U{};
    auto got = (this->*member.reader)(member.key);
    if (!got) {
      failure = std::move(got.error());
      return U{};
    }
    return std::move(*got);
  };
  // A braced list is evaluated left to right, so the members are read in the order given.
  std::tuple<T...> values{take(wanted)...};
  if (failure) return std::unexpected(std::move(*failure));
  return values;
}

}  // namespace kivo::app
