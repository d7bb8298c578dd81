#include "kivo/shell/asset_scope.hpp"

#include <algorithm>
#include <system_error>

namespace kivo::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `path` is `root` itself or lies below it, compared by whole components.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The root as the file system sees it; lexically normal when it does not exist yet.
std::filesystem::path canonical_root(const std::filesystem::path& root) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(root, ec);
  return ec ? root.lexically_normal() : resolved;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

AssetLookup resolve_asset(std::string_view encoded_path, const std::filesystem::path& scope_root) {
  const auto decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty()) return {};
  const std::filesystem::path requested(*decoded);
  // No scope configured means no folder is open to the page (an empty root would hold everything).
  if (!requested.is_absolute() || scope_root.empty()) return {};

  const auto root = canonical_root(scope_root);
  std::error_code ec;
  const auto file = std::filesystem::canonical(requested, ec);
  if (ec) {
    // Missing: 404 only when the address would lie inside the scope, so that the answer
    // tells nothing about files elsewhere.
    std::error_code weak_ec;
    const auto resolved = std::filesystem::weakly_canonical(requested, weak_ec);
    if (!weak_ec && is_within(resolved, root) && resolved != root) return {AssetStatus::NotFound, {}};
    return {};
  }
  if (!is_within(file, root) || file == root) return {};
  if (!std::filesystem::is_regular_file(file, ec) || ec) return {};
  return {AssetStatus::Serve, file};
}

}  // namespace kivo::shell
