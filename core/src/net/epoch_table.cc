// The epoch table and the parts of its records.
#include "net/epoch_table.h"

#include <algorithm>
#include <utility>

#include "base/fault.h"

namespace vantle {

// ---------------------------------------------------------------------------------------------
// LocList, InSalvo, EpochRecord

LocList& LocList::operator=(const LocList& other) {
  if (this == &other) return *this;
  std::unique_ptr<LocId[]> many;
  if (other.size_ > 1) {
    many = std::make_unique<LocId[]>(other.size_);
    std::copy(other.begin(), other.end(), many.get());
  }
  many_ = std::move(many);
  one_ = other.one_;
  size_ = other.size_;
  return *this;
}

void LocList::resize(size_t n) {
  if (n >= kNone) fault("Too many output ports");
  std::unique_ptr<LocId[]> many;
  if (n > 1) {
    many = std::make_unique<LocId[]>(n);
    std::fill(many.get(), many.get() + n, kNone);
  }
  many_ = std::move(many);
  one_ = kNone;
  size_ = static_cast<uint32_t>(n);
}

InSalvo& InSalvo::operator=(const InSalvo& other) {
  if (this == &other) return *this;
  std::unique_ptr<Entry[]> many;
  if (other.size_ > 1) {
    many = std::make_unique<Entry[]>(other.size_ - 1);
    std::copy(other.many_.get(), other.many_.get() + other.size_ - 1, many.get());
  }
  many_ = std::move(many);
  first_id_ = other.first_id_;
  first_port_ = other.first_port_;
  condition_ = other.condition_;
  size_ = other.size_;
  room_ = std::max<uint32_t>(other.size_, 1);
  return *this;
}

void InSalvo::reserve(size_t n) {
  if (n <= room_) return;
  if (n >= kNone) fault("Salvo is too large");
  const size_t room = std::max<size_t>(n, 2 * size_t{room_});
  std::unique_ptr<Entry[]> many = std::make_unique<Entry[]>(room - 1);
  if (size_ > 1) std::copy(many_.get(), many_.get() + size_ - 1, many.get());
  many_ = std::move(many);
  room_ = static_cast<uint32_t>(room);
}

EpochRecord& EpochRecord::operator=(const EpochRecord& other) {
  if (this == &other) return *this;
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
  if (free_.empty()) {
    if (records_.size() >= kNone) fault("Epoch table is full");
    records_.reserve(records_.size() + 1);
    // Room to free every record without allocating.
    reserve_room(free_, records_.size() + 1);
  }
}

EpochRecord& EpochTable::insert(EpochRecord record) {
  EpochSlot slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<EpochSlot>(records_.size());
    records_.push_back(EpochRecord{});
  }
  index_.insert(id_hash(record.id), slot);
  EpochRecord& r = records_[slot];
  r = std::move(record);
  r.live = true;
  r.slot = slot;
  return r;
}

EpochRecord EpochTable::erase(EpochSlot slot) {
  index_.erase(id_hash(records_[slot].id), slot);
  EpochRecord record = std::move(records_[slot]);
  records_[slot] = EpochRecord{};
  free_.push_back(slot);
  return record;
}

EpochRecord& EpochTable::restore(EpochRecord record) {
  EpochSlot slot = record.slot;
  free_.pop_back();  // the slot that erase() freed last
  index_.insert(id_hash(record.id), slot);
  EpochRecord& r = records_[slot];
  r = std::move(record);
  r.live = true;
  return r;
}

// Its false returns run only on a broken table, which no input makes (invariants.cc).
bool EpochTable::consistent() const {
  std::vector<uint32_t> slots = index_.numbers();
  for (uint32_t slot : slots) {
    if (slot >= records_.size() || !records_[slot].live || records_[slot].slot != slot)
      return false;
    if (find(records_[slot].id) != slot) return false;
  }
  size_t used = 0;
  for (size_t i = 0; i < records_.size(); ++i) used += records_[i].live;
  return used == slots.size();
}
}  // namespace vantle
