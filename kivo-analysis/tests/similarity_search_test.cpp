// Passages similar to a query span of beats.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kivo/analysis/similarity_search.hpp"

namespace kivo::analysis {
namespace {

// One unit row per beat on the given pitch class; -1 gives a zero row.
BeatChromaMatrix rows_on(std::initializer_list<int> pitch_classes) {
  BeatChromaMatrix rows;
  for (const int pc : pitch_classes) {
    BeatChromaRow row{};
    // Unit rows make the expected scores easy to work out: two beats match with 1 on the same
    // pitch class and 0 on different ones, and a span's score is the mean over its beats.
    if (pc >= 0) row[pc] = 1.0;
    rows.push_back(row);
  }
  return rows;
}

// Beat i on pitch class i % 4.
BeatChromaMatrix periodic(std::size_t beats) {
  BeatChromaMatrix rows(beats, BeatChromaRow{});
  // Spans of four beats repeat exactly, so starts 0, 4, 8 and so on match each other with 1.
  for (std::size_t i = 0; i < beats; ++i) rows[i][i % 4] = 1.0;
  return rows;
}

TEST(SearchSimilarRanges, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A section (C E G D) at 0, again at 8, a variant with one beat changed at 16, other harmony
  // between them.
  const BeatChromaMatrix song =
      rows_on({0, 4, 7, 2, 10, 11, 10, 11, 0, 4, 7, 2, 11, 10, 11, 10, 0, 4, 7, 9, 10, 10, 10, 10});
  BeatChromaMatrix with_nan = periodic(20);
  // Beat 9 lies in the four-beat spans starting at 6 to 9, so the otherwise perfect match at 8
  // drops out.
  with_nan[9][0] = nan;
  struct Case {
    const char* name;
    BeatChromaMatrix matrix;
    std::size_t start;
    std::size_t end;
    double threshold;
    std::vector<SimilarRange> expected;
  };
  // Results are picked best score first, then earlier start, and a span overlapping one already
  // taken is skipped. In the song, the span at 16 matches three beats of four and scores 0.75.
  // Starts that overlap the query score -1, which is why threshold -1 lets the query itself, 4 to
  // 8, into the list. Threshold -2 would admit even those, so the empty results in its rows show
  // that bad query ranges are turned away by a check of their own.
  const std::vector<Case> cases = {
      {"the repeat and the variant of a section", song, 0, 4, 0.7, {{8, 12, 1.0}, {16, 20, 0.75}}},
      {"a higher threshold keeps only the exact repeat", song, 0, 4, 0.8, {{8, 12, 1.0}}},
      {"threshold 0 fills the gaps leftmost first after the better spans",
       song,
       0,
       4,
       0.0,
       {{8, 12, 1.0}, {16, 20, 0.75}, {4, 8, 0.0}, {12, 16, 0.0}, {20, 24, 0.0}}},
      {"spans overlapping the query never count",
       periodic(20),
       4,
       8,
       0.9,
       {{0, 4, 1.0}, {8, 12, 1.0}, {12, 16, 1.0}, {16, 20, 1.0}}},
      {"threshold -1 admits the excluded starts, still without overlaps",
       periodic(20),
       4,
       8,
       -1.0,
       {{0, 4, 1.0}, {8, 12, 1.0}, {12, 16, 1.0}, {16, 20, 1.0}, {4, 8, -1.0}}},
      {"a span overlapping a better one is left out", rows_on({0, 4, 11, 0, 4, 4, 11, 11}), 0, 2, 0.5, {{3, 5, 1.0}}},
      {"equal similarities come earlier start first",
       rows_on({0, 4, 11, 0, 4, 0, 4, 11}),
       0,
       2,
       0.9,
       {{3, 5, 1.0}, {5, 7, 1.0}}},
      {"an all-zero matrix at threshold 0",
       rows_on({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}),
       0,
       2,
       0.0,
       {{2, 4, 0.0}, {4, 6, 0.0}, {6, 8, 0.0}, {8, 10, 0.0}}},
      {"a NaN score never qualifies", with_nan, 0, 4, 0.0, {{4, 8, 1.0}, {12, 16, 1.0}, {16, 20, 1.0}}},
      {"a NaN threshold admits nothing", periodic(20), 4, 8, nan, {}},
      {"an empty query", periodic(20), 5, 5, -2.0, {}},
      {"a reversed query", periodic(20), 6, 5, -2.0, {}},
      {"a query longer than the matrix", periodic(20), 0, 21, -2.0, {}},
      {"the whole matrix has only itself", periodic(20), 0, 20, -0.5, {}},
      {"the whole matrix at threshold -1", periodic(20), 0, 20, -1.0, {{0, 20, -1.0}}},
      {"a query reaching past the matrix", periodic(20), 18, 22, -2.0, {}},
      {"an empty matrix", {}, 0, 1, -2.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scores such as 0.75 and 1 are exact in binary, so equality works without a tolerance.
    EXPECT_EQ(search_similar_ranges(c.matrix, c.start, c.end, c.threshold), c.expected);
  }
}

TEST(SortSimilarityCandidates, LongListsStayStable) {
  // 30 starts (past the length where straight insertion would be used) with scores 0, 1, 2 repeating.
  std::vector<double> scores(30);
  std::vector<std::size_t> starts(30);
  // Ten starts share each score, so their order after sorting shows whether ties moved.
  for (std::size_t k = 0; k < 30; ++k) {
    scores[k] = static_cast<double>(k % 3);
    starts[k] = k;
  }
  sort_similarity_candidates(starts, scores);
  std::vector<std::size_t> expected;
  // Highest score first, and rising starts within a score: 2, 5, ..., 29, then 1, 4, ..., 28, then
  // 0, 3, ..., 27.
  for (std::size_t remainder : {2u, 1u, 0u}) {
    for (std::size_t k = remainder; k < 30; k += 3) expected.push_back(k);
  }
  EXPECT_EQ(starts, expected);
}

}  // namespace
}  // namespace kivo::analysis
