/*
 * Tests how the program gets its model files from an archive in a resource folder into its data
 * directory, and the two steps below that: unpacking an archive and checking the files. Each
 * install test lays out an `Install`, takes the digest of the archive it wrote and passes it to
 * `run`, which stands for one program start. What happened is then read from the returned value,
 * the captured log, the marker file and a sentinel file that only an unpack removes. The later
 * tests call `unpack_models_archive` and `validate_model_files` directly, on folders that they
 * damage first.
 */
#include "kivo/app/archive_unpack.hpp"
#include "kivo/app/bundled_archive.hpp"
#include "kivo/app/model_digests.hpp"
#include "kivo/app/model_files.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "kivo/core/file_hash.hpp"
#include "kivo/log/capture.hpp"
#include "kivo/testing/paths.hpp"
#include "model_archive_fixture.hpp"

namespace kivo::app {
namespace {

using fixture::ArchiveEntry;
using fixture::EntryKind;
using fixture::model_entries;
using fixture::read_text;
using fixture::write_archive;
using fixture::write_text;

// A resource folder to install from and a data directory to install into.
struct Install {
  kivo::testing::TempDir resource;
  // Must stay declared before `data`, whose initializer reads this path; members are built in
  // declaration order.
  kivo::testing::TempDir data_root;
  core::DataDir data{data_root.path()};

  std::filesystem::path models() const { return data.models(); }
  // The marker lies inside the models folder and holds the digest of the archive the folder was
  // unpacked from.
  std::filesystem::path marker() const { return models() / ".installed_sha256"; }

  // An archive (and, unless told otherwise, its companion) in `folder` below the resource
  // folder; returns the archive's digest.
  std::string put_archive(const std::filesystem::path& folder, const std::vector<ArchiveEntry>& entries,
                          bool companion = true) {
    const auto dir = resource.path() / folder;
    std::filesystem::create_directories(dir);
    write_archive(dir / "models.dat", entries);
    // The companion only has to exist: its text is no digest, yet archives with it are accepted,
    // and an archive without it counts as no archive at all.
    if (companion) write_text(dir / "models.dat.sha256", "never read\n");
    // Hashing the file just written makes the returned digest match by construction, so a case
    // that returns it unchanged gets past the hash check and can only fail later.
    return *core::sha256_file(dir / "models.dat");
  }

  // A file left in the models folder by someone else; gone after an unpack.
  void put_sentinel() {
    // The folder may not exist yet, as in the case where the sentinel is the first thing put
    // there.
    std::filesystem::create_directories(models());
    write_text(models() / "sentinel", "left over");
  }
  bool sentinel_survived() const { return std::filesystem::exists(models() / "sentinel"); }

