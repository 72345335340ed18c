#include "base/id_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fault.h"

namespace vantle {
namespace {

// A table of keys known by their positions, indexed under hashes the test picks, so that probe
// runs and collisions are where the test wants them. A key is its own hash.
class KeyTable {
 public:
  void add(uint64_t hash) {
    index_.reserve_one();
    index_.insert(hash, static_cast<uint32_t>(keys_.size()));
    keys_.push_back(hash);
  }
  void remove(uint32_t number) { index_.erase(keys_[number], number); }
  uint32_t find(uint64_t hash) const {
    return index_.find(hash, [&](uint32_t number) { return keys_[number] == hash; });
  }
  const IdIndex& index() const { return index_; }

 private:
  std::vector<uint64_t> keys_;
  IdIndex index_;
};

// A well-mixed 64-bit hash of i (splitmix64's finalizer).
uint64_t mixed(uint64_t i) {
  uint64_t z = i + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A hash with tag `tag` (the high 32 bits) and distinct low bits.
uint64_t tagged(uint32_t tag, uint32_t low) { return (uint64_t{tag} << 32) | low; }

TEST(IdIndex, FindsEveryKeyAcrossGrowthAndNoOther) {
  KeyTable table;
  constexpr uint32_t kKeys = 5000;  // several doublings of the 16 first cells
  for (uint32_t i = 0; i < kKeys; ++i) table.add(mixed(i));
  EXPECT_EQ(table.index().size(), kKeys);
  for (uint32_t i = 0; i < kKeys; ++i) ASSERT_EQ(table.find(mixed(i)), i);
  for (uint32_t i = kKeys; i < kKeys + 100; ++i) EXPECT_EQ(table.find(mixed(i)), kNone);
  std::vector<uint32_t> numbers = table.index().numbers();
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), kKeys);
  for (uint32_t i = 0; i < kKeys; ++i) EXPECT_EQ(numbers[i], i);
}

TEST(IdIndex, KeysOfOneTagAreToldApartByTheCaller) {
  KeyTable table;
  table.add(tagged(7, 1));
  table.add(tagged(7, 2));
  EXPECT_EQ(table.find(tagged(7, 1)), 0u);
  EXPECT_EQ(table.find(tagged(7, 2)), 1u);
  EXPECT_EQ(table.find(tagged(7, 3)), kNone);
}

struct EraseCase {
  const char* name;
  std::vector<uint32_t> tags;    // of the keys, added in this order; of 16 cells, a key wants
                                 // cell tag & 15
  std::vector<uint32_t> erased;  // positions of the keys erased, in this order
};

class IdIndexErase : public ::testing::TestWithParam<EraseCase> {};

// Erasing pulls the rest of a probe run back: every key not erased is still found, the erased
// ones are not, and a key erased can be added again.
TEST_P(IdIndexErase, KeepsEveryOtherKeyFindable) {
  const EraseCase& c = GetParam();
  KeyTable table;
  for (uint32_t i = 0; i < c.tags.size(); ++i) table.add(tagged(c.tags[i], i));
  std::vector<bool> gone(c.tags.size(), false);
  for (uint32_t number : c.erased) {
    table.remove(number);
    gone[number] = true;
    for (uint32_t i = 0; i < c.tags.size(); ++i) {
      EXPECT_EQ(table.find(tagged(c.tags[i], i)), gone[i] ? kNone : i)
          << "key " << i << " after erasing key " << number;
    }
  }
  EXPECT_EQ(table.index().size(), c.tags.size() - c.erased.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdIndexErase,
    ::testing::Values(
        // One run of keys that all want cell 3.
        EraseCase{"FrontOfARun", {3, 3, 3, 3}, {0}}, EraseCase{"MiddleOfARun", {3, 3, 3, 3}, {1}},
        EraseCase{"EndOfARun", {3, 3, 3, 3}, {3}},
        EraseCase{"WholeRunInTurn", {3, 3, 3, 3}, {2, 0, 3, 1}},
        // Keys that want later cells sit in a run started before them: only some may move back.
        EraseCase{"MixedRun", {3, 3, 4, 3, 5, 4}, {0, 2}},
        // A run that wraps from the last cell to the first.
        EraseCase{"RunAcrossTheEnd", {15, 15, 15, 0, 1}, {0, 1}},
        EraseCase{"KeyAtItsOwnCellAfterAWrap", {14, 15, 14, 0}, {1}}),
    [](const ::testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

TEST(IdIndex, ErasingARecordThatIsNotThereIsAFault) {
  KeyTable table;
  table.add(tagged(3, 0));
  IdIndex index = table.index();
  EXPECT_THROW(index.erase(tagged(3, 0), 9), InternalFault);
  EXPECT_THROW(index.erase(tagged(4, 0), 0), InternalFault);
}

}  // namespace
}  // namespace vantle
