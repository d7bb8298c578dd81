#pragma once
// Unicode text checks without a Unicode library, for text that comes from outside: the
// library's, the page's, file names and a child process's output.

#include <string>
#include <string_view>

namespace kivo::text {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without Unicode White_Space characters at either end. Expects valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// `bytes` as UTF-8 text, every malformed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace kivo::text
