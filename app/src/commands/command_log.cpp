/*
 * Logs an error text before moving it into the failure returned to the caller.
 */
#include "kivo/app/command_log.hpp"

#include <utility>

#include "kivo/log/log.hpp"

namespace kivo::app {

std::unexpected<std::string> logged_error(std::string_view target, std::string text) {
  log::error(target, text);
  return std::unexpected(std::move(text));
}

}  // namespace kivo::app
