// BlockVector: a growable array of records in fixed-size blocks of 2^kBlockBits records. Records
// never move, so references to them stay valid while the array grows, and growing never copies
// the records already stored (only the small array of block pointers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vantle {

template <typename T, size_t kBlockBits = 12>
class BlockVector {
 public:
  static constexpr size_t kBlock = size_t{1} << kBlockBits;

  BlockVector() = default;
  // A copy holds blocks for its size only.
  BlockVector(const BlockVector& other) { *this = other; }
  BlockVector& operator=(const BlockVector& other) {
    if (this == &other) return *this;
    blocks_.clear();
    size_ = 0;
    for (size_t i = 0; i < other.size_; ++i) push_back(other[i]);
    return *this;
  }
  BlockVector(BlockVector&&) noexcept = default;
  BlockVector& operator=(BlockVector&&) noexcept = default;

  size_t size() const { return size_; }
  // Requires: i < size().
  T& operator[](size_t i) { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }
  const T& operator[](size_t i) const { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }
  // Makes room for `n` records in all, so that push_back() up to that size cannot fail. On
  // failure the records and the size are as they were.
  void reserve(size_t n) {
    size_t blocks = (n + kBlock - 1) >> kBlockBits;
    if (blocks <= blocks_.size()) return;
    blocks_.reserve(std::max(blocks, 2 * blocks_.size()));
    while (blocks_.size() < blocks) blocks_.push_back(std::unique_ptr<T[]>(new T[kBlock]));
  }
  // Appends `value` and returns its record. On failure nothing changes.
  T& push_back(T value) {
    reserve(size_ + 1);
    T& slot = (*this)[size_];
    slot = std::move(value);
    ++size_;
    return slot;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace vantle
