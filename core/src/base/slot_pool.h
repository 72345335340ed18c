// SlotPool: records numbered by slot, whose freed slots are reused, the one freed last first.
// The records are kept in a std::vector, or in a BlockVector where references to them must stay
// valid. Room to free every record is kept ahead, so that freeing never allocates; and since the
// free slots are a stack, the slots freed last can be taken back, the last first, as a change is
// taken back. `Slot` is the type of the slots: a plain number or a table's TableIndex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/block_vector.h"
#include "base/fault.h"
#include "base/none.h"
#include "base/reserve_room.h"
#include "base/table_index.h"

namespace vantle {

template <typename T, typename Records = std::vector<T>, typename Slot = uint32_t>
class SlotPool {
 public:
  // The records made so far, free ones included; slots are below it.
  size_t size() const noexcept { return records_.size(); }
  // The free slots.
  size_t free_count() const noexcept { return free_.size(); }
  // Requires: slot < size().
  // Inlined everywhere: the tables index their slots on every hot path.
  __attribute__((always_inline)) T& operator[](Slot slot) { return records_[number_of(slot)]; }
  __attribute__((always_inline)) const T& operator[](Slot slot) const {
    return records_[number_of(slot)];
  }

  // Makes room for `n` more take()s, so that they cannot fail. On failure nothing changes.
  void reserve(size_t n) {
    if (free_.size() >= n) return;
    const size_t total = records_.size() + (n - free_.size());
    if (total >= kNone) fault("Table is full");
    grow(records_, total);
    reserve_room(free_, total);  // room to free every record without allocating
  }
  // The slot freed last, or else a new default record's. Its record is as it was left when it
  // was freed: the caller sets it. Requires: room (reserve()).
  Slot take() noexcept {
    if (!free_.empty()) {
      const Slot slot = free_.back();
      free_.pop_back();
      return slot;
    }
    const Slot slot(static_cast<uint32_t>(records_.size()));
    records_.push_back(T{});
    return slot;
  }
  // Frees the slot; its record stays as it is until the slot is taken again. Requires: the slot
  // is in use.
  void free(Slot slot) noexcept { free_.push_back(slot); }
  // Takes back the `n` slots freed last, in use again with their records as they were. Requires:
  // n <= free_count(), and no take() since they were freed.
  void unfree(size_t n) noexcept { free_.resize(free_.size() - n); }
  // Gives a copy back the room that free() counts on (a copied vector has only the room of its
  // size).
  void restore_room() { reserve_room(free_, records_.size()); }

 private:
  // A vector grows geometrically; a block vector by blocks of its own.
  static void grow(std::vector<T>& records, size_t n) { reserve_room(records, n); }
  template <size_t kBlockBits, size_t kFirstBits>
  static void grow(BlockVector<T, kBlockBits, kFirstBits>& records, size_t n) {
    records.reserve(n);
  }

  Records records_;
  std::vector<Slot> free_;
};

}  // namespace vantle
