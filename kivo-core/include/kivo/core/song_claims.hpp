#pragma once
// One writer per song folder: the process-wide set of song hashes that a job (an import or a
// reprocess) is processing right now. A job claims its song's hash before it writes anything
// and holds the claim until it has finished writing; a second job on the same hash is refused.

#include <expected>
#include <string>
#include <string_view>

namespace kivo::core {

// The text of a refused claim.
inline constexpr std::string_view kSongAlreadyProcessing =
    "song is already being imported or reprocessed by another job";

// Holds one hash in the set; releasing it (destruction) lets the next job in. Move-only.
class SongClaim {
 public:
  SongClaim(SongClaim&& other) noexcept;
  SongClaim& operator=(SongClaim&&) = delete;
  SongClaim(const SongClaim&) = delete;
  ~SongClaim();

  const std::string& hash() const { return hash_; }

 private:
  friend std::expected<SongClaim, std::string> claim_song(std::string_view hash);
  explicit SongClaim(std::string hash) : hash_(std::move(hash)) {}

  std::string hash_;
  bool held_ = true;  // false once moved from
};

// Claims `hash` for the caller. Fails with kSongAlreadyProcessing while another claim on the
// same hash lives; claims on different hashes never wait for each other. Safe from any thread.
std::expected<SongClaim, std::string> claim_song(std::string_view hash);

}  // namespace kivo::core
