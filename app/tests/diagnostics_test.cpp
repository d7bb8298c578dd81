// The diagnostics zip, read back with libarchive and by its central directory.
#include "kivo/app/diagnostics.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "kivo/app/version.hpp"
#include "kivo/text/utf8.hpp"
#include "library_fixture.hpp"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A fixed time with a fraction: the report's text keeps the 123 milliseconds, while the default
// file name stops at whole seconds.
const system_clock::time_point kNow =
    sys_days{March / 1 / 2026} + hours(8) + minutes(15) + seconds(30) + milliseconds(123);

constexpr std::string_view kEmptySummary =
    "total_songs: 0\n\nrecent_error_messages (newest first, up to 20):\n  (none)\n";

// Binary mode keeps each byte as stored, which the zip offsets and the before-and-after
// comparisons depend on. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of its statement and the
// content can be read back at once.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// One zip entry seen from two sides: libarchive fills the name and content, the central directory
// the rest. The defaults differ from what the tests expect, so a record that was never read cannot
// pass.
struct ZipEntry {
  std::string name;
  std::string content;
  // From the central directory.
  int method = -1;
  std::uint16_t dos_time = 0xffff;
  std::uint16_t dos_date = 0xffff;
  std::uint32_t unix_mode = 0;
  std::uint32_t compressed_size = 0;
};

// Reads a little-endian number of `width` bytes, at most 4, starting from its last byte: for the
// bytes 34 12 the value goes from 0x12 to 0x1234. An offset past the end throws from `at` and
// fails the test.
std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Every entry with its content (libarchive) and its central-directory record.
std::vector<ZipEntry> read_zip(const fs::path& path) {
  std::vector<ZipEntry> entries;
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 16384) != ARCHIVE_OK) {
    ADD_FAILURE() << archive_error_string(reader.get());
    return entries;
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    ZipEntry read{.name = archive_entry_pathname(entry)};
    char buffer[4096];
    la_ssize_t n = 0;
    while ((n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) read.content.append(buffer, n);
    entries.push_back(std::move(read));
  }

  const std::string bytes = read_file(path);
  // The end record lies behind all entry data, so the search runs backwards; the same four bytes
  // inside an entry would otherwise be found first.
  const auto end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) {
    ADD_FAILURE() << "no end of central directory";
    return entries;
  }
  // In the end record, the field at 16 is where the central directory starts and the one at 10 is
  // its number of entries.
  std::size_t at = little(bytes, end + 16, 4);
  const std::size_t count = little(bytes, end + 10, 2);
  EXPECT_EQ(count, entries.size());
  // Pairs records with entries by position, which holds only if both are in the same order; the
  // name check below verifies that. The second bound keeps a wrong count from indexing past the
  // vector.
  for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
    EXPECT_EQ(bytes.substr(at, 4), std::string("PK\x01\x02", 4));
    auto& e = entries[i];
    e.method = static_cast<int>(little(bytes, at + 10, 2));
    e.dos_time = static_cast<std::uint16_t>(little(bytes, at + 12, 2));
    e.dos_date = static_cast<std::uint16_t>(little(bytes, at + 14, 2));
    e.compressed_size = little(bytes, at + 20, 4);
    // The upper half of the external attributes holds the Unix mode: 0x81A40000 becomes 0x81A4,
    // which is 0100644, a regular file with rw-r--r--.
    e.unix_mode = little(bytes, at + 38, 4) >> 16;
    const std::size_t name_length = little(bytes, at + 28, 2);
    EXPECT_EQ(bytes.substr(at + 46, name_length), e.name);
    // A record is 46 fixed bytes followed by name, extra field and comment. With neither of the
    // last two, "system_info.txt" takes 46 + 15 = 61 bytes.
    at += 46 + name_length + little(bytes, at + 30, 2) + little(bytes, at + 32, 2);
  }
  return entries;
}

// Raw Deflate of `data` as zlib makes it at `level`.
std::size_t deflated_size(std::string_view data, int level) {
  z_stream stream{};
  // Negative window bits give raw Deflate without zlib's header and checksum, the form a zip
  // stores, so the result can be compared with an entry's compressed size.
  deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // A buffer of deflateBound's size lets the single Z_FINISH call below complete the stream,
  // without a loop for more output.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return size;
}

