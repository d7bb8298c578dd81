#include "kivo/core/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kivo::core {
namespace {

// $HOME, else the password database's entry for this user; empty when neither is known.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

}  // namespace

std::filesystem::path default_data_dir() {
  const auto home = home_dir();
  return home.empty() ? std::filesystem::path("Kivo") : home / "Kivo";
}

std::filesystem::path default_db_path() { return default_data_dir() / "library.db"; }

}  // namespace kivo::core
