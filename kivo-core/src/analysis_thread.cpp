/*
 * Turns a captured exception into text by rethrowing it and catching it by type, with a fixed text
 * for others.
 */
#include "analysis_thread.hpp"

namespace kivo::core {

std::string take_panic_message(const std::exception_ptr& payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
    return "<non-string panic payload>";
  }
}

}  // namespace kivo::core
