// The epoch table and the parts of its records.
#include "net/epoch_table.h"

#include <algorithm>
#include <utility>

#include "base/fault.h"

namespace vantle {

// ---------------------------------------------------------------------------------------------
// EpochRecord

EpochRecord& EpochRecord::operator=(const EpochRecord& other) {
  if (this == &other) return *this;
  // The parts that allocate (extra, out_locs, in_salvo) are copied into locals before any field is
  // written, so a copy that throws leaves *this as it was; the plain fields and the moves follow.
  std::unique_ptr<Extra> copied = other.extra ? std::make_unique<Extra>(*other.extra) : nullptr;
  LocList locs = other.out_locs;
  InSalvo salvo = other.in_salvo;
  id = other.id;
  node = other.node;
  node_loc = other.node_loc;
  slot = other.slot;
  startable_pos = other.startable_pos;
  prev = other.prev;
  next = other.next;
  state = other.state;
  live = other.live;
  out_locs = std::move(locs);
  in_salvo = std::move(salvo);
  extra = std::move(copied);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// EpochTable

void EpochTable::reserve_one() {
  index_.reserve_one();
  records_.reserve(1);
}

EpochRecord& EpochTable::insert(EpochRecord record) {
  // The slot is taken first so the index can map the id's hash to its number; setting r.slot
  // afterwards is what consistent() checks, and live marks the slot in use.
  const EpochSlot slot(records_.take());
  index_.insert(id_hash(record.id), slot.n());
  EpochRecord& r = records_[slot.n()];
  r = std::move(record);
  r.live = true;
  r.slot = slot;
  return r;
}

EpochRecord EpochTable::erase(EpochSlot slot) {
  // The record is unindexed while its id is still readable; the default record left in the slot
  // has live false and owns no extra.
  index_.erase(id_hash(records_[slot.n()].id), slot.n());
  EpochRecord record = std::move(records_[slot.n()]);
  records_[slot.n()] = EpochRecord{};
  records_.free(slot.n());
  return record;
}

EpochRecord& EpochTable::restore(EpochRecord record) {
  EpochSlot slot = record.slot;
  // unfree(1) takes back the slot freed last, which is record.slot when no insert came since; slot
  // was kept through erase, so it is not set again.
  records_.unfree(1);  // the slot that erase() freed last
  index_.insert(id_hash(record.id), slot.n());
  EpochRecord& r = records_[slot.n()];
  r = std::move(record);
  r.live = true;
  return r;
}

// Its false returns run only on a broken table, which no input makes (invariants.cc).
bool EpochTable::consistent() const {
  bool numbered = true;
  for_each([&](EpochSlot slot, const EpochRecord& r) { numbered = numbered && r.slot == slot; });
  return numbered && IdTable::consistent();
}
}  // namespace vantle
