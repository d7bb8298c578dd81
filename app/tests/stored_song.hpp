#pragma once
// A song's row as the library holds it now, for tests that check what a command wrote.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "kivo/db/songs.hpp"
#include "library_fixture.hpp"

namespace kivo::app {

inline db::SongRecord stored_song(const LibraryFixture& library, std::int64_t id) {
  auto db = library.open();
  auto found = db::find_song_by_id(db, id);
  if (!found || !*found) throw std::runtime_error("song " + std::to_string(id) + " is not in the library");
  return std::move(**found);
}

}  // namespace kivo::app
