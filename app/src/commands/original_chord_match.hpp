#pragma once
// Which detected chord a shown chord goes back to when the user reverts it. The detected list
// (the song's `original_chords_json`) and the edited list (its document's "chords") share no
// index once chords were split, cut, pasted or merged, so the match goes by time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo::app {

// The detected label for `shown`, the chord at `index` of the edited list: the label of the
// detected chord (an element of the array `detected` with numeric "start" and "end", seconds)
// whose span overlaps [shown.start, shown.end) most; on equal overlap the one that starts
// first, then the lower index. A shown chord of no length takes the detected chord it lies
// in. A shown chord without numeric "start" and "end" takes the detected chord at `index`
// ("chord index {} out of bounds" beyond the list). Fails with "original chord label missing"
// when no detected chord matches or the match has no string "chord".
std::expected<std::string, std::string> original_chord_label(const nlohmann::json& detected,
                                                             const nlohmann::json& shown, std::uint64_t index);

}  // namespace kivo::app