std::vector<std::string> names(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// GoogleTest builds a new fixture object for each test, so songs and files added through
// `library_` in one test are not carried over by this object to the next.
class Diagnostics : public ::testing::Test {
 protected:
  const core::DataDir& data_dir() { return library_.data_dir(); }
  std::string summary() { return library_summary_text(data_dir().library_db()); }

  LibraryFixture library_;
};

TEST_F(Diagnostics, EntriesTheirOrderAndTheirSettings) {
  std::string log_text;
  // The minutes run through 0 to 59 five times, while i * 7919 % 1000 scatters the line numbers
  // (919, 838, 757 and so on). The text is repetitive but not uniform, which lets compression
  // levels 1 and 6 end in different sizes.
  for (int i = 0; i < 300; ++i)
    log_text += fmt::format("2026-03-01T08:{:02}:00.000000Z  INFO kivo_app: line {}\n", i % 60, i * 7919 % 1000);
  write_file(data_dir().logs() / "kivo.log", log_text);
  // Five things in the log folder test the selection: an empty log is still packed, but a
  // subfolder's file, a name with the invalid UTF-8 byte 0xff and a symbolic link are left out.
  write_file(data_dir().logs() / "panic.log", "");
  write_file(data_dir().logs() / "old" / "kivo.log", "in a subfolder");
  write_file(data_dir().logs() / "bad\xff.log", "a name that is not text");
  fs::create_symlink(data_dir().logs() / "kivo.log", data_dir().logs() / "link.log");
  library_.add_song({.status = "error", .error_message = "decode failed"});

  const auto target = library_.data_dir().root / "out" / "report.zip";
  fs::create_directories(target.parent_path());
  const auto written = export_diagnostics(data_dir(), data_dir().library_db(), target, kNow);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, target);

  // A directory listing has no guaranteed order, so the expected names are taken from a listing of
  // the same folder instead of being written down. The two generated texts follow the logs.
  std::vector<std::string> expected_names;
  for (const auto& entry : fs::directory_iterator(data_dir().logs())) {  // the listing's own order
    const auto name = entry.path().filename().string();
    if (name == "kivo.log" || name == "panic.log") expected_names.push_back("logs/" + name);
  }
  expected_names.push_back("system_info.txt");
  expected_names.push_back("library_summary.txt");
  const auto entries = read_zip(target);
  // Has to stop the test on a mismatch, because the checks at the end index the last two entries.
  ASSERT_EQ(names(entries), expected_names);
  for (const auto& e : entries) {
    EXPECT_EQ(e.method, 8) << e.name;
    EXPECT_EQ(e.dos_time, 0) << e.name;
    // A DOS date packs years since 1980, month and day, so this is 1 January 1980, or 33. With the
    // zero time it shows that entries carry a constant date, not that of the log file or of kNow.
    EXPECT_EQ(e.dos_date, (0 << 9) | (1 << 5) | 1) << e.name;
    EXPECT_EQ(e.unix_mode, 0100644u) << e.name;
    if (e.name == "logs/kivo.log") {
      EXPECT_EQ(e.content, log_text);
      EXPECT_EQ(e.compressed_size, deflated_size(log_text, 6));
      EXPECT_NE(deflated_size(log_text, 6), deflated_size(log_text, 1));  // the level shows in the size
    }
    if (e.name == "logs/panic.log") {
      EXPECT_EQ(e.content, "");
    }
  }
  EXPECT_EQ(entries[entries.size() - 2].content,
            fmt::format("app_version: {}\nos: linux\nfamily: unix\narch: x86_64\ndata_dir: {}\n"
                        "generated_at: 2026-03-01T08:15:30.123+00:00\n",
                        kVersion, data_dir().root.string()));
  EXPECT_EQ(entries.back().content,
            "total_songs: 1\n  error: 1\n\nrecent_error_messages (newest first, up to 20):\n  - decode failed\n");
}

