// Allocation failures in the growth of the engine's general containers: a growth that fails
// leaves the container as it was, and it grows on a later try.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "alloc/failing_allocator.h"
#include "base/block_vector.h"
#include "base/id_index.h"
#include "base/inline_vector.h"
#include "base/slot_pool.h"
#include "graph/name_index.h"

namespace vantle {
namespace testing_alloc {
namespace {

// Runs `grow` with allocation n failing, for every n that `grow` reaches; `check` must hold
// after each failure. Returns the allocations `grow` makes when nothing fails.
template <typename Make, typename Grow, typename Check>
uint64_t fail_each_allocation(const Make& make, const Grow& grow, const Check& check) {
  uint64_t allocations;
  {
    auto subject = make();
    Armed armed(std::nullopt, FailureMode::kOnce);
    grow(subject);
    allocations = allocations_since_arm();
  }
  for (uint64_t n = 0; n < allocations; ++n) {
    for (FailureMode mode : {FailureMode::kOnce, FailureMode::kFromThenOn}) {
      auto subject = make();
      bool threw = false;
      {
        Armed armed(n, mode);
        try {
          grow(subject);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      EXPECT_TRUE(threw) << "allocation " << n << " failed without an exception";
      check(subject);
      grow(subject);  // nothing fails now
    }
  }
  return allocations;
}

TEST(ContainerGrowth, AFailedBlockVectorGrowthKeepsItsRecords) {
  using Records = BlockVector<std::string, 2>;
  auto make = [] {
    Records v;
    for (int i = 0; i < 8; ++i) v.push_back(std::string(40, static_cast<char>('a' + i)));
    return v;
  };
  const uint64_t allocations = fail_each_allocation(
      make,
      // The block pointers grow and a new block is made.
      [](Records& v) { v.push_back(std::string(40, 'z')); },
      [](const Records& v) {
        ASSERT_EQ(v.size(), 8u);
        for (size_t i = 0; i < v.size(); ++i) {
          EXPECT_EQ(v[i], std::string(40, static_cast<char>('a' + i)));
        }
      });
  EXPECT_GE(allocations, 2u);
}

TEST(ContainerGrowth, AFailedGrowthOfASmallBlockKeepsTheRecords) {
  // Blocks of 2, 2, 4 and 8 records: the fifth record needs the third block.
  using Records = BlockVector<std::string, 4, 1>;
  auto make = [] {
    Records v;
    for (int i = 0; i < 4; ++i) v.push_back(std::string(40, static_cast<char>('a' + i)));
    return v;
  };
  const uint64_t allocations = fail_each_allocation(
      make, [](Records& v) { v.push_back(std::string(40, 'z')); },
      [](const Records& v) {
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v.capacity(), 4u);
        for (size_t i = 0; i < v.size(); ++i) {
          EXPECT_EQ(v[i], std::string(40, static_cast<char>('a' + i)));
        }
      });
  EXPECT_GE(allocations, 2u);
}

TEST(ContainerGrowth, AFailedInlineVectorChangeKeepsTheElements) {
  // Each change that allocates: growth out of the place of one, growth of an array, a copy
  // assigned over an array, and assign().
  using Numbers = InlineVector<uint32_t>;
  auto make = [](uint32_t n) {
    return [n] {
      Numbers v;
      v.reserve(n);
      for (uint32_t i = 0; i < n; ++i) v.push_back(10 + i);
      return v;
    };
  };
  auto holds = [](uint32_t n) {
    return [n](const Numbers& v) {
      ASSERT_EQ(v.size(), n);
      for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(v[i], 10 + i);
    };
  };
  Numbers many;
  many.assign(7, 1);
  const struct {
    uint32_t n;
    void (*change)(Numbers&, const Numbers&);
  } cases[] = {
      {1, [](Numbers& v, const Numbers&) { v.reserve(2); }},
      {3, [](Numbers& v, const Numbers&) { v.reserve(v.capacity() + 1); }},
      {3, [](Numbers& v, const Numbers& other) { v = other; }},
      {3, [](Numbers& v, const Numbers&) { v.assign(9, 0); }},
  };
  for (const auto& c : cases) {
    const uint64_t allocations = fail_each_allocation(
        make(c.n), [&](Numbers& v) { c.change(v, many); }, holds(c.n));
    EXPECT_EQ(allocations, 1u) << c.n;
  }
}

TEST(ContainerGrowth, ASlotPoolTakesAndFreesWhatItReservedWithoutAllocating) {
  // Records of 40 characters, so that a record made on a take would allocate too.
  using Pool = SlotPool<std::string>;
  auto make = [] {
    Pool pool;
    pool.reserve(3);
    for (int i = 0; i < 3; ++i) pool[pool.take()] = std::string(40, static_cast<char>('a' + i));
    pool.free(1);
    return pool;
  };
  // A failed reserve changes nothing.
  const uint64_t allocations = fail_each_allocation(
      make, [](Pool& pool) { pool.reserve(4); },
      [](const Pool& pool) {
        ASSERT_EQ(pool.size(), 3u);
        EXPECT_EQ(pool.free_count(), 1u);
        EXPECT_EQ(pool[2], std::string(40, 'c'));
      });
  EXPECT_GE(allocations, 1u);
  // What reserve() made room for takes no allocation: the takes, and freeing every slot.
  Pool pool = make();
  pool.reserve(4);
  {
    Armed armed(0, FailureMode::kFromThenOn);
    for (int i = 0; i < 4; ++i) (void)pool.take();
    for (uint32_t slot = 0; slot < pool.size(); ++slot) pool.free(slot);
    EXPECT_EQ(allocations_since_arm(), 0u);
  }
  EXPECT_EQ(pool.free_count(), 6u);
  // A copy has the room of its size only: restore_room() gives it the room to free every slot.
  const Pool made = make();
  Pool copy(made);  // NOLINT(performance-unnecessary-copy-initialization): the copy is the case
  copy.restore_room();
  {
    Armed armed(0, FailureMode::kFromThenOn);
    for (uint32_t slot : {0u, 2u}) copy.free(slot);
    EXPECT_EQ(allocations_since_arm(), 0u);
  }
  EXPECT_EQ(copy.free_count(), 3u);
}

TEST(ContainerGrowth, AFailedIdIndexGrowthKeepsEveryKey) {
  // 12 keys fill three quarters of the first 16 cells: room for one more means doubling.
  constexpr uint32_t kKeys = 12;
  auto hash = [](uint32_t i) { return (static_cast<uint64_t>(i * 2654435761u) << 32) | i; };
  auto make = [&] {
    IdIndex index;
    for (uint32_t i = 0; i < kKeys; ++i) {
      index.reserve_one();
      index.insert(hash(i), i);
    }
    return index;
  };
  auto same = [&](uint32_t i) { return [=](uint32_t number) { return number == i; }; };
  const uint64_t allocations = fail_each_allocation(
      make, [](IdIndex& index) { index.reserve_one(); },
      [&](const IdIndex& index) {
        ASSERT_EQ(index.size(), kKeys);
        for (uint32_t i = 0; i < kKeys; ++i) EXPECT_EQ(index.find(hash(i), same(i)), i);
      });
  EXPECT_EQ(allocations, 1u);
}

TEST(ContainerGrowth, AFailedNameIndexInsertKeepsEveryName) {
  // 12 names fill three quarters of the first 16 cells: a thirteenth grows the cells, and its
  // long text the buffer of texts.
  constexpr uint32_t kNames = 12;
  auto name = [](uint32_t i) { return "name-" + std::to_string(i); };
  const std::string added(300, 'z');
  auto make = [&] {
    NameIndex index;
    for (uint32_t i = 0; i < kNames; ++i) index.insert(name(i), NameIndex::hash(name(i)), i);
    return index;
  };
  const uint64_t allocations = fail_each_allocation(
      make, [&](NameIndex& index) { index.insert(added, NameIndex::hash(added), kNames); },
      [&](const NameIndex& index) {
        ASSERT_EQ(index.size(), kNames);
        for (uint32_t i = 0; i < kNames; ++i)
          EXPECT_EQ(index.find(name(i), NameIndex::hash(name(i))), i);
        EXPECT_EQ(index.find(added, NameIndex::hash(added)), kNone);
      });
  EXPECT_EQ(allocations, 2u);
}

}  // namespace
}  // namespace testing_alloc
}  // namespace vantle
