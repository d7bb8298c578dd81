/*
 * Builds a real folder tree with links for each test, hands resolve_asset a percent-encoded path
 * and a scope folder, and compares the status it returns. The expected results describe the rule:
 * the path is decoded, links and dot segments are followed, and where it ends up is measured
 * against the scope. Serve is for regular files inside, NotFound for missing paths inside,
 * Forbidden for the rest. The last test checks percent_decode by itself.
 */
#include "kivo/shell/asset_scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kivo/shell/shell.hpp"
#include "kivo/testing/paths.hpp"

namespace kivo::shell {
namespace {

namespace fs = std::filesystem;

// Escapes everything but ASCII letters, digits, '-', '_' and '.', so the slashes of a path are
// encoded too and the whole path travels as one segment.
std::string encode_all(std::string_view text) {
  std::string out;
  // The unsigned type matters: a byte such as 0xC3 would be negative in a signed char, which
  // std::isalnum does not accept and which would index before the start of kHex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      // High half first, then low: '/' is 0x2F, giving kHex[2] and kHex[15], so "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void write_file(const fs::path& path) {
  // An ofstream does not create folders, so the parents have to exist before it opens the file.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "data";
}

// A home folder with a song cache, the library beside it, a sibling folder whose name
// starts like the cache's, and links leading in and out.
class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(kivo() / "cache" / "abc" / "vocals.flac");
    write_file(kivo() / "cache" / "abc" / "my song \xC3\xBC.flac");
    write_file(kivo() / "library.db");
    write_file(kivo() / "cache2" / "x.flac");
    // By name this link lies inside the cache, but its target is the library outside; the next one
    // stays inside.
    fs::create_symlink(kivo() / "library.db", kivo() / "cache" / "abc" / "escape.flac");
    fs::create_symlink(kivo() / "cache" / "abc" / "vocals.flac", kivo() / "cache" / "abc" / "alias.flac");
    // Points at the home folder itself, so every path below it has a second spelling through
    // "linked-home".
    fs::create_directory_symlink(home_.path(), home_.path() / "linked-home");
  }

  fs::path kivo() const { return home_.path() / "Kivo"; }
  fs::path root() const { return kivo() / "cache"; }

  // GoogleTest makes a new fixture object for each test, so no test sees another's files.
  testing::TempDir home_;
};

TEST_F(AssetScopeTest, ServesOnlyRegularFilesInsideTheCache) {
  const auto cache = root().string();
  const auto kivo_dir = kivo().string();
  struct Case {
    std::string name;
    std::string encoded;
    AssetStatus expected;
  };
  // A missing path outside the scope is Forbidden, not NotFound, so the answer does not tell
  // whether a file exists there. "/abc/../../library.db" climbs from abc to the cache and then to
  // Kivo, where the library is. "cache2" begins with the same text as "cache", so comparing plain
  // string prefixes would let it through. An encoded NUL would end a C string early, at
  // "vocals.flac".
  const Case cases[] = {
      {"stem, plain path", cache + "/abc/vocals.flac", AssetStatus::Serve},
      {"stem, every separator encoded", encode_all(cache + "/abc/vocals.flac"), AssetStatus::Serve},
      {"blank and non-ASCII name", encode_all(cache + "/abc/my song \xC3\xBC.flac"), AssetStatus::Serve},
      {"link to a file inside", cache + "/abc/alias.flac", AssetStatus::Serve},
      {"library beside the cache", kivo_dir + "/library.db", AssetStatus::Forbidden},
      {"dot segments out", cache + "/abc/../../library.db", AssetStatus::Forbidden},
      {"encoded slashes and dots out", cache + "%2F..%2Flibrary.db", AssetStatus::Forbidden},
      {"encoded dots out", cache + "/%2E%2E/library.db", AssetStatus::Forbidden},
      {"link pointing out", cache + "/abc/escape.flac", AssetStatus::Forbidden},
      {"sibling with the same prefix", kivo_dir + "/cache2/x.flac", AssetStatus::Forbidden},
      {"missing stem", cache + "/abc/instrumental.flac", AssetStatus::NotFound},
      {"missing file outside", kivo_dir + "/nothing.db", AssetStatus::Forbidden},
      {"missing file via dots out", cache + "/../nothing.db", AssetStatus::Forbidden},
      {"a folder", cache + "/abc", AssetStatus::Forbidden},
      {"the cache itself", cache, AssetStatus::Forbidden},
      {"relative path", "Kivo/cache/abc/vocals.flac", AssetStatus::Forbidden},
      {"empty", "", AssetStatus::Forbidden},
      {"bad escape", cache + "/abc/vocals%zz.flac", AssetStatus::Forbidden},
      {"cut escape", cache + "/abc/vocals.flac%2", AssetStatus::Forbidden},
      {"encoded NUL", cache + "/abc/vocals.flac%00.txt", AssetStatus::Forbidden},
      {"through a linked home", (home_.path() / "linked-home" / "Kivo" / "cache" / "abc" / "vocals.flac").string(),
       AssetStatus::Serve},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_asset(c.encoded, root()).status, c.expected) << c.name << ": " << c.encoded;
  }
}

