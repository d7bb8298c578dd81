#pragma once
// The decoder's last line of defence: an exception escaping the decoding becomes a Decode error.

#include <exception>
#include <expected>
#include <string>
#include <utility>

#include "kivo/core/audio_error.hpp"
#include "kivo/log/exception_text.hpp"

namespace kivo::core::detail {

// Runs body (returning std::expected<T, AudioError>); an escaped exception becomes Decode
// "decoder panicked: " with its text, or with "<non-string panic payload>" when it carries none.
template <typename Body>
auto run_decoder_guarded(Body&& body) noexcept -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return std::unexpected(AudioError::decode("decoder panicked: " + log::exception_text(std::current_exception())));
  }
}

}  // namespace kivo::core::detail
