/*
 * Builds compact JSON in one growing string, with each floating-point number in the shortest form
 * that reads back to the same value. A stack with one flag for each open container tells whether a
 * comma is due, and a flag set by key() lets the next value follow its colon directly. Nesting is
 * not checked, so callers must pair each begin with its end and give each key exactly one value.
 */
#include "kivo/core/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kivo::core {
namespace {

// Lays out the shortest scientific text of to_chars ("-d.ddde-XX") in the number form.
void append_shortest(std::string& out, std::string_view scientific) {
  // The sign is taken off first so that the counts below see digits alone. Negative zero keeps it
  // and becomes -0.0.
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const auto e_pos = scientific.find('e');
  std::string digits(scientific.substr(0, e_pos));
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point after the first digit
  int exponent = 0;
  const auto exponent_text = scientific.substr(e_pos + 1);
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  const int count = static_cast<int>(digits.size());
  // Plain notation covers exponents -5 to 15: 1e15 is written as 1000000000000000.0 and 1e-5 as
  // 0.00001, while 1e16 becomes 1e+16.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= count - 1) {
      out += digits;
      // 1200 arrives as digits "12" with exponent 3, so 3 - 2 + 1 = 2 zeros are added, giving
      // 1200.0.
      out.append(static_cast<std::size_t>(exponent - count + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      // 12.5 arrives as "125" with exponent 1, so two digits go before the point.
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += "0.";
      // 0.00125 arrives as "125" with exponent -3, so two zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits.front();
  if (count > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  // Written from the parsed number, which drops the leading zero of to_chars: e-07 becomes e-7.
  out += std::to_string(exponent < 0 ? -exponent : exponent);
}

template <typename Float>
void append_number(std::string& out, Float value) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buffer{};
  // Converted in its own type, so a float 0.1f gives 0.1 and not the long digits of its double
  // value. The longest double takes 24 characters, so the buffer cannot run out.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  append_shortest(out, std::string_view(buffer.data(), result.ptr));
}

}  // namespace

void append_json_number(std::string& out, double value) { append_number(out, value); }
void append_json_number(std::string& out, float value) { append_number(out, value); }

std::string json_number(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

std::string json_number(float value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Puts the comma before an item when one is due. In {"a":1,"b":2} the key a finds an empty object,
// the 1 only clears after_key_, and the key b finds the object's flag set and adds the comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value at the top level has no container and takes no comma.
  if (container_has_items_.empty()) return;
  if (container_has_items_.back()) out_ += ',';
  container_has_items_.back() = true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value(), which has to mark the parent container and not this new one.
  container_has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  container_has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  container_has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  container_has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  before_value();
  append_json_number(out_, value);
  return *this;
}

JsonWriter& JsonWriter::number(float value) {
  before_value();
  append_json_number(out_, value);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

}  // namespace kivo::core
