/*
 * Turns a captured exception into text by rethrowing it and matching its type, with an outer catch
 * for failed copies.
 */
#include "kivo/log/exception_text.hpp"

namespace kivo::log {

std::string exception_text(const std::exception_ptr& error) noexcept {
  try {
    // Rethrowing a null pointer is undefined, so null skips to the fallback text.
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        return e.what();
      } catch (const std::string& text) {
        return text;
      } catch (const char* text) {
        if (text != nullptr) return text;
      } catch (...) {
      }
    }
    return std::string(kNonStringPayload);
  } catch (...) {
    return {};
  }
}

}  // namespace kivo::log
