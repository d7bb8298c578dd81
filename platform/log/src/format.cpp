/*
 * Turns a log record into one line of text: UTC time, level, target, message, then name=value
 * fields. format_line puts the line together from rfc3339, level_name and quote_text; with colour
 * on it adds terminal escape codes around some parts and leaves the visible text as it is. Numbers
 * do not pass through here as numbers: float_text runs when a field is made, so format_line sees
 * only finished text. Nothing is kept between calls.
 */
#include "kivo/log/format.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>

namespace kivo::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return kReset;
}

// to_chars without a precision gives the fewest digits that read back as the same T, so a float
// must not be widened first. A whole number gets ".0" to show it is a float: 2.0 gives "2", then
// "2.0".
template <typename T>
std::string shortest(T value) {
  // NaN and infinity leave early because their texts hold no '.' or 'e' and would gain ".0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point time, FractionDigits digits, UtcZone zone) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  // floor rounds down before 1970 too, which keeps nanos in 0..999999999: one microsecond before
  // the epoch gives whole = -1 and nanos = 999999000.
  const auto whole = floor<seconds>(since_epoch);
  const long long nanos = duration_cast<nanoseconds>(since_epoch - whole).count();
  const std::time_t t = whole.count();
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                 utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (digits == FractionDigits::Six) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else if (nanos % 1'000'000 == 0) {
    // Digits come in groups of three: 120 ms gives ".120", and a whole second gives no fraction.
    if (nanos != 0) text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + (zone == UtcZone::Z ? "Z" : "+00:00");
}

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // get escaped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double value) { return shortest(value); }
std::string float_text(float value) { return shortest(value); }

std::string format_line(const Record& record, bool colour) {
  std::string line = rfc3339(record.time, FractionDigits::Six, UtcZone::Z);
  line += ' ';
  // Padded before colouring, so the escape codes do not count towards the width of five.
  const auto level = fmt::format("{:>5}", level_name(record.level));
  if (colour) {
    line += level_colour(record.level);
    line += level;
    line += kReset;
    line += ' ';
    line += kDim;
    line += record.target;
    line += ':';
    line += kReset;
  } else {
    line += level;
    line += ' ';
    line += record.target;
    line += ':';
  }
  line += ' ';
  line += record.message;
  for (const auto& f : record.fields) {
    line += ' ';
    if (colour) {
      line += kItalic;
      line += f.name;
      line += kReset;
    } else {
      line += f.name;
    }
    line += '=';
    line += f.quoted ? quote_text(f.value) : f.value;
  }
  line += '\n';
  return line;
}

}  // namespace kivo::log
