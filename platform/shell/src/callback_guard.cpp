/*
 * Puts an exception that `guard_callback` stopped into the log; its own catch-all covers a failure
 * while the text or the log entry is built.
 */
#include "callback_guard.hpp"

#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"

namespace kivo::shell {

void log_stopped_exception(std::string_view where, std::exception_ptr error) noexcept {
  try {
    log::error("kivo_shell", "exception stopped at a callback",
               {log::field("where", where), log::field("error", log::exception_text(error))});
  } catch (...) {
    // Nothing left to report with.
  }
}

}  // namespace kivo::shell
