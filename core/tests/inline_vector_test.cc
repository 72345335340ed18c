#include "base/inline_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/fault.h"

namespace vantle {
namespace {

// A pair, so that a lost or doubled half of an element shows.
struct Item {
  uint64_t a = 0;
  uint32_t b = 0;
};
using Items = InlineVector<Item>;

// A vector of items 0..n-1, grown one reserve() at a time.
Items items(uint32_t n) {
  Items v;
  for (uint32_t i = 0; i < n; ++i) {
    v.reserve(i + 1);
    v.push_back(Item{100u + i, i});
  }
  return v;
}

std::vector<uint32_t> contents(const Items& v) {
  std::vector<uint32_t> out;
  for (const Item& item : v) {
    EXPECT_EQ(item.a, 100u + item.b);
    out.push_back(item.b);
  }
  return out;
}

std::vector<uint32_t> upto(uint32_t n) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(i);
  return out;
}

bool in_place(const Items& v) {
  const auto* p = reinterpret_cast<const char*>(v.data());
  const auto* self = reinterpret_cast<const char*>(&v);
  return p >= self && p < self + sizeof(v);
}

TEST(InlineVector, OneElementStaysInPlaceAndTheVectorIsNoLargerThanItsParts) {
  static_assert(sizeof(InlineVector<uint32_t>) == 16, "a pointer and two counts");
  static_assert(sizeof(Items) == sizeof(Item) + 8, "an element and two counts");
  Items v;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), 1u);
  v.reserve(1);
  v.push_back(Item{7, 0});
  EXPECT_TRUE(in_place(v));
  EXPECT_EQ(v.capacity(), 1u);
  EXPECT_EQ(v[0].a, 7u);
}

TEST(InlineVector, GrowingKeepsEveryElementInOrder) {
  // 2 leaves the place of one; 3 and 17 grow an array that exists.
  for (uint32_t n : {0u, 1u, 2u, 3u, 17u}) {
    Items v = items(n);
    EXPECT_EQ(contents(v), upto(n)) << n;
    EXPECT_EQ(in_place(v), n <= 1) << n;
  }
}

TEST(InlineVector, ReserveGrowsGeometricallyAndNeverShrinks) {
  Items v = items(3);
  const size_t room = v.capacity();
  EXPECT_GE(room, 3u);
  v.reserve(room + 1);
  EXPECT_GE(v.capacity(), 2 * room);
  const Item* data = v.data();
  v.reserve(1);
  EXPECT_EQ(v.data(), data);
  EXPECT_EQ(contents(v), upto(3));
}

TEST(InlineVector, CopiesAreDeepAndHoldTheirSizeOnly) {
  for (uint32_t n : {0u, 1u, 2u, 9u}) {
    const Items v = items(n);
    Items copy(v);
    EXPECT_EQ(contents(copy), upto(n)) << n;
    EXPECT_EQ(copy.capacity(), std::max<size_t>(n, 1)) << n;
    if (n > 0) {
      copy[0].b = 50;
      EXPECT_EQ(v[0].b, 0u) << n;
    }
    // Assignment replaces what the target held, whichever place either uses.
    for (uint32_t m : {0u, 1u, 5u}) {
      Items target = items(m);
      target = v;
      EXPECT_EQ(contents(target), upto(n)) << n << " over " << m;
    }
  }
  Items self = items(4);
  Items& alias = self;
  self = alias;
  EXPECT_EQ(contents(self), upto(4));
}

TEST(InlineVector, MovesTakeTheElementsAndLeaveTheSourceEmpty) {
  for (uint32_t n : {0u, 1u, 6u}) {
    Items source = items(n);
    const Item* data = source.data();
    Items moved(std::move(source));
    EXPECT_EQ(contents(moved), upto(n)) << n;
    if (n > 1) {
      EXPECT_EQ(moved.data(), data) << n << ": the array itself moves";
    }
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): a moved-from vector is empty
    EXPECT_EQ(source.capacity(), 1u);
    source.reserve(1);
    source.push_back(Item{100, 0});
    EXPECT_EQ(contents(source), upto(1));

    for (uint32_t m : {0u, 1u, 5u}) {
      Items target = items(m);
      Items from = items(n);
      target = std::move(from);
      EXPECT_EQ(contents(target), upto(n)) << n << " over " << m;
      EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move)
    }
  }
}

TEST(InlineVector, AssignMakesExactlyNCopies) {
  for (uint32_t n : {0u, 1u, 5u}) {
    for (uint32_t before : {0u, 1u, 4u}) {
      InlineVector<uint32_t> v;
      v.assign(before, 3);
      v.assign(n, kNone);
      ASSERT_EQ(v.size(), n);
      EXPECT_EQ(v.capacity(), std::max<size_t>(n, 1));
      for (uint32_t x : v) EXPECT_EQ(x, kNone);
    }
  }
}

TEST(InlineVector, ASizeBeyondThe32BitCountsIsAFault) {
  Items v = items(2);
  EXPECT_THROW(v.reserve(kNone), InternalFault);
  EXPECT_THROW(v.assign(size_t{kNone} + 1, Item{}), InternalFault);
  EXPECT_EQ(contents(v), upto(2));
}

// Appending beyond the room made stops a debug build before it writes past the element or the
// array (a release build compiles the check out, and would write there).
TEST(InlineVector, PushBackWithoutRoomStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "a release build has no check";
#else
  for (uint32_t n : {1u, 2u, 5u}) {
    const Items grown = items(n);
    Items v(grown);  // room for its size only
    ASSERT_EQ(v.capacity(), v.size());
    EXPECT_DEATH(v.push_back(Item{}), "push_back without room");
  }
#endif
}

}  // namespace
}  // namespace vantle
