#include "base/open_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vantle {
namespace {

// A cell wider than NumberCell: what it carries beside tag and number must move with it.
struct WideCell {
  uint32_t tag = 0;
  uint32_t number = kNone;
  uint64_t payload = 0;
};

using Index = OpenIndex<WideCell>;

auto number_is(uint32_t number) {
  return [number](const WideCell& cell) { return cell.number == number; };
}

// Stores `number` under `tag`, with a payload made from both.
void add(Index& index, uint32_t tag, uint32_t number) {
  index.reserve_one();
  index.insert(WideCell{tag, number, uint64_t{tag} * 1000003 + number});
}

// Whether `number` is found under `tag`, in one cell with its payload.
bool holds(const Index& index, uint32_t tag, uint32_t number) {
  if (index.find(tag, number_is(number)) != number) return false;
  size_t cells = 0;
  for (const WideCell& cell : index.cells()) {
    cells += cell.number == number && cell.tag == tag &&
             cell.payload == uint64_t{tag} * 1000003 + number;
  }
  return cells == 1;
}

TEST(OpenIndex, AnEmptyIndexHasNoCellsAndFindsNothing) {
  Index index;
  EXPECT_TRUE(index.cells().empty());
  EXPECT_EQ(index.find(7, number_is(0)), kNone);
  EXPECT_FALSE(index.erase(7, number_is(0)));
  index.prefetch(7);  // harmless without cells
  index.reserve(0);
  EXPECT_TRUE(index.cells().empty());
}

// The cell count is the least power of two, 16 at least, that keeps three quarters of the cells
// or fewer in use; reserving what fits changes nothing.
TEST(OpenIndex, ReservesTheLeastPowerOfTwoAtMostThreeQuartersFull) {
  const std::pair<size_t, size_t> cases[] = {{1, 16},  {12, 16},     {13, 32},     {24, 32},
                                             {25, 64}, {1000, 2048}, {1536, 2048}, {1537, 4096}};
  for (const auto& [n, cells] : cases) {
    Index index;
    index.reserve(n);
    EXPECT_EQ(index.cells().size(), cells) << n;
    index.reserve(n / 2);
    EXPECT_EQ(index.cells().size(), cells) << n;
  }
  // Growth one cell at a time doubles at the same points.
  Index index;
  for (uint32_t i = 0; i < 1537; ++i) {
    add(index, i * 2654435761u, i);
    ASSERT_LE(index.size() * 4, index.cells().size() * 3);
    ASSERT_GE(index.cells().size(), Index::kFirstCells);
    ASSERT_EQ(index.cells().size() & (index.cells().size() - 1), 0u);
  }
  EXPECT_EQ(index.cells().size(), 4096u);
}

TEST(OpenIndex, FindOrEmptyAnswersTheKeysCellOrWhereItBelongs) {
  Index index;
  add(index, 5, 0);
  add(index, 5, 1);
  index.reserve_one();
  WideCell& known = index.find_or_empty(5, number_is(1));
  EXPECT_EQ(known.number, 1u);
  WideCell& empty = index.find_or_empty(5, number_is(2));
  ASSERT_EQ(empty.number, kNone);
  EXPECT_EQ(&empty, &index.cells()[7]);  // after the two cells of the run at 5
  index.fill(empty, WideCell{5, 2, uint64_t{5} * 1000003 + 2});
  EXPECT_EQ(index.size(), 3u);
  for (uint32_t number = 0; number < 3; ++number) EXPECT_TRUE(holds(index, 5, number));
}

// Inserts and erasals in random order over few tags (long probe runs, runs that wrap, runs that
// merge), checked against a map after every step, across several growths.
TEST(OpenIndex, AgreesWithAMapThroughInsertsErasalsAndGrowth) {
  for (const uint32_t tags : {3u, 40u, 1u << 20}) {
    std::mt19937 random(tags);
    Index index;
    std::map<uint32_t, uint32_t> expected;  // number -> tag, of the numbers stored
    std::vector<uint32_t> tag_of;           // number -> tag, of every number added
    uint32_t next = 0;
    for (int step = 0; step < 3000; ++step) {
      if (expected.empty() || random() % 3 != 0) {
        // Tags near the last cells make runs wrap to the first ones.
        const uint32_t tag = 0xFFFFFFF0u + static_cast<uint32_t>(random() % tags);
        add(index, tag, next);
        tag_of.push_back(tag);
        expected.emplace(next++, tag);
      } else {
        auto it = expected.begin();
        std::advance(it, random() % expected.size());
        ASSERT_TRUE(index.erase(it->second, number_is(it->first)));
        ASSERT_FALSE(index.erase(it->second, number_is(it->first)));
        expected.erase(it);
      }
      ASSERT_EQ(index.size(), expected.size());
      if (step % 50 == 0 || tags == 3) {
        for (const auto& [number, tag] : expected) ASSERT_TRUE(holds(index, tag, number));
      }
    }
    size_t used = 0;
    for (const WideCell& cell : index.cells()) used += cell.number != kNone;
    EXPECT_EQ(used, expected.size());
    for (uint32_t number = 0; number < next; ++number) {
      if (expected.count(number) == 0) {
        EXPECT_EQ(index.find(tag_of[number], number_is(number)), kNone);
      }
    }
  }
}

TEST(OpenIndex, ACopyIsIndependentAndAMovedFromIndexIsEmpty) {
  Index index;
  for (uint32_t i = 0; i < 20; ++i) add(index, i, i);
  Index copy = index;
  ASSERT_TRUE(copy.erase(3, number_is(3)));
  EXPECT_TRUE(holds(index, 3, 3));
  EXPECT_FALSE(holds(copy, 3, 3));

  Index moved = std::move(index);
  EXPECT_TRUE(holds(moved, 3, 3));
  EXPECT_EQ(index.size(), 0u);  // NOLINT(bugprone-use-after-move): the state after a move
  EXPECT_TRUE(index.cells().empty());
  EXPECT_EQ(index.find(3, number_is(3)), kNone);
  add(index, 3, 3);
  EXPECT_TRUE(holds(index, 3, 3));
  EXPECT_EQ(index.cells().size(), Index::kFirstCells);
}

TEST(OpenIndex, OutgrowsTheCacheAboveHalfAMegabyteOfCells) {
  OpenIndex<NumberCell> narrow;  // 8-byte cells
  narrow.reserve(49152);         // 65536 cells: 512 KB
  EXPECT_FALSE(narrow.outgrows_cache());
  narrow.reserve(49153);
  EXPECT_TRUE(narrow.outgrows_cache());
  Index wide;           // 16-byte cells
  wide.reserve(24576);  // 32768 cells: 512 KB
  EXPECT_FALSE(wide.outgrows_cache());
  wide.reserve(24577);
  EXPECT_TRUE(wide.outgrows_cache());
}

}  // namespace
}  // namespace vantle
