// IdIndex: a hash index from keys to 32-bit record numbers, for tables whose records live in an
// array and carry their own keys (an OpenIndex of NumberCells).
//
// The caller hashes the key (64 bits, well mixed); a cell's tag is the hash's high 32 bits, and
// keys are compared by asking the caller whether a stored record is the key's (`is_key(record
// number) -> bool`). Records can be removed. Since the hash is the caller's, it can be known
// before the key is stored: prefetch() starts fetching its cells ahead of time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/none.h"
#include "base/open_index.h"

namespace vantle {

class IdIndex {
 public:
  // The first cells are made at once, so that a table's first records do not grow them.
  IdIndex() { index_.reserve(1); }

  // The record number stored for the key of `hash`, or kNone.
  template <typename IsKey>
  uint32_t find(uint64_t hash, const IsKey& is_key) const {
    return index_.find(tag_of(hash), [&](const NumberCell& c) { return is_key(c.number); });
  }
  // Starts fetching the cells where a key of `hash` would be found.
  void prefetch(uint64_t hash) const noexcept { index_.prefetch(tag_of(hash)); }
  // Whether the cells are too many to stay in the cache (more than 512 KB), so that prefetch()
  // pays.
  bool outgrows_cache() const noexcept { return index_.outgrows_cache(); }
  // Makes room for one more record, so that the next insert() cannot fail. On failure nothing
  // changes.
  void reserve_one() { index_.reserve_one(); }
  // Makes room for `n` more records, so that the next n insert()s cannot fail. On failure
  // nothing changes.
  void reserve(size_t n) { index_.reserve(index_.size() + n); }
  // Stores `number` for the key of `hash`. Requires: the key is not in the index, and there is
  // room (reserve_one(); a key that was in the index since the last growth always has room).
  void insert(uint64_t hash, uint32_t number) noexcept {
    index_.insert(NumberCell{tag_of(hash), number});
  }
  // Removes `number`, stored for the key of `hash`. Requires: it is in the index.
  void erase(uint64_t hash, uint32_t number);
  size_t size() const noexcept { return index_.size(); }
  // Every stored record number, in cell order.
  std::vector<uint32_t> numbers() const;

 private:
  static uint32_t tag_of(uint64_t hash) noexcept { return static_cast<uint32_t>(hash >> 32); }

  OpenIndex<NumberCell> index_;
};

}  // namespace vantle
