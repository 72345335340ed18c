/*
 * Tests how SlotPool numbers its slots: reserve() sets aside room, and take() then hands back
 * freed slots last-freed-first before making new ones numbered after the highest so far. It also
 * checks that free() and unfree() move slots on and off the free list, and that a freed slot keeps
 * its record. With a BlockVector as the store, the records keep their addresses while the pool
 * grows.
 */
#include "base/slot_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/block_vector.h"

namespace vantle {
namespace {

using Pool = SlotPool<std::string>;

// A pool whose slots 0..n-1 hold "r0".."r<n-1>".
Pool pool_of(uint32_t n) {
  Pool pool;
  pool.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = pool.take();
    EXPECT_EQ(slot, i);
    // The loop expects take() to give 0, 1, 2, … in order on a fresh pool, which the tests below
    // rely on when they name slots by number.
    pool[slot] = "r" + std::to_string(i);
  }
  return pool;
}

TEST(SlotPool, NewSlotsAreNumberedInOrderAndFreedOnesComeBackLastFreedFirst) {
  Pool pool = pool_of(4);
  pool.free(1);
  pool.free(3);
  EXPECT_EQ(pool.free_count(), 2u);
  // The free list is [1, 3] here. Reserving three needs only one new slot, yet size() stays 4, so
  // the new slot is counted only when take() makes it.
  pool.reserve(3);
  EXPECT_EQ(pool.size(), 4u) << "two of the three takes reuse free slots";
  // Slot 3 was freed last, so it is taken first, then 1, and only the third take makes slot 4,
  // which raises the size to 5.
  EXPECT_EQ(pool.take(), 3u);
  EXPECT_EQ(pool[3], "r3") << "a taken slot's record is as it was left";
  EXPECT_EQ(pool.take(), 1u);
  EXPECT_EQ(pool.take(), 4u);
  EXPECT_EQ(pool[4], "") << "a new slot's record is a default one";
  EXPECT_EQ(pool.size(), 5u);
  EXPECT_EQ(pool.free_count(), 0u);
}

TEST(SlotPool, UnfreeTakesBackTheSlotsFreedLast) {
  Pool pool = pool_of(5);
  for (uint32_t slot : {4u, 0u, 2u}) pool.free(slot);
  // Freed in the order 4, 0, 2, so unfree(2) takes back 2 and then 0. Slot 4 alone remains free,
  // so the first take reuses it and the second makes slot 5.
  pool.unfree(2);  // 2 and 0 are in use again; 4 stays free
  EXPECT_EQ(pool.free_count(), 1u);
  pool.reserve(2);
  EXPECT_EQ(pool.take(), 4u);
  EXPECT_EQ(pool.take(), 5u);
  EXPECT_EQ(pool[0], "r0");
  EXPECT_EQ(pool[2], "r2");
}

TEST(SlotPool, RecordsOfABlockVectorStayInPlace) {
  // Blocks of two records mean twenty takes span ten blocks. Each address recorded at take time
  // must still be the record's address after all the later growth.
  SlotPool<std::string, BlockVector<std::string, 2>> pool;
  std::vector<const std::string*> places;
  for (int i = 0; i < 20; ++i) {
    pool.reserve(1);
    const uint32_t slot = pool.take();
    pool[slot] = std::to_string(i);
    places.push_back(&pool[slot]);
  }
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(&pool[i], places[i]);
    EXPECT_EQ(pool[i], std::to_string(i));
  }
}

}  // namespace
}  // namespace vantle
