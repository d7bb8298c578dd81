#pragma once
// The analysis files of a song's cache folder: "metadata.json.gz" (the gzip-compressed analysis
// document, written and never read back) and "beat_chroma.bin" (the beat-chroma matrix).
//
// "beat_chroma.bin", little-endian, no other header: the row count n as an unsigned 64-bit
// integer, then n rows of 12 binary64 values (pitch classes C..B), 8 + 96 n bytes in all.
//
// Errors are texts: the operating system's message for I/O failures, the fixed texts below
// otherwise. Nothing locks; callers keep writers of one folder apart.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kivo/analysis/types.hpp"
#include "kivo/core/pipeline_result.hpp"

namespace kivo::core {

// Creates `dir` when missing and writes "metadata.json.gz" into it (replacing an old one): one
// gzip member with the header 1F 8B 08 00 00 00 00 00 00 FF (no name, time 0, system unknown),
// the analysis document deflated at level 6, and the CRC-32 and length trailer. Written under a
// temporary name and renamed into place like every file of a song folder (write_flac_stereo16):
// a failure leaves the old file as it was.
std::expected<void, std::string> write_cache_metadata(const std::filesystem::path& dir, const PipelineResult& result);

// The same for a document already made by analysis_to_json, for callers that store it elsewhere
// too.
std::expected<void, std::string> write_cache_metadata(const std::filesystem::path& dir, std::string_view analysis_json);

// Writes "beat_chroma.bin" into `dir` (created when missing), replacing an old one whole or not
// at all. An empty matrix writes nothing at all: no folder is created and an existing file stays
// as it was.
std::expected<void, std::string> write_beat_chroma(const std::filesystem::path& dir,
                                                   const analysis::BeatChromaMatrix& rows);

// The rows of `dir`'s "beat_chroma.bin"; none when the file does not exist. Fails with
// "beat_chroma.bin truncated: L bytes (need at least 8)" or "beat_chroma.bin length mismatch:
// got L bytes, expected E (n_beats=N)" for a damaged file.
std::expected<std::optional<analysis::BeatChromaMatrix>, std::string> read_beat_chroma(
    const std::filesystem::path& dir);

// Removes `dir`'s "beat_chroma.bin" when it exists; an absent file is success.
std::expected<void, std::string> remove_beat_chroma(const std::filesystem::path& dir);

}  // namespace kivo::core
