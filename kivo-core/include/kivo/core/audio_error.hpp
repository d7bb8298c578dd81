#pragma once
// The error of every audio read, resample and write.

#include <string>
#include <system_error>

namespace kivo::core {

struct AudioError {
  enum class Kind { Io, Decode, Encode, Resample };

  Kind kind = Kind::Decode;
  std::string cause;         // for Io, the operating system's message
  std::error_code os_error;  // set for Io only

  static AudioError io(std::error_code error);
  static AudioError decode(std::string cause);
  static AudioError encode(std::string cause);
  static AudioError resample(std::string cause);

  // "audio io error: ", "audio decode failed: ", "audio encode failed: " or
  // "audio resample failed: " followed by the cause.
  std::string display_text() const;
};

}  // namespace kivo::core
