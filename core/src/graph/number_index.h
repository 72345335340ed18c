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
  NumberIndex() noexcept = default;

  // Room for `n` numbers in all, so that inserting up to that many does not grow the cells.
  void reserve(size_t n) { index_.reserve(n); }
  size_t size() const { return index_.size(); }

  // The number stored for the key, or kNone.
  template <typename IsKey>
  uint32_t find(size_t hash, const IsKey& is_key) const {
    return index_.find(fold_tag(hash), [&](const NumberCell& c) { return is_key(c.number); });
  }

  // The number stored for the key when there is one; otherwise stores `number` for the key and
  // returns kNone.
  template <typename IsKey>
  uint32_t insert(size_t hash, uint32_t number, const IsKey& is_key) {
    index_.reserve_one();
    const uint32_t tag = fold_tag(hash);
    NumberCell& cell =
        index_.find_or_empty(tag, [&](const NumberCell& c) { return is_key(c.number); });
    if (cell.number != kNone) return cell.number;
    index_.fill(cell, NumberCell{tag, number});
    return kNone;
  }

 private:
  OpenIndex<NumberCell> index_;
};

}  // namespace vantle
