// IdTable: the base of a table of records found by id. The records live in `Records` (a
// std::vector, or a SlotPool or BlockVector where references to them must stay valid), numbered
// by slot, each with its `id`; an IdIndex maps the hash of each used record's id (Hash{}(id)) to
// its slot. This base finds and reads; the table derived from it takes, frees and reuses the
// slots, keeping records_ and index_ in step. A record is in use while its in_use() says so.
// `Slot` is the type of the slots: a plain number or the table's TableIndex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/id_index.h"
#include "base/table_index.h"

namespace vantle {

template <typename Record, typename Records, typename Hash, typename Slot = uint32_t>
class IdTable {
 public:
  // The slot of the record of `id`, or kNone.
  template <typename Id>
  Slot find(const Id& id) const {
    return Slot(index_.find(Hash{}(id), [&](uint32_t slot) { return records_[slot].id == id; }));
  }
  // Whether the index is too large to stay in the cache, so that fetching its cells ahead pays
  // (IdIndex::prefetch).
  bool outgrows_cache() const noexcept { return index_.outgrows_cache(); }
  // The records in use.
  size_t size() const noexcept { return index_.size(); }
  // Requires: slot is below the records made.
  const Record& operator[](Slot slot) const { return records_[number_of(slot)]; }
  // Calls f(slot, record), or f(record), for every record in use, by slot.
  template <typename F>
  void for_each(F&& f) const {
    for (size_t slot = 0; slot < records_.size(); ++slot) {
      const Record& r = records_[slot];
      if (!r.in_use()) continue;
      if constexpr (std::is_invocable_v<F&, Slot, const Record&>) {
        f(Slot(static_cast<uint32_t>(slot)), r);
      } else {
        f(r);
      }
    }
  }
  // Whether the index holds exactly the records in use, each under its id (for the invariant
  // checks).
  bool consistent() const {
    const std::vector<uint32_t> slots = index_.numbers();
    for (uint32_t slot : slots) {
      if (slot >= records_.size() || !records_[slot].in_use()) return false;
      if (number_of(find(records_[slot].id)) != slot) return false;
    }
    size_t used = 0;
    for (size_t slot = 0; slot < records_.size(); ++slot) used += records_[slot].in_use();
    return used == slots.size();
  }

 protected:
  Records records_;
  IdIndex index_;
};

}  // namespace vantle
