#pragma once
// Model archives and model folders made at test time: zstd-compressed tar files with any kind
// of entry (safe or not), and the seven model files with plausible sizes.

#include <filesystem>
#include <string>
#include <vector>

namespace kivo::app::fixture {

enum class EntryKind { File, Folder, Symlink, Hardlink, Device };

struct ArchiveEntry {
  std::string name;
  EntryKind kind = EntryKind::File;
  std::string data;  // a file's content
  std::string link;  // where a link points
};

// Writes the entries, in order, as a zstd-compressed tar.
void write_archive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries);

// The seven model files, each 102,400 bytes whose content depends on `variant`.
std::vector<ArchiveEntry> model_entries(char variant = 'a');

// The same files written into `folder` (created when missing).
void write_model_files(const std::filesystem::path& folder, char variant = 'a');

// The whole content of a file ("" when it cannot be read).
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace kivo::app::fixture
