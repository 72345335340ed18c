/*
 * Tests for IdTable through a small derived table whose records carry an id and an in-use flag,
 * and whose index maps mixed ids to slots. add appends a record and indexes it, while remove takes
 * it out of the index and clears its flag but leaves the slot in place, so slot numbers never
 * shift. find, size, for_each and consistent come from the base class. The last three helpers
 * break the agreement between the index and the records on purpose, so that consistent can be
 * shown to catch each kind of mismatch.
 */
#include "base/id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/none.h"

namespace vantle {
namespace {

struct Record {
  uint64_t id = 0;
  bool used = false;
  bool in_use() const { return used; }
};
struct Hash {
  uint64_t operator()(uint64_t id) const { return mix_bits(id); }
};

// The least a derived table does: add and remove records, keeping the index in step, and (for
// the consistency checks) break that step on purpose.
class Table : public IdTable<Record, std::vector<Record>, Hash> {
 public:
  uint32_t add(uint64_t id) {
    // The new record's slot is the size before the push; reserve_one then comes before insert, as
    // in each add.
    const auto slot = static_cast<uint32_t>(records_.size());
    records_.push_back(Record{id, true});
    index_.reserve_one();
    index_.insert(Hash{}(id), slot);
    return slot;
  }
  void remove(uint32_t slot) {
    // erase needs both the hash and the slot, so the id is read while the record is still whole.
    index_.erase(Hash{}(records_[slot].id), slot);
    records_[slot].used = false;
  }
  void unindex(uint32_t slot) { index_.erase(Hash{}(records_[slot].id), slot); }
  void mark_unused(uint32_t slot) { records_[slot].used = false; }
  void set_id(uint32_t slot, uint64_t id) { records_[slot].id = id; }
};

Table table_of(std::initializer_list<uint64_t> ids) {
  Table t;
  for (uint64_t id : ids) t.add(id);
  return t;
}

TEST(IdTable, FindsTheRecordsInUseByTheirIds) {
  Table t = table_of({10, 20, 30, 40});
  t.remove(1);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.find(uint64_t{10}), 0u);
  // Slots stay as added: 40 is still at slot 3 after slot 1 was removed, and the removed id 20 is
  // no longer found.
  EXPECT_EQ(t.find(uint64_t{40}), 3u);
  EXPECT_EQ(t.find(uint64_t{20}), kNone);
  EXPECT_EQ(t.find(uint64_t{99}), kNone);
  EXPECT_EQ(t[2].id, 30u);
  EXPECT_TRUE(t.consistent());
}

TEST(IdTable, ForEachVisitsTheRecordsInUseBySlot) {
  Table t = table_of({10, 20, 30, 40});
  t.remove(0);
  t.remove(2);
  std::vector<std::pair<uint32_t, uint64_t>> with_slots;
  t.for_each([&](uint32_t slot, const Record& r) { with_slots.emplace_back(slot, r.id); });
  // for_each skips unused slots and passes the slot number to callbacks that take one.
  EXPECT_EQ(with_slots, (std::vector<std::pair<uint32_t, uint64_t>>{{1, 20}, {3, 40}}));
  std::vector<uint64_t> ids;
  t.for_each([&](const Record& r) { ids.push_back(r.id); });
  EXPECT_EQ(ids, (std::vector<uint64_t>{20, 40}));
}

TEST(IdTable, ConsistentSeesEveryWayTheIndexAndTheRecordsDisagree) {
  struct Case {
    const char* what;
    void (*broken)(Table&);
  };
  const Case cases[] = {
      {"a record in use missing from the index", [](Table& t) { t.unindex(1); }},
      {"an indexed record not in use", [](Table& t) { t.mark_unused(1); }},
      {"an indexed record under another id", [](Table& t) { t.set_id(1, 77); }},
  };
  for (const Case& c : cases) {
    Table t = table_of({10, 20, 30});
    ASSERT_TRUE(t.consistent());
    c.broken(t);
    EXPECT_FALSE(t.consistent()) << c.what;
  }
}

}  // namespace
}  // namespace vantle
