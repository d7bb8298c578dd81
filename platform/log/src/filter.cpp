/*
 * Turns directive text into a list of target and level pairs and decides from it whether an event
 * passes. Parsing is all or nothing: one bad piece rejects the whole text, and choose then moves
 * on to the next source and finally to the defaults. Lookups scan the list on each call and change
 * nothing.
 */
#include "kivo/log/filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kivo::log {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A level name, or "off"; case does not matter.
std::expected<std::optional<Level>, std::string> parse_level(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  // An empty optional is a successful result meaning off, distinct from the error below.
  if (lower == "off") return std::optional<Level>{};
  return std::unexpected("invalid level: " + std::string(text));
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::ranges::all_of(target, [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

// Severity rank: higher is more severe. An event passes when its rank is at least the
// directive's.
int rank(Level level) { return static_cast<int>(level); }

}  // namespace

std::expected<Filter, std::string> Filter::parse(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto piece = trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    // One past the end stops the loop. For "info,ort=warn" (13 characters) start goes 0, 5, 14.
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    // Stray commas are harmless: "info,,ort=warn" gives two directives.
    if (piece.empty()) continue;
    Directive directive;
    const auto equals = piece.find('=');
    // Without "=" the whole piece must be a level, so "ort" alone fails. The split is at the first
    // "=", so "a=b=info" fails on the level "b=info".
    auto level = parse_level(trim(piece.substr(equals == piece.npos ? 0 : equals + 1)));
    if (!level) return std::unexpected(level.error());
    if (equals != piece.npos) {
      const auto target = trim(piece.substr(0, equals));
      if (!valid_target(target)) return std::unexpected("invalid target: " + std::string(target));
      directive.target = std::string(target);
    }
    directive.level = *level;
    filter.directives_.push_back(std::move(directive));
  }
  if (filter.directives_.empty()) return std::unexpected("no filter directives");
  return filter;
}

Filter Filter::defaults() {
  Filter filter;
  filter.directives_ = {
      Directive{std::nullopt, Level::Info},
      Directive{std::string(kInferenceTarget), Level::Warn},
      Directive{std::string(kOnnxRuntimeTarget), Level::Warn},
  };
  return filter;
}

Filter Filter::choose(const char* primary, const char* standard) {
  for (const char* text : {primary, standard}) {
    if (text == nullptr) continue;
    // A text that doesn't parse is passed over, just like an unset variable.
    if (auto filter = parse(text)) return *std::move(filter);
  }
  return defaults();
}

Filter Filter::from_environment() { return choose(std::getenv(kFilterVariable), std::getenv(kStandardFilterVariable)); }

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  std::size_t best_length = 0;
  const Directive* fallback = nullptr;
  for (const auto& directive : directives_) {
    if (!directive.target) {
      // With several bare levels, the last one counts.
      fallback = &directive;
      continue;
    }
    const auto& prefix = *directive.target;
    // Matching is by plain text prefix. The >= lets the later of two equal targets win:
    // "ort=info,ort=error" acts as error.
    if (target.starts_with(prefix) && (best == nullptr || prefix.size() >= best_length)) {
      best = &directive;
      best_length = prefix.size();
    }
  }
  const Directive* decider = best != nullptr ? best : fallback;
  // The deciding directive is final: with "info,ort=off" an ort event is refused and does not fall
  // back to info. With no decider, nothing passes.
  return decider != nullptr && decider->level && rank(level) >= rank(*decider->level);
}

std::optional<Level> Filter::max_level() const {
  std::optional<Level> most;
  for (const auto& directive : directives_) {
    // The lowest rank is the most verbose, so the defaults give Info. Off directives add nothing.
    if (directive.level && (!most || rank(*directive.level) < rank(*most))) most = directive.level;
  }
  return most;
}

}  // namespace kivo::log
