#pragma once
// Compact JSON text for the documents the back end stores and sends: members in the order they
// are written, no white space, and one fixed number form.
//
// Number form: the shortest text that reads back to the same value; plain notation for
// magnitudes from 1e-5 up to below 1e16 (integral values keep ".0", negative zero is "-0.0"),
// exponent notation otherwise ("1e-7", "1.5e+16": sign always written, no leading zeros);
// NaN and infinities are written as null. A 32-bit float is written from its own shortest
// text, so 0.90000004f stays "0.90000004".

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::core {

// Appends the number text of `value` (or "null" when it is not finite).
void append_json_number(std::string& out, double value);
void append_json_number(std::string& out, float value);

std::string json_number(double value);
std::string json_number(float value);

// Appends `text` (UTF-8) as a JSON string: the quotation mark and the backslash escaped,
// \b \t \n \f \r for their control characters, \u00xx (lower-case hex) for the other bytes below
// 0x20; everything else, 0x7F and non-ASCII included, as it is.
void append_json_string(std::string& out, std::string_view text);

// Builds one JSON value into a string; commas and colons are placed by the writer. Calls must
// nest properly (every begin_* closed by its end_*, a key before each object member).
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& number(double value);
  JsonWriter& number(float value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& string(std::string_view text);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // Writes the comma before a value or key that follows another in the same container.
  void before_value();

  std::string out_;
  std::vector<bool> container_has_items_;
  bool after_key_ = false;
};

}  // namespace kivo::core
