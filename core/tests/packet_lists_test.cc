// PacketLists: the lists and their position trees against plain vectors, through every list
// operation and bulk move, at sizes where the trees have many levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "net/packet_lists.h"

namespace vantle {
namespace {

// A few locations' lists, with the records each should hold in order.
class PacketListsTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kLocs = 3;  // location i is LocId(i)

  PacketSlot add(uint32_t loc, uint64_t index) {
    const Ulid id(1, next_id_++);
    lists_.reserve(1);
    const PacketSlot p = lists_.insert(id, LocId(loc));
    link(p, loc, index);
    return p;
  }
  // Links the record at `index` of the location, as the tables do: after the record before it.
  void link(PacketSlot p, uint32_t loc, uint64_t index) {
    const PacketSlot prev = index == 0 ? kNone : lists_.at(heads_[loc], index - 1);
    lists_.link_after(heads_[loc], LocId(loc), p, prev);
    model_[loc].insert(model_[loc].begin() + static_cast<std::ptrdiff_t>(index), p);
  }
  void unlink(uint32_t loc, uint64_t index) {
    const PacketSlot p = model_[loc][index];
    lists_.unlink(heads_[loc], p);
    model_[loc].erase(model_[loc].begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Every list holds its model's records, in order, with positions both ways and a sound tree.
  void expect_lists(const std::string& when) {
    for (uint32_t loc = 0; loc < kLocs; ++loc) {
      SCOPED_TRACE(when + ", location " + std::to_string(loc));
      const PacketList& list = heads_[loc];
      const std::vector<PacketSlot>& want = model_[loc];
      ASSERT_EQ(list.size, want.size());
      std::vector<PacketSlot> walked;
      PacketSlot prev = kNone;
      for (PacketSlot p = list.head; p != kNone && walked.size() <= want.size();
           p = lists_[p].next) {
        ASSERT_EQ(lists_[p].prev, prev);
        ASSERT_EQ(lists_[p].loc, LocId(loc));
        walked.push_back(p);
        prev = p;
      }
      ASSERT_EQ(walked, want);
      ASSERT_EQ(list.tail, prev);
      ASSERT_TRUE(lists_.tree_matches(list, LocId(loc)));
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(lists_.at(list, i), want[i]) << "at " << i;
        ASSERT_EQ(lists_.position(list, want[i]), i) << "position of " << want[i].n();
      }
    }
  }

  PacketLists lists_;
  PacketList heads_[kLocs];
  std::vector<PacketSlot> model_[kLocs];
  uint64_t next_id_ = 0;
};

TEST_F(PacketListsTest, LinksUnlinksAndMovesSingleRecordsAtAnyPosition) {
  std::mt19937 rng(7);
  for (int step = 0; step < 3000; ++step) {
    const uint32_t loc = rng() % kLocs;
    const size_t size = model_[loc].size();
    switch (size < 40 ? 0 : rng() % 3) {
      case 0:  // a new record: at the end mostly, as packets arrive
        add(loc, rng() % 4 == 0 ? rng() % (size + 1) : size);
        break;
      case 1:
        unlink(loc, rng() % size);
        break;
      default: {  // a move to a position of another location, or of the same one
        const uint64_t from = rng() % size;
        const PacketSlot p = model_[loc][from];
        unlink(loc, from);
        const uint32_t to = rng() % kLocs;
        link(p, to, rng() % (model_[to].size() + 1));
        break;
      }
    }
    if (step % 97 == 0) expect_lists("step " + std::to_string(step));
  }
  expect_lists("the end");
}

TEST_F(PacketListsTest, SplicesWholeListsToEitherEnd) {
  // Sizes around the ones where a joined tree changes shape, each way, empty lists included.
  for (size_t a : {0u, 1u, 2u, 7u, 300u}) {
    for (size_t b : {0u, 1u, 5u, 200u}) {
      for (bool to_front : {false, true}) {
        for (size_t i = 0; i < a; ++i) add(0, model_[0].size());
        for (size_t i = 0; i < b; ++i) add(1, model_[1].size());
        std::vector<PacketSlot> want = to_front ? model_[0] : model_[1];
        const std::vector<PacketSlot>& second = to_front ? model_[1] : model_[0];
        want.insert(want.end(), second.begin(), second.end());
        lists_.splice(heads_[0], heads_[1], LocId(1), to_front);
        model_[0].clear();
        model_[1] = want;
        expect_lists("splice of " + std::to_string(a) + " onto " + std::to_string(b) +
                     (to_front ? " at the front" : " at the end"));
        // The spliced list keeps working one record at a time.
        if (!model_[1].empty()) unlink(1, model_[1].size() / 2);
        add(1, model_[1].size() / 3);
        expect_lists("after single changes");
        while (!model_[1].empty()) unlink(1, 0);
      }
    }
  }
}

TEST_F(PacketListsTest, FreesAllAndAppendsNewInOnePass) {
  for (size_t i = 0; i < 50; ++i) add(0, i);
  add(1, 0);
  // Freeing a whole list hands back its ids front first; the records come back in reverse.
  std::vector<PacketSlot> freed = model_[0];
  std::vector<Ulid> ids;
  ids.reserve(freed.size());
  lists_.free_all(heads_[0], ids);
  model_[0].clear();
  ASSERT_EQ(ids.size(), freed.size());
  for (size_t i = 0; i < freed.size(); ++i) EXPECT_EQ(ids[i], lists_[freed[i]].id);
  EXPECT_EQ(lists_.size(), 1u);
  EXPECT_EQ(lists_.find(ids[0]), kNone);
  expect_lists("after free_all");
  for (size_t k = 0; k < freed.size(); ++k) {
    const PacketSlot p = lists_.last_freed();
    ASSERT_EQ(p, freed[freed.size() - 1 - k]);
    lists_.restore(p, LocId(0));
    link(p, 0, 0);
  }
  expect_lists("after restoring them");

  // Appending stops before the first id that is already there: the one at location 1.
  std::vector<Ulid> fresh;
  for (int i = 0; i < 300; ++i) fresh.emplace_back(2, i);
  fresh.push_back(lists_[model_[1][0]].id);
  fresh.emplace_back(2, 1000);
  lists_.reserve(fresh.size());
  const size_t added =
      lists_.append_new(heads_[0], LocId(0), Span<Ulid>(fresh.data(), fresh.size()));
  ASSERT_EQ(added, 300u);
  for (size_t i = 0; i < added; ++i) model_[0].push_back(lists_.find(fresh[i]));
  EXPECT_EQ(lists_.find(fresh.back()), kNone);
  expect_lists("after append_new");
  // Single changes on the appended list.
  unlink(0, 10);
  add(0, 200);
  expect_lists("after single changes");
}

}  // namespace
}  // namespace vantle
