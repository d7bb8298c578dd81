// Asking the asset path for any address: it serves only regular files inside the scope, answers
// "not found" only for addresses inside it, and with no scope serves nothing. The input is the
// percent-encoded path; a leading "~" stands for the home folder of a fixed tree, a leading "!"
// asks with an empty scope.

#include <sys/stat.h>

#include <fstream>

#include "fuzz_support.hpp"
#include "kivo/shell/asset_scope.hpp"

namespace {

namespace fs = std::filesystem;

// home/Kivo/{library.db, cache/abc/{vocals.flac, alias.flac -> vocals, escape.flac -> library.db,
// pipe.flac (FIFO), zero.flac -> /dev/zero}, cache2/x.flac}
const fs::path& home() {
  static const fs::path dir = [] {
    const auto h = kivo::fuzz::scratch_dir() / "home";
    const auto song = h / "Kivo" / "cache" / "abc";
    fs::create_directories(song);
    fs::create_directories(h / "Kivo" / "cache2");
    std::ofstream(song / "vocals.flac") << "stem";
    std::ofstream(h / "Kivo" / "library.db") << "library";
    std::ofstream(h / "Kivo" / "cache2" / "x.flac") << "other";
    fs::create_symlink(song / "vocals.flac", song / "alias.flac");
    fs::create_symlink(h / "Kivo" / "library.db", song / "escape.flac");
    fs::create_symlink("/dev/zero", song / "zero.flac");
    ::mkfifo((song / "pipe.flac").c_str(), 0644);
    return fs::canonical(h);
  }();
  return dir;
}

bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return p != path.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::check;
  using kivo::shell::AssetStatus;
  std::string request(reinterpret_cast<const char*>(data), size);
  const bool no_scope = request.starts_with('!');
  if (no_scope) request.erase(0, 1);
  if (request.starts_with('~')) request.replace(0, 1, home().string());
  const fs::path root = no_scope ? fs::path() : home() / "Kivo" / "cache";

  const auto lookup = kivo::shell::resolve_asset(request, root);
  if (no_scope) {
    check(lookup.status == AssetStatus::Forbidden, "an empty scope let something through");
    return 0;
  }
  if (lookup.status == AssetStatus::Serve) {
    check(within(lookup.file, root), "a file outside the scope served");
    check(fs::is_regular_file(fs::symlink_status(lookup.file)), "something other than a regular file served");
    check(lookup.file.filename() == "vocals.flac", "a file served that the tree does not hold in the cache");
  }
  if (lookup.status == AssetStatus::NotFound) {
    const auto decoded = kivo::shell::percent_decode(request);
    std::error_code ec;
    check(decoded && within(fs::weakly_canonical(*decoded, ec), root) && !ec,
          "not found answered for an address outside");
  }
  return 0;
}