// The lookup returns the file behind the link, so alias.flac comes back as vocals.flac and what is
// opened is the path that was checked.
TEST_F(AssetScopeTest, ServedFileIsTheCanonicalTarget) {
  const auto lookup = resolve_asset(root().string() + "/abc/alias.flac", root());
  ASSERT_EQ(lookup.status, AssetStatus::Serve);
  EXPECT_EQ(lookup.file, fs::canonical(root() / "abc" / "vocals.flac"));
}

// The scope is spelled through a link and the requests are not, so both sides must be resolved
// before they are compared.
TEST_F(AssetScopeTest, ScopeGivenThroughALinkStillMatches) {
  const auto linked_root = home_.path() / "linked-home" / "Kivo" / "cache";
  EXPECT_EQ(resolve_asset(root().string() + "/abc/vocals.flac", linked_root).status, AssetStatus::Serve);
  EXPECT_EQ(resolve_asset(kivo().string() + "/library.db", linked_root).status, AssetStatus::Forbidden);
}

// A scope folder that does not exist still draws a boundary: paths below it are NotFound, and an
// existing file elsewhere stays Forbidden.
TEST_F(AssetScopeTest, CacheNotYetCreatedServesNothing) {
  const auto absent = home_.path() / "Other" / "cache";
  EXPECT_EQ(resolve_asset(absent.string() + "/abc/vocals.flac", absent).status, AssetStatus::NotFound);
  EXPECT_EQ(resolve_asset(root().string() + "/abc/vocals.flac", absent).status, AssetStatus::Forbidden);
}

// A shell configured without a scope (the default) serves nothing at all.
TEST_F(AssetScopeTest, EmptyScopeServesNothing) {
  for (const auto& file : {root() / "abc" / "vocals.flac", kivo() / "library.db", fs::path("/etc/hostname")}) {
    EXPECT_EQ(resolve_asset(file.string(), fs::path()).status, AssetStatus::Forbidden) << file;
    EXPECT_EQ(resolve_asset(file.string(), Context{}.asset_scope).status, AssetStatus::Forbidden) << file;
  }
  // With an empty scope nothing counts as inside, so even a missing file is Forbidden where a real
  // scope would give NotFound.
  EXPECT_EQ(resolve_asset((root() / "abc" / "missing.flac").string(), fs::path()).status, AssetStatus::Forbidden);
}

TEST(PercentDecode, DecodesEscapesAndRefusesBadOnes) {
  // Hex digits work in either case, and %c3%bc becomes the two bytes of one UTF-8 letter.
  EXPECT_EQ(percent_decode("%2Fa%20b%c3%bc"), "/a b\xC3\xBC");
  EXPECT_EQ(percent_decode("plain"), "plain");
  // Refused in turn: no digits, one digit, a digit that is not hex, and an escape that yields NUL.
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_FALSE(percent_decode("%G0"));
  EXPECT_FALSE(percent_decode("a%00b"));
}

}  // namespace
}  // namespace kivo::shell
