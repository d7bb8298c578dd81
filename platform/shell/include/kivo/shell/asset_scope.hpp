#pragma once
// The asset path: the page reads local files by path, but only regular files inside one
// folder (the song cache). The check works on the canonical path, component by component,
// so "..", encoded slashes and symbolic links cannot lead out of the folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::shell {

enum class AssetStatus {
  Serve,      // a regular file inside the scope
  Forbidden,  // outside the scope, not absolute, or not a regular file (HTTP 403)
  NotFound,   // inside the scope but missing (HTTP 404)
};

struct AssetLookup {
  AssetStatus status = AssetStatus::Forbidden;
  std::filesystem::path file;  // the canonical file when status is Serve
};

// "%2F" -> "/", "%20" -> " ", ...; a bad escape, or one that decodes to NUL, yields nothing.
std::optional<std::string> percent_decode(std::string_view text);

// `encoded_path` is the percent-encoded absolute path taken from the request address. An empty
// `scope_root` serves nothing.
AssetLookup resolve_asset(std::string_view encoded_path, const std::filesystem::path& scope_root);

}  // namespace kivo::shell
