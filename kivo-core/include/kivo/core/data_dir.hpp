#pragma once
// Where the application keeps everything: the data directory and the library file in it.

#include <filesystem>

namespace kivo::core {

// The home folder joined with "Kivo"; the relative path "Kivo" when no home folder is known.
std::filesystem::path default_data_dir();

// default_data_dir() joined with "library.db".
std::filesystem::path default_db_path();

}  // namespace kivo::core
