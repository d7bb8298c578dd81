#pragma once
// Unpacking the model archive into its folder, refusing every entry that could write elsewhere.

#include <expected>
#include <filesystem>
#include <string>

namespace kivo::app {

// Unpacks the zstd-compressed tar `archive` into the existing folder `target`. Only regular
// files and folders with relative names free of ".." are taken; files are created anew
// (never through a link, never over an existing file) with mode 0644, folders with 0755.
// Any other entry (a link, a device, an absolute name, "..") fails the unpack with
// "unsafe entry in model archive: ..." and nothing is ever written outside `target`.
std::expected<void, std::string> unpack_models_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& target);

}  // namespace kivo::app
