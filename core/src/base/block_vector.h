// BlockVector: a growable array of records in blocks. Records never move, so references to them
// stay valid while the array grows, and growing never copies the records already stored (only
// the small array of block pointers).
//
// The blocks grow geometrically up to the block size: the first two hold 2^kFirstBits records,
// each next one twice as many as the one before, so that the capacity doubles with each block
// until it reaches 2^kBlockBits; from there on every block holds 2^kBlockBits records. A small
// array therefore costs about what its records need, and a large one grows a block at a time.
// Record i lives in the block given by its highest bit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vantle {

template <typename T, size_t kBlockBits = 12, size_t kFirstBits = (kBlockBits < 3 ? kBlockBits : 3)>
class BlockVector {
  static_assert(kFirstBits <= kBlockBits, "the first block is at most a whole block");

 public:
  static constexpr size_t kBlock = size_t{1} << kBlockBits;
  static constexpr size_t kFirst = size_t{1} << kFirstBits;

  BlockVector() = default;
  // A copy holds blocks for its size only.
  BlockVector(const BlockVector& other) { *this = other; }
  BlockVector& operator=(const BlockVector& other) {
    if (this == &other) return *this;
    blocks_.clear();
    size_ = 0;
    capacity_ = 0;
    for (size_t i = 0; i < other.size_; ++i) push_back(other[i]);
    return *this;
  }
  BlockVector(BlockVector&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  BlockVector& operator=(BlockVector&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  size_t size() const { return size_; }
  // The records that fit in the blocks made so far.
  size_t capacity() const { return capacity_; }
  // Requires: i < size(). Inlined everywhere, as at() is.
  __attribute__((always_inline)) T& operator[](size_t i) { return at(i); }
  __attribute__((always_inline)) const T& operator[](size_t i) const {
    return const_cast<BlockVector*>(this)->at(i);
  }
  // Makes room for `n` records in all, so that push_back() up to that size cannot fail. On
  // failure the records and the size are as they were.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    size_t blocks = blocks_.size();
    for (size_t room = capacity_; room < n; ++blocks) room += block_size(blocks);
    blocks_.reserve(std::max(blocks, 2 * blocks_.size()));
    while (capacity_ < n) {
      const size_t size = block_size(blocks_.size());
      blocks_.push_back(std::unique_ptr<T[]>(new T[size]));
      capacity_ += size;
    }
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
  // The blocks after the first that are smaller than kBlock.
  static constexpr size_t kGrowing = kBlockBits - kFirstBits;

  static constexpr size_t block_size(size_t block) {
    if (block == 0) return kFirst;
    return block <= kGrowing ? kFirst << (block - 1) : kBlock;
  }
  // Inlined everywhere: the tables index their records on every hot path.
  __attribute__((always_inline)) T& at(size_t i) {
    // Block b in 1..kGrowing holds the records whose highest bit is kFirstBits + b - 1; from
    // kBlock on, block kGrowing + m holds the m-th whole block.
    if (i >= kBlock) return blocks_[kGrowing + (i >> kBlockBits)][i & (kBlock - 1)];
    if (i < kFirst) return blocks_[0][i];
    const int top = 63 - __builtin_clzll(static_cast<unsigned long long>(i));
    return blocks_[static_cast<size_t>(top) - kFirstBits + 1][i - (size_t{1} << top)];
  }

  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vantle
