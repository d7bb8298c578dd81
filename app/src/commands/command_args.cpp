/*
 * Reads typed arguments out of a command's JSON object and turns each mismatch into an error
 * naming the argument and the command. The required readers go through one member lookup, then
 * check the JSON type, then the range or the text bound. Nothing is converted between types,
 * except that a whole number is accepted where a floating-point one is expected.
 */
#include "kivo/app/command_args.hpp"

#include "kivo/app/argument_bounds.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace kivo::app {
namespace {

std::string_view type_name(const nlohmann::json& value) {
  // The float test comes first because is_number is true for floats as well.
  if (value.is_number_float()) return "a floating-point number";
  if (value.is_number()) return "an integer";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

std::string expected_but_got(std::string_view expected, const nlohmann::json& value) {
  return fmt::format("invalid type: {}, expected {}", type_name(value), expected);
}

}  // namespace

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name_, reason);
}

// The pointer leads into the call's own arguments and is good only as long as they live. A member
// that is present but null is found here, and is refused later by the typed readers.
ArgResult<const nlohmann::json*> CommandArgs::value(std::string_view key) const {
  if (!args_.is_object()) return std::unexpected(invalid(key, "the arguments are not an object"));
  const auto found = args_.find(key);
  if (found == args_.end()) return std::unexpected(invalid(key, fmt::format("missing field `{}`", key)));
  return &*found;
}

// Reads a whole number and refuses one that T can't hold, rather than letting the cast wrap it.
// 5.0 is stored as a float, so it is refused even though its value is whole.
template <typename T>
ArgResult<T> CommandArgs::integer(std::string_view key, std::string_view kind) const {
  const auto member = value(key);
  if (!member) return std::unexpected(member.error());
  const nlohmann::json& v = **member;
  if (!v.is_number_integer()) return std::unexpected(invalid(key, expected_but_got(kind, v)));
  // nlohmann keeps a whole number as unsigned when it is 0 or more, as signed otherwise.
  const bool fits = v.is_number_unsigned()
                        ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                        : std::cmp_greater_equal(v.get<std::int64_t>(), std::numeric_limits<T>::min()) &&
                              std::cmp_less_equal(v.get<std::int64_t>(), std::numeric_limits<T>::max());
  // For i32, 2147483648 is stored unsigned and is above the maximum 2147483647, so it fails. For
  // u64, -1 is stored signed and is below the minimum 0, so it fails too. The std::cmp functions
  // compare by value; a plain comparison would turn -1 into a huge unsigned number.
  if (!fits)
    return std::unexpected(invalid(key, fmt::format("invalid value: integer `{}`, expected {}", v.dump(), kind)));
  return v.is_number_unsigned() ? static_cast<T>(v.get<std::uint64_t>()) : static_cast<T>(v.get<std::int64_t>());
}

ArgResult<std::int64_t> CommandArgs::i64(std::string_view key) const { return integer<std::int64_t>(key, "i64"); }
ArgResult<std::uint64_t> CommandArgs::u64(std::string_view key) const { return integer<std::uint64_t>(key, "u64"); }
ArgResult<std::int32_t> CommandArgs::i32(std::string_view key) const { return integer<std::int32_t>(key, "i32"); }

// Integers pass too, but one beyond 2^53 may be rounded to the nearest double.
ArgResult<double> CommandArgs::f64(std::string_view key) const {
  const auto member = value(key);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_number()) return std::unexpected(invalid(key, expected_but_got("f64", **member)));
  return (*member)->get<double>();
}

ArgResult<std::string> CommandArgs::text(std::string_view key) const {
  const auto member = value(key);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_string()) return std::unexpected(invalid(key, expected_but_got("a string", **member)));
  const auto& text = (*member)->get_ref<const std::string&>();
  // The key picks the bound, so the same text can pass under one argument name and be refused
  // under another.
  if (auto broken = bound_broken(text, text_bound(key))) return std::unexpected(invalid(key, *broken));
  return text;
}

// Missing and null both give an empty optional, which is why this doesn't use value(), where a
// missing member is an error. An empty string is still a value and comes back as one.
ArgResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (!args_.is_object()) return std::unexpected(invalid(key, "the arguments are not an object"));
  const auto found = args_.find(key);
  if (found == args_.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return std::unexpected(invalid(key, expected_but_got("a string or null", *found)));
  const auto& text = found->get_ref<const std::string&>();
  if (auto broken = bound_broken(text, text_bound(key))) return std::unexpected(invalid(key, *broken));
  return std::optional<std::string>{text};
}

}  // namespace kivo::app