TEST_F(Diagnostics, DefaultTargetWithoutLogsOrLibrary) {
  const auto written = export_diagnostics(data_dir(), data_dir().library_db(), std::nullopt, kNow);
  ASSERT_TRUE(written.has_value()) << written.error();
  // With no target given, the name comes from kNow in UTC: 08:15:30.123 on 1 March 2026 becomes
  // 20260301T081530Z.
  EXPECT_EQ(*written, data_dir().root / "diagnostics-20260301T081530Z.zip");
  const auto entries = read_zip(*written);
  ASSERT_EQ(names(entries), (std::vector<std::string>{"system_info.txt", "library_summary.txt"}));
  EXPECT_EQ(entries[1].content, kEmptySummary);
  EXPECT_TRUE(fs::is_regular_file(data_dir().library_db()));  // opening the summary made the library
}

TEST_F(Diagnostics, LibrarySummary) {
  EXPECT_EQ(summary(), kEmptySummary);

  library_.add_song({.status = "ready"});
  library_.add_song({.status = "error"});  // failed without a message: counted, not listed
  // Twenty-five messages exceed the limit of 20, so the list has to drop the oldest ones.
  for (int i = 1; i <= 25; ++i) {
    library_.add_song({.status = "error", .error_message = fmt::format("failure {}", i)});
  }
  library_.add_song({.status = "analyzing", .error_message = "not an error status"});
  // Each CR and each LF turns into one space, so the pair after "two" leaves two spaces and the
  // message stays on one line of the report.
  library_.add_song({.status = "error", .error_message = "two\r\nlines\rand\nmore"});
  std::string expected =
      "total_songs: 29\n  analyzing: 1\n  error: 27\n  ready: 1\n\nrecent_error_messages (newest first, up to "
      "20):\n  - two  lines and more\n";
  // The newest message takes the first of 20 places, leaving 19 for failures 25 down to 7. The
  // totals add up as 1 ready, 1 analyzing and 1 + 25 + 1 = 27 errors, 29 songs in all.
  for (int i = 25; i >= 7; --i) expected += fmt::format("  - failure {}\n", i);
  EXPECT_EQ(summary(), expected);

  // A folder in the library's place makes opening it fail. The file must go first, as a directory
  // cannot be created over it. The summary then carries the error as text, so a broken library can
  // still be reported.
  fs::remove(data_dir().library_db());
  fs::create_directories(data_dir().library_db());
  EXPECT_TRUE(summary().starts_with("library_db_open_error: ")) << summary();
  EXPECT_TRUE(summary().ends_with("\n"));
}

TEST_F(Diagnostics, FailuresAndTargetsThatAreNotPlainFiles) {
  // Here the target's parent exists but is a plain file, which gets the same answer as a missing
  // folder.
  write_file(data_dir().root / "a-file", "x");
  const auto under_file =
      export_diagnostics(data_dir(), data_dir().library_db(), data_dir().root / "a-file" / "d.zip", kNow);
  EXPECT_EQ(under_file.error(), fmt::format("create zip failed at {}: its folder does not exist",
                                            (data_dir().root / "a-file" / "d.zip").string()));

  const auto folder = data_dir().root / "folder.zip";
  fs::create_directories(folder);
  EXPECT_TRUE(export_diagnostics(data_dir(), data_dir().library_db(), folder, kNow)
                  .error()
                  .starts_with(fmt::format("create zip failed at {}: ", folder.string())));

  // The link's own name ends in ".zip", so the name rule does not stop it. The export has to fail
  // and leave the file behind the link as it was.
  const auto precious = data_dir().root / "precious.txt";
  write_file(precious, "keep me");
  const auto link = data_dir().root / "link.zip";
  fs::create_symlink(precious, link);
  EXPECT_FALSE(export_diagnostics(data_dir(), data_dir().library_db(), link, kNow).has_value());
  EXPECT_EQ(read_file(precious), "keep me");

  const auto existing = data_dir().root / "old.zip";
  // The old content is no zip, so two readable entries can only come from the new report.
  write_file(existing, std::string(100000, 'x'));
  ASSERT_TRUE(export_diagnostics(data_dir(), data_dir().library_db(), existing, kNow).has_value());
  EXPECT_EQ(read_zip(existing).size(), 2u);
}

