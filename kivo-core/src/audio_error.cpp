/*
 * Builds an AudioError of each kind and turns it into text; io keeps the error code beside its
 * message, while the other three leave the code empty.
 */
#include <utility>

#include "kivo/core/audio_error.hpp"

namespace kivo::core {

AudioError AudioError::io(std::error_code error) { return AudioError{Kind::Io, error.message(), error}; }
AudioError AudioError::decode(std::string cause) { return AudioError{Kind::Decode, std::move(cause), {}}; }
AudioError AudioError::encode(std::string cause) { return AudioError{Kind::Encode, std::move(cause), {}}; }
AudioError AudioError::resample(std::string cause) { return AudioError{Kind::Resample, std::move(cause), {}}; }

std::string AudioError::display_text() const {
  switch (kind) {
    case Kind::Io: return "audio io error: " + cause;
    case Kind::Decode: return "audio decode failed: " + cause;
    case Kind::Encode: return "audio encode failed: " + cause;
    case Kind::Resample: return "audio resample failed: " + cause;
  }
  // Reached only by a kind without a case above; the cause then stands without a prefix.
  return cause;
}

}  // namespace kivo::core
