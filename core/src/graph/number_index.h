// NumberIndex: a hash index from keys to 32-bit numbers, for tables whose records live in an
// array and are known by their position in it (an OpenIndex of NumberCells).
//
// A cell's tag folds the key's hash to 32 bits; the index keeps no copy of the keys, which it
// compares by asking the caller whether a stored number is the one of the key
// (`is_key(number) -> bool`). Numbers are never removed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/none.h"
#include "base/open_index.h"

namespace vantle {

class NumberIndex {
 public:
  static constexpr uint32_t kNone = ::vantle::kNone;

  NumberIndex() noexcept = default;

  // Room for `n` numbers in all, so that inserting up to that many does not grow the cells.
  void reserve(size_t n) { index_.reserve(n); }
  size_t size() const { return index_.size(); }

  // The number stored for the key, or kNone.
  template <typename IsKey>
  uint32_t find(size_t hash, const IsKey& is_key) const {
    return index_.find(tag_of(hash), [&](const NumberCell& c) { return is_key(c.number); });
  }

  // The number stored for the key when there is one; otherwise stores `number` for the key and
  // returns kNone.
  template <typename IsKey>
  uint32_t insert(size_t hash, uint32_t number, const IsKey& is_key) {
    index_.reserve_one();
    const uint32_t tag = tag_of(hash);
    NumberCell& cell =
        index_.find_or_empty(tag, [&](const NumberCell& c) { return is_key(c.number); });
    if (cell.number != kNone) return cell.number;
    index_.fill(cell, NumberCell{tag, number});
    return kNone;
  }

 private:
  static uint32_t tag_of(size_t hash) {
    return static_cast<uint32_t>(hash) ^ static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32);
  }

  OpenIndex<NumberCell> index_;
};

}  // namespace vantle
