// IdIndex: an open-addressing (linear probing) hash index from keys to 32-bit record numbers, for
// tables whose records live in an array and carry their own keys.
//
// The caller hashes the key (64 bits, well mixed); each cell holds the hash's high 32 bits as a
// tag and a record number, and keys are compared by asking the caller whether a stored record
// is the key's (`is_key(record number) -> bool`). At most three quarters of the cells are in use;
// the cell array doubles when one more would exceed that. Removal shifts the later cells of a
// probe run back, so no tombstones are left. Since the hash is the caller's, it can be known
// before the key is stored: prefetch() starts fetching its cells ahead of time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantle {

class IdIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  IdIndex();

  // The record number stored for the key of `hash`, or kNone.
  template <typename IsKey>
  uint32_t find(uint64_t hash, const IsKey& is_key) const {
    const uint32_t tag = tag_of(hash);
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const uint64_t cell = cells_[i];
      if (cell == kEmptyCell) return kNone;
      if (static_cast<uint32_t>(cell >> 32) == tag) {
        const auto number = static_cast<uint32_t>(cell);
        if (is_key(number)) return number;
      }
    }
  }
  // Starts fetching the cells where a key of `hash` would be found.
  void prefetch(uint64_t hash) const noexcept { __builtin_prefetch(&cells_[tag_of(hash) & mask_]); }
  // Whether the cells are too many to stay in the cache (more than 512 KB), so that prefetch()
  // pays.
  bool outgrows_cache() const noexcept { return mask_ >= (size_t{1} << 16); }
  // Makes room for one more record, so that the next insert() cannot fail. On failure nothing
  // changes.
  void reserve_one() {
    if ((size_ + 1) * 4 > cells_.size() * 3) grow();
  }
  // Makes room for `n` more records, so that the next n insert()s cannot fail. On failure
  // nothing changes.
  void reserve(size_t n);
  // Stores `number` for the key of `hash`. Requires: the key is not in the index, and there is
  // room (reserve_one(); a key that was in the index since the last growth always has room).
  void insert(uint64_t hash, uint32_t number) {
    place((static_cast<uint64_t>(tag_of(hash)) << 32) | number);
    ++size_;
  }
  // Removes `number`, stored for the key of `hash`. Requires: it is in the index.
  void erase(uint64_t hash, uint32_t number);
  size_t size() const { return size_; }
  // Every stored record number, in cell order.
  std::vector<uint32_t> numbers() const;

 private:
  static constexpr uint64_t kEmptyCell = ~uint64_t{0};
  static uint32_t tag_of(uint64_t hash) noexcept { return static_cast<uint32_t>(hash >> 32); }
  void grow(size_t cells);
  void grow() { grow(cells_.size() * 2); }
  void place(uint64_t cell) {
    size_t i = static_cast<uint32_t>(cell >> 32) & mask_;
    while (cells_[i] != kEmptyCell) i = (i + 1) & mask_;
    cells_[i] = cell;
  }

  size_t size_ = 0;
  std::vector<uint64_t> cells_;  // (tag << 32) | record number, or kEmptyCell
  size_t mask_ = 0;
};

}  // namespace vantle
