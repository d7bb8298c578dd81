/*
 * Table tests for align_chords_to_beats, which gives a beat interval the label of the chord that
 * overlaps it most and merges neighbouring intervals with equal labels. The first test runs small
 * lists with exact expected events and checks that the input is left alone. The others feed a
 * result back in and try a tiny gap between two events. PrintTo makes a failed comparison
 * readable.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "kivo/theory/chord_alignment.hpp"

namespace kivo::theory {

// GoogleTest finds this by argument-dependent lookup, so it stands outside the unnamed namespace.
void PrintTo(const ChordEvent& event, std::ostream* out) {
  *out << '{' << event.chord << ' ' << event.start << ' ' << event.end << '}';
}

namespace {

using Chords = std::vector<ChordEvent>;
using Beats = std::vector<double>;

// Equality that also holds for NaN times.
bool bitwise_equal(const Chords& a, const Chords& b) {
  // Compares the stored bits because NaN == NaN is false, which would fail the NaN row even when
  // nothing changed.
  auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].chord != b[i].chord || bits(a[i].start) != bits(b[i].start) || bits(a[i].end) != bits(b[i].end)) {
      return false;
    }
  }
  return true;
}

TEST(AlignChordsToBeats, Cases) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Chords chords;
    Beats beats;
    Chords expected;
  };
  // In the "largest overlap" row, C covers 0.6 of the interval 0 to 1 and G covers 0.4, so C takes
  // it. In the non-ascending row the pairs 1-1 and 1-0.5 yield nothing, and the two C events stay
  // apart.
  const Case cases[] = {
      {"one chord over two intervals is merged", {{"C", 0.2, 1.9}}, {0, 1, 2}, {{"C", 0, 2}}},
      {"largest overlap wins", {{"C", 0, 0.6}, {"G", 0.6, 2}}, {0, 1, 2}, {{"C", 0, 1}, {"G", 1, 2}}},
      {"equal overlaps: the earlier chord wins", {{"C", 0, 0.5}, {"G", 0.5, 1}}, {0, 1}, {{"C", 0, 1}}},
      {"time outside the beats is dropped", {{"C", -3, 0.4}, {"G", 0.4, 9}}, {0, 1, 2}, {{"G", 0, 2}}},
      {"a gap keeps equal labels apart", {{"C", 0, 1}, {"C", 2, 3}}, {0, 1, 2, 3}, {{"C", 0, 1}, {"C", 2, 3}}},
      {"no-chord labels are aligned and merged",
       {{"N", 0, 1.2}, {"N", 1.2, 2}, {"Am", 2, 3}},
       {0, 1, 2, 3},
       {{"N", 0, 2}, {"Am", 2, 3}}},
      {"labels compare byte for byte", {{"C", 0, 1}, {"C ", 1, 2}}, {0, 1, 2}, {{"C", 0, 1}, {"C ", 1, 2}}},
      {"touching zero overlap never counts", {{"C", 0, 1}}, {1, 2}, {}},
      {"non-ascending beat pairs are skipped", {{"C", 0, 3}}, {0, 1, 1, 0.5, 2}, {{"C", 0, 1}, {"C", 0.5, 2}}},
      {"a NaN chord never wins", {{"X", nan, nan}, {"D", 0, 2}}, {0, 1, 2}, {{"D", 0, 2}}},
      {"NaN beats are skipped", {{"D", 0, 2}}, {0, nan, 1, 2}, {{"D", 1, 2}}},
      {"an unordered list keeps every chord", {{"G", 1, 2}, {"C", 0, 1}}, {0, 1, 2}, {{"C", 0, 1}, {"G", 1, 2}}},
      {"unordered equals: the first in the list wins", {{"G", 0.5, 1}, {"C", 0, 0.5}}, {0, 1}, {{"G", 0, 1}}},
      {"fewer than two beats: unchanged", {{"G", 1, 2}, {"C", 0, 1}}, {0.5}, {{"G", 1, 2}, {"C", 0, 1}}},
      {"no beats: unchanged", {{"C", 0, 1}}, {}, {{"C", 0, 1}}},
      {"no chords: empty", {}, {0, 1, 2}, {}},
  };
  for (const auto& c : cases) {
    const Chords input = c.chords;
    EXPECT_EQ(align_chords_to_beats(c.chords, c.beats), c.expected) << c.what;
    EXPECT_TRUE(bitwise_equal(c.chords, input)) << c.what;
  }
}

TEST(AlignChordsToBeats, AlignedListsStayTheSame) {
  const Beats beats = {0.1, 0.62, 1.13, 1.65, 2.2, 2.71, 3.3};
  const Chords chords = {{"N", 0, 0.4}, {"C", 0.4, 1.5}, {"Am", 1.5, 1.6}, {"F", 1.6, 2.9}, {"G7", 2.9, 4}};
  const Chords once = align_chords_to_beats(chords, beats);
  // An empty first result would make the comparison below pass without testing anything. Here Am
  // covers 0.1 of the interval 1.13 to 1.65 against 0.37 for C, so it drops out.
  ASSERT_FALSE(once.empty());
  EXPECT_EQ(align_chords_to_beats(once, beats), once);
}

TEST(AlignChordsToBeats, JoinsEventsWhoseEdgesDifferByLessThanAMicrosecond) {
  // The sliver between the chords gets no label; the next event starts 5e-7 s after the last
  // one ends and is joined to it.
  const Chords chords = {{"C", 0, 1}, {"C", 1 + 5e-7, 2}};
  // The beats repeat the chord edges exactly, so the middle interval has zero overlap with both
  // chords.
  EXPECT_EQ(align_chords_to_beats(chords, Beats{0, 1, 1 + 5e-7, 2}), (Chords{{"C", 0, 2}}));
}

}  // namespace
}  // namespace kivo::theory
