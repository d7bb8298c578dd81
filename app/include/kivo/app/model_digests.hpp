#pragma once
// The digests of the model files as they were unpacked, kept beside them so that a file
// changed or cut since is found before it is loaded.

#include <expected>
#include <filesystem>
#include <string>

namespace kivo::app {

// Records the SHA-256 of each of the seven model files in `folder` in its
// ".installed_files.sha256" ("<digest>  <name>" lines, as sha256sum writes them). Fails with the
// file's name and the system's text.
std::expected<void, std::string> record_model_digests(const std::filesystem::path& folder);

// Checks the seven model files in `folder` against the recorded digests: fails with "no digests
// were recorded for the model files", "<name> is not the file that was unpacked" (changed or cut
// since), or the file's name and the system's text.
std::expected<void, std::string> check_model_digests(const std::filesystem::path& folder);

}  // namespace kivo::app
