#include "callback_guard.hpp"

#include "kivo/log/log.hpp"

namespace kivo::shell {

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void log_stopped_exception(std::string_view where, std::exception_ptr error) noexcept {
  try {
    log::error("kivo_shell", "exception stopped at a callback",
               {log::field("where", where), log::field("error", exception_text(std::move(error)))});
  } catch (...) {
    // Nothing left to report with.
  }
}

}  // namespace kivo::shell
