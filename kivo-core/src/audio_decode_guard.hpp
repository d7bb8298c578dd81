#pragma once
// The decoder's last line of defence: an exception escaping the decoding becomes a Decode error.

#include <exception>
#include <expected>
#include <string>
#include <utility>

#include "kivo/core/audio_io.hpp"

namespace kivo::core::detail {

// Runs body (returning std::expected<T, AudioError>); an escaped exception becomes Decode
// "decoder panicked: " with its text, or with "<non-string panic payload>" when it carries none.
template <typename Body>
auto run_decoder_guarded(Body&& body) noexcept -> decltype(std::forward<Body>(body)()) {
  auto panicked = [](const std::string& text) {
    return std::unexpected(AudioError::decode("decoder panicked: " + text));
  };
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    return panicked(error.what());
  } catch (const std::string& text) {
    return panicked(text);
  } catch (const char* text) {
    return panicked(text != nullptr ? text : "<non-string panic payload>");
  } catch (...) {
    return panicked("<non-string panic payload>");
  }
}

}  // namespace kivo::core::detail
