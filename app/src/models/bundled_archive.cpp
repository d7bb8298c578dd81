/*
 * Finds the model archive in the resource folder and unpacks it into the data folder's models
 * folder, unless an intact copy is already there. The archive is hashed first and refused on a
 * mismatch; then the marker, the file checks and the recorded digests decide whether the present
 * folder is kept. Otherwise the folder is emptied, unpacked, validated, given its digests and,
 * last of all, its marker, so an install cut short midway is done again on the next call.
 */
#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "file_kind.hpp"
#include "kivo/app/archive_unpack.hpp"
#include "kivo/app/bundled_archive.hpp"
#include "kivo/app/model_digests.hpp"
#include "kivo/app/model_files.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/log/log.hpp"
#include "posix_file.hpp"

namespace kivo::app {
namespace {

constexpr const char* kArchiveName = "models.dat";
constexpr const char* kCompanionName = "models.dat.sha256";
constexpr const char* kMarkerName = ".installed_sha256";

// Equal when both are 64 characters long and equal letter case aside.
bool same_digest(std::string_view a, std::string_view b) {
  return a.size() == 64 && b.size() == 64 && std::ranges::equal(a, b, [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, which a plain char can
           // hold, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The marker's content without white space at either end; none when it cannot be read.
std::optional<std::string> read_marker(const std::filesystem::path& marker) {
  std::ifstream in(marker, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kWhiteSpace);
  // A blank marker reads as an empty string; without this return, substr would be given npos and
  // throw.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::expected<void, std::string> write_marker(const std::filesystem::path& marker, std::string_view digest) {
  // With O_NOFOLLOW a link under the marker's name makes the open fail instead of having its
  // target overwritten.
  posix_file::Fd file(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.is_open()) return std::unexpected(posix_file::system_text(errno));
  if (auto written = posix_file::write_all(file, digest); !written) return written;
  return file.close();
}

// An empty models folder: whatever was there is removed first.
std::expected<void, std::string> fresh_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // A missing folder is no error here, and a link is removed itself, not what it points to. The
  // real folder made next is what unpack_models_archive needs: it refuses to open a link, and it
  // creates files only where none exist.
  std::filesystem::remove_all(folder, ec);
  if (!ec) std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace

std::optional<std::filesystem::path> find_bundled_archive(const std::filesystem::path& resource_dir) {
  const std::array candidates = {
      resource_dir / "_up_" / "runtime",
      resource_dir / "runtime",
      resource_dir / "_up_" / "pretrained_models",
      resource_dir / "pretrained_models",
      resource_dir,
  };
  for (const auto& folder : candidates) {
    // The first folder holding both files wins. The companion only has to be there; the digest to
    // match comes from the caller.
    if (is_file(folder / kArchiveName) && is_file(folder / kCompanionName)) return folder;
  }
  return std::nullopt;
}

std::expected<std::optional<std::filesystem::path>, std::string> install_bundled_models(
    const std::filesystem::path& resource_dir, const core::DataDir& data_dir, std::string_view expected_digest) {
  const auto folder = find_bundled_archive(resource_dir);
  // No archive is a success without a path, which the caller can tell from a failed install.
  if (!folder) return std::nullopt;
  const auto archive = *folder / kArchiveName;

  // Hashed before the marker is looked at, so a changed archive is refused even when its models
  // are already unpacked.
  const auto actual = core::sha256_file(archive);
  if (!actual) return std::unexpected(actual.error());
  if (!same_digest(*actual, expected_digest)) {
    log::error(kModelArchiveTarget, "bundled models SHA mismatch — refusing to use archive",
               {log::field("expected", expected_digest), log::field("actual", *actual),
                log::field("archive", archive.string())});
    return std::unexpected(
        fmt::format("bundled model archive is corrupted (SHA mismatch).\nExpected: {}\nActual:   {}\nReinstall Kivo.",
                    expected_digest, *actual));
  }

  const auto models = data_dir.models();
  const auto marker = models / kMarkerName;
  // An unreadable marker gives none, which equals no digest and so leads to unpacking.
  if (read_marker(marker) == expected_digest) {
    auto intact = validate_model_files(models);
    if (intact) intact = check_model_digests(models);
    if (intact) return models;
    log::warn(kModelArchiveTarget, "unpacked models damaged; unpacking them again",
              {log::field("reason", intact.error()), log::field("target", models.string())});
  }
  if (auto fresh = fresh_folder(models); !fresh) return std::unexpected(fresh.error());
  if (auto unpacked = unpack_models_archive(archive, models); !unpacked) return std::unexpected(unpacked.error());
  if (auto valid = validate_model_files(models); !valid) return std::unexpected(valid.error());
  if (auto recorded = record_model_digests(models); !recorded) return std::unexpected(recorded.error());
  if (auto written = write_marker(marker, expected_digest); !written) return std::unexpected(written.error());
  log::info(kModelArchiveTarget, "extracted bundled models",
            {log::field("sha", expected_digest), log::field("target", models.string())});
  return models;
}

}  // namespace kivo::app
