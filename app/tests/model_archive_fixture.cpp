/*
 * Makes model archives and model folders for tests to unpack, install or compare. The entries are
 * streamed in the given order through libarchive into a zstd-compressed tar, with names and link
 * targets passed on unchecked so that a test can store odd ones. The model set is generated once
 * in memory and used for archives and folders alike, so both hold the same bytes for the same
 * variant.
 */
#include "model_archive_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "kivo/core/pipeline.hpp"

namespace kivo::app::fixture {

// A failed ASSERT returns from this function only, so the calling test goes on unless it checks
// for the failure. The unique_ptrs free the writer and the entry on those early returns too.
void write_archive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  // Format and compression have to be chosen before the archive is opened.
  ASSERT_EQ(archive_write_set_format_pax_restricted(writer.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_add_filter_zstd(writer.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), 0644);
    switch (e.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Tar stores the size ahead of the content, so it must be known before the header is
        // written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case EntryKind::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link.c_str());
        break;
      case EntryKind::Hardlink:
        // A hard link is a regular entry that names another one and brings no content here.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.link.c_str());
        break;
      case EntryKind::Device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        // The device numbers are only recorded in the header; no device is created, so no special
        // rights are needed.
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << e.name;
    if (e.kind == EntryKind::File && !e.data.empty()) {
      ASSERT_EQ(archive_write_data(writer.get(), e.data.data(), e.data.size()), static_cast<la_ssize_t>(e.data.size()));
    }
  }
  // Closing writes out the remaining data and the end of the archive. It is checked here because
  // the deleter would discard the result.
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

std::vector<ArchiveEntry> model_entries(char variant) {
  // Only the file names are used, taken from the program's own paths so that they stay in step
  // with it.
  const auto paths = core::ModelPaths::in_dir("");
  std::vector<ArchiveEntry> entries;
  for (const auto* path : {&paths.beat, &paths.crema, &paths.btc, &paths.demucs, &paths.spleeter_vocals,
                           &paths.spleeter_accompaniment, &paths.notes}) {
    // The first line makes each file differ from the others: "beat_this_int8.onnx a" and its
    // newline are 22 bytes, then 102,378 times 'a' fill it up.
    std::string data = path->filename().string() + " " + variant + "\n";
    data.resize(102'400, variant);
    entries.push_back(ArchiveEntry{.name = path->filename().string(), .data = std::move(data)});
  }
  return entries;
}

void write_model_files(const std::filesystem::path& folder, char variant) {
  std::filesystem::create_directories(folder);
  for (const auto& entry : model_entries(variant)) write_text(folder / entry.name, entry.data);
}

// A missing file and an empty one look the same to the caller.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the file is complete on
// return. The parent folder must exist already.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace kivo::app::fixture
