#include "kivo/core/file_hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

#include "file_io.hpp"

namespace kivo::core {
namespace {

// Frees the per-thread state OpenSSL keeps for the calling thread (its error queue). Jobs hash
// on detached threads that may still be ending when the program exits; freed here, nothing of
// theirs is left half torn down at exit. OpenSSL builds the state again on its next use.
struct ThreadStateRelease {
  ThreadStateRelease() = default;
  ThreadStateRelease(const ThreadStateRelease&) = delete;
  ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
  ~ThreadStateRelease() { OPENSSL_thread_stop(); }
};

}  // namespace

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
  auto file = file_io::File::open_regular(path);
  if (!file) return std::unexpected(file.error().message());

  const ThreadStateRelease release;  // after the context below is freed
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected("sha256: digest could not be started");
  }
  std::vector<std::byte> buffer(64 * 1024);
  while (true) {
    const auto n = file->read_some(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), *n) != 1) {
      return std::unexpected("sha256: digest update failed");
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return std::unexpected("sha256: digest could not be finished");
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace kivo::core
