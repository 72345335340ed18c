// IndexSet: members walked in increasing order, against a std::set, across the bounds where the
// tree gains a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "base/index_set.h"

namespace vantle {
namespace {

// Collects the members in the order for_each visits them, so the whole walk can be compared with
// the sorted contents of the std::set.
std::vector<uint32_t> members(const IndexSet& set) {
  std::vector<uint32_t> out;
  set.for_each([&](uint32_t i) { out.push_back(i); });
  return out;
}

TEST(IndexSetTest, WalksItsMembersInOrderAtEveryDepth) {
  // Each bound sits on one side of 64 or 4096, or just past 262144 (64 * 64 * 64), so the set is
  // tried at several depths; 1 is the smallest set.
  for (uint32_t bound : {1u, 63u, 64u, 65u, 4096u, 4097u, 262145u}) {
    SCOPED_TRACE(bound);
    IndexSet set(bound);
    std::set<uint32_t> expected;
    // Seeding with the bound makes every run of one bound repeat the same picks.
    std::mt19937 rng(bound);
    // Mostly members near one another and at the ends, where the words and levels meet.
    auto pick = [&]() -> uint32_t {
      switch (rng() % 4) {
        case 0:
          // Within 70 of the top end; the min keeps the pick inside [0, bound), so for bound 63 it
          // is 62 minus a value in 0..62.
          return bound - 1 - rng() % std::min(bound, 70u);
        case 1:
          return rng() % std::min(bound, 70u);
        default:
          return static_cast<uint32_t>(rng() % bound);
      }
    };
    for (int i = 0; i < 3000; ++i) {
      const uint32_t n = pick();
      // Toggling membership exercises insert and erase equally, and each change is checked against
      // the model at once.
      if (expected.count(n) != 0) {
        set.erase(n);
        expected.erase(n);
      } else {
        set.insert(n);
        expected.insert(n);
      }
      ASSERT_EQ(set.contains(n), expected.count(n) != 0);
      // next(from) must give the smallest member not below from, or kNone when there is none, as
      // lower_bound does.
      const uint32_t from = pick();
      auto next = expected.lower_bound(from);
      ASSERT_EQ(set.next(from), next == expected.end() ? kNone : *next) << from;
    }
    EXPECT_EQ(members(set), std::vector<uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(set.size(), expected.size());
    // Erasing every member must leave nothing for next to find.
    for (uint32_t n : expected) set.erase(n);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.next(0), kNone);
  }
}

// Erasing the member being visited must not stop the walk from reaching the later members,
// including both 63 and 64.
TEST(IndexSetTest, AWalkMayRemoveTheMemberItIsGiven) {
  IndexSet set(200);
  for (uint32_t n : {0u, 63u, 64u, 130u, 199u}) set.insert(n);
  std::vector<uint32_t> seen;
  set.for_each([&](uint32_t n) {
    seen.push_back(n);
    set.erase(n);
  });
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 63, 64, 130, 199}));
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(IndexSet().next(0), kNone);
}

}  // namespace
}  // namespace vantle
