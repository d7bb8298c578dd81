#pragma once
// Filter directives: "level" or "target=level", comma separated. The directive with the
// longest matching target prefix decides; a bare level applies to every other target.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kivo/log/record.hpp"

namespace kivo::log {

// The environment variables read for the filter, first choice first.
inline constexpr const char* kFilterVariable = "KIVO_LOG";
inline constexpr const char* kStandardFilterVariable = "KIVO_LOG_FILTER";

// Targets of the inference layer and of the ONNX Runtime lines it forwards.
inline constexpr std::string_view kInferenceTarget = "ort";
inline constexpr std::string_view kOnnxRuntimeTarget = "onnxruntime";

struct Directive {
  std::optional<std::string> target;  // none: every target
  std::optional<Level> level;         // none: off
};

class Filter {
 public:
  // Parses directive text. Empty text, an empty directive list or any bad directive fails.
  static std::expected<Filter, std::string> parse(std::string_view text);
  // info everywhere, warn for the inference layer and the forwarded runtime lines.
  static Filter defaults();
  // KIVO_LOG, then KIVO_LOG_FILTER, then the defaults: the first that parses wins.
  static Filter from_environment();
  // As from_environment, with the two variable values given.
  static Filter choose(const char* primary, const char* standard);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive allows (none: everything off).
  std::optional<Level> max_level() const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

}  // namespace kivo::log
