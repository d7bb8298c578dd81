#pragma once
// Runs a public command-line tool in a test and returns what it printed.

#include <cstdio>
#include <filesystem>
#include <string>

namespace kivo::core::test {

// The path in single quotes for /bin/sh.
inline std::string shell_quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output of `command` run by /bin/sh; empty when it cannot be started.
inline std::string command_output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

}  // namespace kivo::core::test
