// NumberIndex: an open-addressing (linear probing) hash index from keys to 32-bit numbers, for
// tables whose records live in an array and are known by their position in it.
//
// Each cell holds 32 bits of the key's hash and a number; the index keeps no copy of the keys,
// which it compares by asking the caller whether a stored number is the one of the key
// (`is_key(number) -> bool`). At most three quarters of the cells are in use; the cell array
// doubles when that would be exceeded. Numbers are never removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantle {

class NumberIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  NumberIndex() = default;

  // Room for `n` numbers in all, so that inserting up to that many does not grow the cells.
  void reserve(size_t n);
  size_t size() const { return size_; }

  // The number stored for the key, or kNone.
  template <typename IsKey>
  uint32_t find(size_t hash, const IsKey& is_key) const {
    if (cells_.empty()) return kNone;
    const uint32_t tag = tag_of(hash);
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const uint64_t cell = cells_[i];
      if (cell == kEmptyCell) return kNone;
      if (static_cast<uint32_t>(cell >> 32) == tag && is_key(static_cast<uint32_t>(cell))) {
        return static_cast<uint32_t>(cell);
      }
    }
  }

  // The number stored for the key when there is one; otherwise stores `number` for the key and
  // returns kNone.
  template <typename IsKey>
  uint32_t insert(size_t hash, uint32_t number, const IsKey& is_key) {
    reserve(size_ + 1);
    const uint32_t tag = tag_of(hash);
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const uint64_t cell = cells_[i];
      if (cell == kEmptyCell) {
        cells_[i] = (static_cast<uint64_t>(tag) << 32) | number;
        ++size_;
        return kNone;
      }
      if (static_cast<uint32_t>(cell >> 32) == tag && is_key(static_cast<uint32_t>(cell))) {
        return static_cast<uint32_t>(cell);
      }
    }
  }

 private:
  static constexpr uint64_t kEmptyCell = ~uint64_t{0};
  static uint32_t tag_of(size_t hash) {
    return static_cast<uint32_t>(hash) ^ static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32);
  }

  std::vector<uint64_t> cells_;  // (tag << 32) | number, or kEmptyCell
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace vantle
