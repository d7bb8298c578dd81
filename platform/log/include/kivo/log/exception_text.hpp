#pragma once
// The text of an exception stopped at a thread or callback boundary, for the log and for the
// error that reports it.

#include <exception>
#include <string>
#include <string_view>

namespace kivo::log {

// What an exception that carries no text is reported as.
inline constexpr std::string_view kNonStringPayload = "<non-string panic payload>";

// what() of a standard exception, a thrown std::string or C string as it is, otherwise
// kNonStringPayload (a null C string and a null pointer included). Never throws: should even
// the copy of the text fail, the result is empty.
std::string exception_text(const std::exception_ptr& error) noexcept;

}  // namespace kivo::log
