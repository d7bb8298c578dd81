// log_from_frontend: one line of the page's logger as an event of the program's log. In place;
// it logs nothing of its own.
#include "kivo/app/log_bridge.hpp"

#include <fmt/format.h>

#include "command_areas.hpp"
#include "kivo/app/argument_bounds.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/app/command_log.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {

// Only ASCII letters are folded, so "WARN" and "Warning" both give Warn. An empty or unknown name
// falls through to Info, so a line is not lost over its level.
log::Level page_log_level(std::string_view level) {
  std::string lower(level);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "trace") return log::Level::Trace;
  if (lower == "debug") return log::Level::Debug;
  if (lower == "warn" || lower == "warning") return log::Level::Warn;
  if (lower == "error") return log::Level::Error;
  return log::Level::Info;
}

// Walks the UTF-8 bytes so that a message stays on one line of the log; bytes that match no case
// are copied unchanged.
std::string escape_page_line(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    // At the last byte next is 0, which fails both two-byte tests below, so a lone 0xc2 at the end
    // is copied as it is.
    const auto next = i + 1 < message.size() ? static_cast<unsigned char>(message[i + 1]) : 0;
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080 to U+009F
      out += fmt::format("\\u{{{:x}}}", next);
      ++i;
    } else if (byte == 0xe2 && next == 0x80 && i + 2 < message.size() &&
               (message[i + 2] == '\xa8' || message[i + 2] == '\xa9')) {  // U+2028, U+2029
      out += message[i + 2] == '\xa8' ? "\\u{2028}" : "\\u{2029}";
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

namespace {

CommandReply log_from_frontend(const CommandCall& call) {
  const auto args = CommandArgs(call).read(arg::text("level"), arg::text("target"), arg::text("message"));
  if (!args) return std::unexpected(args.error());
  const auto& [level, target, message] = *args;
  // Cutting comes before escaping, so the cut cannot split an escape, though the escaped text may
  // be longer than the cut one.
  log::event(page_log_level(level), kFrontendTarget, escape_page_line(cut_log_message(message)),
             {log::field("origin", target)});
  return nullptr;
}

}  // namespace

void add_log_bridge_commands(CommandTable& table) {
  table.add("log_from_frontend", CommandMode::InPlace, log_from_frontend);
}

}  // namespace kivo::app
