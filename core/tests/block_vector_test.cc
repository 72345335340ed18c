/*
 * Tests for BlockVector, a container that stores records in blocks so that growing never moves a
 * record already stored. The tests keep the addresses that push_back and operator[] return and
 * compare them after more pushes. They check that reserve, copy, assignment and move keep the size
 * and the contents, and they trace how the smaller first blocks grow the capacity. They also check
 * that a growth that throws while building a new block leaves the earlier records and the size as
 * they were.
 */
#include "base/block_vector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantle {
namespace {

// Blocks of four records, so that a few pushes cross block boundaries.
using Small = BlockVector<std::string, 2>;

TEST(BlockVector, GrowsAcrossBlocksKeepingRecordsInPlace) {
  Small v;
  std::vector<const std::string*> places;
  // With four records to a block, 3 * 4 + 1 = 13 pushes fill three blocks and start a fourth.
  for (int i = 0; i < 3 * static_cast<int>(Small::kBlock) + 1; ++i) {
    places.push_back(&v.push_back(std::to_string(i)));
  }
  ASSERT_EQ(v.size(), 13u);
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(&v[i], places[i]) << "record " << i << " moved";
    EXPECT_EQ(v[i], std::to_string(i));
  }
}

TEST(BlockVector, ReserveMakesRoomWithoutChangingTheSize) {
  Small v;
  v.push_back("a");
  v.reserve(9);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], "a");
  const std::string* first = &v[0];
  // These pushes fall into the room that reserve made, so the first record must still be at its
  // old address.
  for (int i = 1; i < 9; ++i) v.push_back("x");
  EXPECT_EQ(&v[0], first);
  EXPECT_EQ(v.size(), 9u);
}

TEST(BlockVector, CopiesAreDeepAndAssignmentReplacesEverything) {
  Small v;
  for (const char* s : {"a", "b", "c", "d", "e"}) v.push_back(s);
  Small copy(v);
  copy[0] = "changed";
  EXPECT_EQ(v[0], "a");
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy[4], "e");

  Small other;
  for (int i = 0; i < 10; ++i) other.push_back("o");
  // other held ten records before the assignment, so the size check shows that assignment drops
  // the five extra records instead of keeping them.
  other = v;
  ASSERT_EQ(other.size(), 5u);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(other[i], v[i]);

  // copy was changed above, so the vector it is moved into must carry "changed" at position 0.
  Small moved(std::move(copy));
  EXPECT_EQ(moved.size(), 5u);
  EXPECT_EQ(moved[0], "changed");
}

// Blocks of 2, 2, 4 and 8 records, then of 16.
using Growing = BlockVector<int, 4, 1>;

TEST(BlockVector, SmallBlocksDoubleTheCapacityUpToTheBlockSize) {
  Growing v;
  EXPECT_EQ(v.capacity(), 0u);
  std::vector<const int*> places;
  std::vector<size_t> capacities;
  for (int i = 0; i < 50; ++i) {
    places.push_back(&v.push_back(i));
    capacities.push_back(v.capacity());
  }
  // Room for the first record only in the first block; whole blocks of 16 from 16 on.
  EXPECT_EQ(capacities[0], 2u);
  EXPECT_EQ(capacities[2], 4u);
  EXPECT_EQ(capacities[4], 8u);
  EXPECT_EQ(capacities[8], 16u);
  EXPECT_EQ(capacities[16], 32u);
  // From 16 records on, whole blocks of 16 are added: 17 records need 32, 33 need 48, and 50 need
  // 64.
  EXPECT_EQ(capacities[32], 48u);
  EXPECT_EQ(capacities[49], 64u);
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(&v[i], places[i]) << "record " << i << " moved";
    EXPECT_EQ(v[i], static_cast<int>(i));
  }
  const Growing copy(v);
  ASSERT_EQ(copy.size(), 50u);
  for (size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy[i], static_cast<int>(i));
  // A copy has the original's capacity of 64, not just room for its 50 records.
  EXPECT_EQ(copy.capacity(), 64u);
  Growing reserved;
  reserved.reserve(9);
  // reserve(9) adds the blocks of 2, 2, 4 and 8, whose sum of 16 is the least capacity that holds
  // 9.
  EXPECT_EQ(reserved.capacity(), 16u);
  EXPECT_EQ(reserved.size(), 0u);
}

// A record whose construction fails once `fail` is set: making a new block fails.
struct Fragile {
  static inline bool fail = false;
  Fragile() {
    if (fail) throw std::runtime_error("no block");
  }
  int value = 0;
};

TEST(BlockVector, AFailedGrowthKeepsTheRecordsAndTheSize) {
  BlockVector<Fragile, 2> v;
  for (int i = 0; i < 4; ++i) v.push_back(Fragile{}).value = i;  // the first block is full
  const Fragile* first = &v[0];
  const Fragile item;
  Fragile::fail = true;
  // item was built before fail was set. The first block of 4 is full, so the push needs a new
  // block, and building that block throws.
  EXPECT_THROW(v.push_back(item), std::runtime_error);
  EXPECT_THROW(v.reserve(9), std::runtime_error);
  Fragile::fail = false;
  ASSERT_EQ(v.size(), 4u);
  // After both throws the first record is still at its address, and a later push still succeeds.
  EXPECT_EQ(&v[0], first);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].value, i);
  v.push_back(Fragile{}).value = 4;  // and it still grows
  EXPECT_EQ(v[4].value, 4);
}

}  // namespace
}  // namespace vantle
