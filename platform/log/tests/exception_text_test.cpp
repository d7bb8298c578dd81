/*
 * Checks that exception_text gives the text of standard exceptions, strings and string literals,
 * and one fixed placeholder for anything else, an empty exception_ptr included.
 */
#include "kivo/log/exception_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kivo::log {
namespace {

TEST(ExceptionText, TextOrPlaceholderForEveryKindOfThrow) {
  // Typed as const char* so that the thrown value is a null string pointer, not a nullptr_t.
  const char* const no_text = nullptr;
  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(std::runtime_error("decoder state broken")), "decoder state broken"},
      {std::make_exception_ptr(std::string("stem missing")), "stem missing"},
      {std::make_exception_ptr("literal"), "literal"},
      {std::make_exception_ptr(no_text), "<non-string panic payload>"},
      {std::make_exception_ptr(42), "<non-string panic payload>"},
      {std::exception_ptr(), "<non-string panic payload>"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(exception_text(error), text);
}

}  // namespace
}  // namespace kivo::log