  auto run(std::string_view digest) const { return install_bundled_models(resource.path(), data, digest); }
};

std::string upper(std::string text) {
  // `std::toupper` is undefined for a negative `char`, hence the step through `unsigned char`.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `NoArchive` is a success that holds no path, `Unpacked` and `Reused` are successes that hold the
// models folder, and `Failed` is an error text.
enum class Outcome { NoArchive, Unpacked, Reused, Failed };

// One row of the table: `arrange` runs on an empty `Install`, then a single start is made with the
// digest it returned. `error` is called for `Failed` rows only, so the others may leave it null.
struct InstallCase {
  const char* name;
  // Lays out the starting state and returns the digest the program expects.
  std::function<std::string(Install&)> arrange;
  Outcome outcome;
  // For Failed: the exact failure text, with "{digest}" standing for the arranged digest.
  std::function<std::string(const Install&, const std::string& digest)> error = nullptr;
  // For Unpacked and Reused: the content the models folder must hold (model_entries' variant).
  char variant = 'a';
};

TEST(InstallBundledModels, ArchiveFixturesAgainstStartingStates) {
  const InstallCase cases[] = {
      {"no archive anywhere", [](Install&) { return std::string(64, 'a'); }, Outcome::NoArchive},
      {"an archive without its companion",
       [](Install& in) { return in.put_archive("", model_entries(), /*companion=*/false); }, Outcome::NoArchive},
      {"fresh data directory", [](Install& in) { return in.put_archive("", model_entries()); }, Outcome::Unpacked},
      {"an archive in pretrained_models",
       [](Install& in) { return in.put_archive("pretrained_models", model_entries()); }, Outcome::Unpacked},
      {"_up_/runtime wins over runtime",
       [](Install& in) {
         in.put_archive("runtime", model_entries('r'));
         // The two archives differ in content, so their digests differ too. Returning this one
         // means that picking the `runtime` archive would end in a digest mismatch, and `'u'` then
         // confirms which files arrived.
         return in.put_archive("_up_/runtime", model_entries('u'));
       },
       Outcome::Unpacked, nullptr, 'u'},
      {"runtime wins over the resource folder itself",
       [](Install& in) {
         in.put_archive("", model_entries('x'));
         // The same proof as above: the archive in the resource folder itself has another digest
         // and another variant.
         return in.put_archive("runtime", model_entries('r'));
       },
       Outcome::Unpacked, nullptr, 'r'},
      {"a models folder with other files is replaced whole",
       [](Install& in) {
         // There is a models folder but no marker, so nothing in it is taken as installed and the
         // whole folder is replaced.
         in.put_sentinel();
         return in.put_archive("", model_entries());
       },
       Outcome::Unpacked},
      {"marker in upper case unpacks again",
       [](Install& in) {
         const auto digest = in.put_archive("", model_entries());
         fixture::write_model_files(in.models());
         in.put_sentinel();
         write_text(in.marker(), upper(digest));
         return digest;
       },
       Outcome::Unpacked},
      {"marker with a line end matches",
       [](Install& in) {
         const auto digest = in.put_archive("", model_entries());
         fixture::write_model_files(in.models());
         // Has to follow the writing of the files, since it records their digests. Without this
         // record the folder is unpacked again, as the next case shows.
         EXPECT_TRUE(record_model_digests(in.models()));
         in.put_sentinel();
         // The line end must be ignored in the comparison: the marker is the digest plus one
         // character, and the folder is still reused.
         write_text(in.marker(), digest + "\n");
         return digest;
       },
       Outcome::Reused},
      {"a folder unpacked without recording the files' digests unpacks again",
       [](Install& in) {
         const auto digest = in.put_archive("", model_entries());
         fixture::write_model_files(in.models());
         // Marker and files are as in the case above; only the recorded digests are absent, and
         // that alone turns `Reused` into `Unpacked`.
         in.put_sentinel();
         write_text(in.marker(), digest);
         return digest;
       },
       Outcome::Unpacked},
      {"marker of another archive unpacks again",
       [](Install& in) {
         // The old files are variant `'o'` while the archive holds `'a'`, so the content check
         // fails if any old file is left in place.
         fixture::write_model_files(in.models(), 'o');
         write_text(in.marker(), std::string(64, 'f'));
         return in.put_archive("", model_entries());
       },
       Outcome::Unpacked},
      {"digest in upper case in the program still accepts the archive",
       [](Install& in) { return upper(in.put_archive("", model_entries())); }, Outcome::Unpacked},
      {"digest mismatch",
       [](Install& in) {
         // The digest of the archive is dropped on purpose, and the expected text works it out
         // again from the file.
         in.put_archive("", model_entries());
         return std::string(64, '0');
       },
       Outcome::Failed,
       [](const Install& in, const std::string& digest) {
         return "bundled model archive is corrupted (SHA mismatch).\nExpected: " + digest +
                "\nActual:   " + *core::sha256_file(in.resource.path() / "models.dat") + "\nReinstall Kivo.";
       }},
      {"an archive without one model leaves no marker",
       [](Install& in) {
         auto entries = model_entries();
         // The archive itself is well formed and its digest is the one returned, so the failure
         // comes from the check of the unpacked files, not from hashing or unpacking.
         std::erase_if(entries, [](const ArchiveEntry& e) { return e.name == "crema_chord.onnx"; });
         return in.put_archive("", entries);
       },
       Outcome::Failed,
       [](const Install& in, const std::string&) {
         return "missing model file: crema_chord.onnx (expected at " + (in.models() / "crema_chord.onnx").string() +
                ")";
       }},
      {"an archive that is not zstd-compressed tar",
       [](Install& in) {
         // The digest is taken from these 4096 bytes, so the hash check passes and the error is
         // the archive reader's own. The empty companion shows again that only its presence
         // counts.
         write_text(in.resource.path() / "models.dat", std::string(4096, 'z'));
         write_text(in.resource.path() / "models.dat.sha256", "");
         return *core::sha256_file(in.resource.path() / "models.dat");
       },
       Outcome::Failed, [](const Install&, const std::string&) { return "Unrecognized archive format"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pair of folders for each case, so no marker or model file carries over to the next.
    Install in;
    const auto digest = c.arrange(in);
    // Opened after `arrange`, so that only what the start itself logs is looked at.
    log::ScopedCapture logs;
    const auto result = in.run(digest);
    const bool extracted = logs.find("extracted bundled models").has_value();
    switch (c.outcome) {
      case Outcome::NoArchive:
        ASSERT_TRUE(result.has_value()) << result.error();
        // The result has two layers: the outer one says that nothing went wrong, the inner one is
        // empty because there was nothing to install.
        EXPECT_FALSE(result->has_value());
        // Without an archive not even an empty models folder may be created.
        EXPECT_FALSE(std::filesystem::exists(in.models()));
        break;
      case Outcome::Unpacked:
      case Outcome::Reused: {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, in.models());
        // The log and the sentinel are two separate signs of an unpack. In cases that put no
        // sentinel the second check holds trivially, and the log line decides.
        EXPECT_EQ(extracted, c.outcome == Outcome::Unpacked);
        EXPECT_EQ(in.sentinel_survived(), c.outcome == Outcome::Reused);
        for (const auto& entry : model_entries(c.variant)) EXPECT_EQ(read_text(in.models() / entry.name), entry.data);
        if (c.outcome == Outcome::Unpacked) {
          // `digest` is what the program passed in, so in the case with an upper-case digest the
          // marker holds the upper-case text.
          EXPECT_EQ(read_text(in.marker()), digest);  // exactly the digest, without a line end
          const auto event = logs.find("extracted bundled models");
          EXPECT_EQ(event->target, kModelArchiveTarget);
          EXPECT_EQ(event->field_value("sha"), digest);
          EXPECT_EQ(event->field_value("target"), in.models().string());
        }
        break;
      }
      case Outcome::Failed:
        ASSERT_FALSE(result.has_value());
        // The text is built after the start because it may depend on the archive and the folder
        // paths of this case.
        EXPECT_EQ(result.error(), c.error(in, digest));
        EXPECT_FALSE(extracted);
        // A marker left by a failed start could make a later one take the folder as installed.
        EXPECT_FALSE(std::filesystem::exists(in.marker()));
        break;
    }
  }
}

TEST(InstallBundledModels, MismatchIsLoggedWithBothDigestsAndTheArchive) {
  Install in;
  // Placed in `runtime` so that the logged path has to name the archive that was really found, not
  // just the resource folder.
  const auto actual = in.put_archive("runtime", model_entries());
  log::ScopedCapture logs;
  ASSERT_FALSE(in.run(std::string(64, 'e')).has_value());
  const auto event = logs.find("bundled models SHA mismatch — refusing to use archive");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->level, log::Level::Error);
  EXPECT_EQ(event->target, kModelArchiveTarget);
  EXPECT_EQ(event->field_value("expected"), std::string(64, 'e'));
  EXPECT_EQ(event->field_value("actual"), actual);
  EXPECT_EQ(event->field_value("archive"), (in.resource.path() / "runtime" / "models.dat").string());
}

// Every start hashes the archive and checks the files, even when nothing is unpacked.
TEST(InstallBundledModels, SecondStartHashesAndChecksWithoutUnpacking) {
  Install in;
  const auto digest = in.put_archive("", model_entries());
  ASSERT_TRUE(in.run(digest).has_value());
  // Only now, after the first start: put there earlier, it would have been removed by that start's
  // own unpack.
  in.put_sentinel();
  {
    log::ScopedCapture logs;
    ASSERT_TRUE(in.run(digest).has_value());
    EXPECT_FALSE(logs.find("extracted bundled models").has_value());
    EXPECT_TRUE(in.sentinel_survived());
  }
  // The installed files and the marker are untouched and still fit `digest`; only the archive has
  // changed. The start must fail all the same, which it can only do by hashing the archive again.
  write_archive(in.resource.path() / "models.dat", model_entries('b'));
  EXPECT_TRUE(in.run(digest).error().starts_with("bundled model archive is corrupted (SHA mismatch)."));
}

// A model file changed or cut after it was unpacked is noticed at the next start and unpacked
// again, before any job loads it; an archive whose own file is too small still fails.
TEST(InstallBundledModels, DamagedUnpackedFilesAreUnpackedAgain) {
  const std::string original = model_entries()[0].data;
  const std::function<void(const std::filesystem::path&)> damages[] = {
      [](const std::filesystem::path& file) { write_text(file, "cut short"); },
      [&](const std::filesystem::path& file) {
        auto changed = original;
        // Flips one bit in the middle and keeps the length, so neither the existence check nor the
        // size check can notice it; only the recorded digest can.
        changed[changed.size() / 2] ^= 1;
        write_text(file, changed);
      },
      [](const std::filesystem::path& file) { std::filesystem::remove(file); },
  };
  for (const auto& damage : damages) {
    Install in;
    const auto digest = in.put_archive("", model_entries());
    ASSERT_TRUE(in.run(digest).has_value());
    const auto damaged = in.models() / model_entries()[0].name;
    damage(damaged);
    // The capture begins after the first start, so the extraction found below belongs to the
    // second.
    log::ScopedCapture logs;
    ASSERT_TRUE(in.run(digest).has_value());
    const auto warning = logs.find("unpacked models damaged; unpacking them again");
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->level, log::Level::Warn);
    EXPECT_TRUE(logs.find("extracted bundled models").has_value());
    EXPECT_EQ(read_text(damaged), original);
  }

  Install in;
  auto entries = model_entries();
  // The fault is now in the archive, and the digest is taken with the fault in it. Unpacking again
  // could not help, so the size check reports the 9 bytes of this text.
  entries.back().data = "cut short";
  const auto digest = in.put_archive("", entries);
  EXPECT_EQ(in.run(digest).error(),
            "model file " + entries.back().name + " is too small (9 bytes); expected at least 102400 bytes");
}

TEST(UnpackModelsArchive, RefusesUnsafeEntriesAndWritesNothingOutside) {
  struct Unsafe {
    ArchiveEntry entry;
    std::string error;
  };
  kivo::testing::TempDir base;
  // Lies in another temporary folder than the target, and the link cases point at it: following
  // such a link while writing would change this file.
  const auto outside = base / "outside.txt";
  const Unsafe cases[] = {
      {{.name = "../escaped.txt", .data = "x"},
       "unsafe entry in model archive: ../escaped.txt (a name that leaves the models folder)"},
      {{.name = "sub/../../escaped.txt", .data = "x"},
       "unsafe entry in model archive: sub/../../escaped.txt (a name that leaves the models folder)"},
      {{.name = (base / "absolute.txt").string(), .data = "x"},
       "unsafe entry in model archive: " + (base / "absolute.txt").string() + " (an absolute name)"},
      {{.name = "beat_this_int8.onnx", .kind = EntryKind::Symlink, .link = outside.string()},
       "unsafe entry in model archive: beat_this_int8.onnx (a symbolic link)"},
      {{.name = "link", .kind = EntryKind::Symlink, .link = "../outside.txt"},
       "unsafe entry in model archive: link (a symbolic link)"},
      {{.name = "crema_chord.onnx", .kind = EntryKind::Hardlink, .link = outside.string()},
       "unsafe entry in model archive: crema_chord.onnx (a hard link)"},
      {{.name = "null", .kind = EntryKind::Device}, "unsafe entry in model archive: null (a device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    kivo::testing::TempDir work;
    // From here both `../escaped.txt` and `sub/../../escaped.txt` lead to `escaped.txt` directly
    // in `work`, which is where the checks below look for it.
    const auto target = work / "models";
    std::filesystem::create_directories(target);
    // A safe entry first, then the unsafe one, then a safe one that must not arrive.
    write_archive(work / "models.dat",
                  {{.name = "before.txt", .data = "kept"}, c.entry, {.name = "after.txt", .data = "x"}});
    // Written anew for each case, so that damage done in one case is not reported again in the
    // next.
    write_text(outside, "outside");
    const auto result = unpack_models_archive(work / "models.dat", target);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(read_text(outside), "outside");
    EXPECT_FALSE(std::filesystem::exists(base / "absolute.txt"));
    EXPECT_FALSE(std::filesystem::exists(work / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(base / "escaped.txt"));
    std::vector<std::string> unpacked;
    for (const auto& item : std::filesystem::recursive_directory_iterator(target)) {
      unpacked.push_back(std::filesystem::relative(item.path(), target).string());
    }
    // Entries are handled in archive order and the first refused one stops the unpack. What came
    // before it stays, and not even a `sub` folder from the refused name is left.
    EXPECT_EQ(unpacked, std::vector<std::string>{"before.txt"});
  }
}

TEST(UnpackModelsArchive, TakesFoldersAndLeadingDotSlashAndRefusesADuplicate) {
  kivo::testing::TempDir work;
  const auto target = work / "models";
  std::filesystem::create_directories(target);
  write_archive(work / "ok.dat", {{.name = "./", .kind = EntryKind::Folder},
                                  {.name = "./extra/", .kind = EntryKind::Folder},
                                  {.name = "./extra/notes.txt", .data = "in a folder"},
                                  {.name = "deep/er/file.txt", .data = "parents made"}});
  ASSERT_TRUE(unpack_models_archive(work / "ok.dat", target).has_value());
  // The leading `./` is dropped, so the file lands directly below the target.
  EXPECT_EQ(read_text(target / "extra" / "notes.txt"), "in a folder");
  // The archive has no entries for `deep` or `deep/er`; the unpack has to create them.
  EXPECT_EQ(read_text(target / "deep" / "er" / "file.txt"), "parents made");
  EXPECT_EQ(std::filesystem::status(target / "extra" / "notes.txt").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  // A second entry of one name never overwrites the first.
  write_archive(work / "twice.dat", {{.name = "a.txt", .data = "first"}, {.name = "a.txt", .data = "second"}});
  const auto twice = unpack_models_archive(work / "twice.dat", target);
  ASSERT_FALSE(twice.has_value());
  // The operating system's own text for a file that already exists.
  EXPECT_EQ(twice.error(), "File exists");
  // The failure does not undo the first entry, which was written in full before the second was
  // reached.
  EXPECT_EQ(read_text(target / "a.txt"), "first");
}

TEST(ValidateModelFiles, FirstFailingFileInOrderNamesTheFault) {
  // With its line end this is 43 bytes. The case below that writes 42 of them lacks just the line
  // end, and so is not recognised as a pointer.
  const std::string lfs = "version https://git-lfs.github.com/spec/v1\n";
  struct Fault {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> damage;
    // Receives the folder because the text for a missing file holds its full path.
    std::function<std::string(const std::filesystem::path& folder)> error;  // none: passes
  };
  const Fault cases[] = {
      {"seven good files", [](const auto&) {}, nullptr},
      {"a missing file", [](const auto& f) { std::filesystem::remove(f / "btc_chord.onnx"); },
       [](const auto& f) {
         return "missing model file: btc_chord.onnx (expected at " + (f / "btc_chord.onnx").string() + ")";
       }},
      {"too small", [](const auto& f) { write_text(f / "crema_chord.onnx", std::string(200, 'm')); },
       [](const auto&) {
         return std::string("model file crema_chord.onnx is too small (200 bytes); expected at least 102400 bytes");
       }},
      {"a small Git LFS pointer",
       [&](const auto& f) {
         auto pointer = lfs + "oid sha256:0123\nsize 31000000\n";
         // The pointer text is 73 bytes long and is padded with spaces to 200. That is far below
         // the smallest size, yet the pointer is what gets reported, so it must be looked for
         // before the size is judged.
         pointer.resize(200, ' ');
         write_text(f / "beat_this_int8.onnx", pointer);
       },
       [](const auto&) {
         return std::string(
             "model file beat_this_int8.onnx looks like a Git LFS pointer (200 bytes) — was the model "
             "not pulled? run `git lfs pull`");
       }},
      {"fewer bytes than the pointer's first line",
       [&](const auto& f) { write_text(f / "beat_this_int8.onnx", lfs.substr(0, 42)); },
       [](const auto&) {
         return std::string("model file beat_this_int8.onnx is too small (42 bytes); expected at least 102400 bytes");
       }},
      {"a pointer line at the start of a large file",
       [&](const auto& f) {
         auto data = lfs;
         // Exactly the smallest size, so the size check would accept it; only the first line gives
         // the file away. The text for a large pointer names no byte count.
         data.resize(102'400, 'p');
         write_text(f / "spleeter_vocals.onnx", data);
       },
       [](const auto&) {
         return std::string(
             "model file spleeter_vocals.onnx looks like a Git LFS pointer — was the model not pulled? run `git lfs "
             "pull`");
       }},
      {"exactly the smallest size", [](const auto& f) { write_text(f / "btc_chord.onnx", std::string(102'400, 0)); },
       nullptr},
      {"the note model is checked before the separators",
       [](const auto& f) {
         // Three files are at fault and only one is named. Were a separator checked first, the
         // text would say that it is missing.
         std::filesystem::remove(f / "spleeter_vocals.onnx");
         std::filesystem::remove(f / "demucs_htdemucs.onnx");
         write_text(f / "basic_pitch_nmp.onnx", "tiny");
       },
       [](const auto&) {
         return std::string("model file basic_pitch_nmp.onnx is too small (4 bytes); expected at least 102400 bytes");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kivo::testing::TempDir folder;
    // Starts from a full set of good files, so that the damage is the only fault in the folder.
    fixture::write_model_files(folder.path());
    c.damage(folder.path());
    const auto result = validate_model_files(folder.path());
    // An empty `std::function` tests as false, which marks the rows that have to pass.
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error(folder.path()));
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

}  // namespace
}  // namespace kivo::app