// Only a ".zip" in a folder that exists, and never among the library's own files: a script that
// names the library itself, a folder that is not there or a file in the song cache is refused
// before anything is written.
TEST_F(Diagnostics, TargetsThatWouldHarmTheLibraryAreRefused) {
  library_.add_song({.status = "ready"});
  // Taken after the song is added, so any later difference comes from an export.
  const auto library_bytes = read_file(data_dir().library_db());
  // Satisfies the name rule and lies in an existing folder, so only its place in the song cache
  // can be the reason for refusal.
  const auto cache_file = data_dir().cache_root() / library_.hash_of(1) / "report.zip";
  write_file(cache_file, "a song's file");
  write_file(data_dir().models() / "x.onnx", "a model");
  const auto elsewhere = data_dir().root.parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  // Makes a path that looks as if it were outside the library but leads into the cache, so
  // comparing path text alone would let it through.
  fs::create_directory_symlink(data_dir().cache_root(), elsewhere / "cache-link");
  struct Case {
    fs::path target;
    std::string reason;
  };
  const Case cases[] = {
      {data_dir().library_db(), "the report is written only to a file whose name ends in \".zip\""},
      {elsewhere / "report.ZIP", "the report is written only to a file whose name ends in \".zip\""},
      {elsewhere / "report.zip.txt", "the report is written only to a file whose name ends in \".zip\""},
      {elsewhere / "new" / "deeper" / "report.zip", "its folder does not exist"},
      {cache_file, "it would lie in the library's own files (library.db, cache, models)"},
      {data_dir().cache_root() / "report.zip", "it would lie in the library's own files (library.db, cache, models)"},
      {data_dir().models() / "report.zip", "it would lie in the library's own files (library.db, cache, models)"},
      {elsewhere / "cache-link" / "report.zip", "it would lie in the library's own files (library.db, cache, models)"},
      {data_dir().root / "logs" / ".." / "cache" / "r.zip",
       "it would lie in the library's own files (library.db, cache, models)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    // The "logs/../cache" case resolves only while the logs folder exists; without it the target's
    // folder would count as missing and the reason would differ.
    fs::create_directories(data_dir().logs());
    const auto refused = export_diagnostics(data_dir(), data_dir().library_db(), c.target, kNow);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), fmt::format("create zip failed at {}: {}", c.target.string(), c.reason));
  }
  EXPECT_EQ(read_file(data_dir().library_db()), library_bytes);
  EXPECT_EQ(read_file(cache_file), "a song's file");
  EXPECT_FALSE(fs::exists(elsewhere / "new"));
  EXPECT_EQ(library_.run("export_diagnostics", {{"targetPath", data_dir().library_db().string()}}).error(),
            fmt::format("create zip failed at {}: the report is written only to a file whose name ends in \".zip\"",
                        data_dir().library_db().string()));

  // A ".zip" that is another name of the library's file is replaced, never written through.
  fs::create_hard_link(data_dir().library_db(), elsewhere / "linked.zip");
  ASSERT_TRUE(export_diagnostics(data_dir(), data_dir().library_db(), elsewhere / "linked.zip", kNow).has_value());
  // Both names refer to one file on disk, so writing through linked.zip would have changed these
  // bytes too. Replacing it swaps only that name.
  EXPECT_EQ(read_file(data_dir().library_db()), library_bytes);
  EXPECT_EQ(read_zip(elsewhere / "linked.zip").size(), 2u);
  EXPECT_FALSE(fs::exists(elsewhere / "linked.zip.tmp"));
}

TEST_F(Diagnostics, CommandAnswersThePath) {
  fs::create_directories(data_dir().root);
  const auto target = data_dir().root / "from-page.zip";
  const auto reply = library_.run("export_diagnostics", {{"targetPath", target.string()}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, target.string());
  // JSON null stands for no target. The command takes no fixed time here, so only the start of the
  // default name can be checked.
  const auto by_default = library_.run("export_diagnostics", {{"targetPath", nullptr}});
  ASSERT_TRUE(by_default.has_value()) << by_default.error();
  EXPECT_TRUE(fs::path(by_default->get<std::string>()).filename().string().starts_with("diagnostics-"));
  EXPECT_EQ(library_.run("export_diagnostics", {{"targetPath", 1}}).error(),
            "invalid args `targetPath` for command `export_diagnostics`: invalid type: an integer, expected a string "
            "or null");
}

}  // namespace
}  // namespace kivo::app
