#pragma once
// GTK, GLib and WebKit call back through C frames: no exception may unwind through them.
// Every callback that runs C++ beyond plain GTK calls runs it inside `guard_callback`.

#include <exception>
#include <string>
#include <string_view>

namespace kivo::shell {

// Logs an exception stopped at `where` (target "kivo_shell"); never throws.
void log_stopped_exception(std::string_view where, std::exception_ptr error) noexcept;

// Runs `body`; an exception stops here and is logged.
template <typename Body>
void guard_callback(std::string_view where, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    log_stopped_exception(where, std::current_exception());
  }
}

}  // namespace kivo::shell
