// IndexSet: a set of the numbers below a bound fixed when it is made, walked in increasing order.
//
// A tree of bit words: level 0 has one bit per number, and each bit of a higher level says
// whether the word below it has any bit set, up to a level of one word. Adding or removing a
// number changes at most one word per level; finding the next member climbs to the first word
// with a later bit and goes down again. So neither a change nor a walk costs anything for the
// numbers that are not members: a walk over m members of a set of bound n takes O(m log64 n),
// and an empty set answers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/none.h"

namespace vantle {

class IndexSet {
 public:
  // An empty set of bound 0.
  IndexSet() = default;
  // An empty set for the numbers below `bound`. Requires: bound < kNone.
  explicit IndexSet(uint32_t bound) {
    uint32_t count = bound;
    do {
      count = (count + 63) / 64;
      starts_[levels_++] = static_cast<uint32_t>(words_.size());
      words_.resize(words_.size() + count);
    } while (count > 1);
    counts_[0] = bound;
    for (uint32_t l = 1; l < levels_; ++l) counts_[l] = starts_[l] - starts_[l - 1];
  }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  bool contains(uint32_t i) const noexcept {
    return (words_[starts_[0] + i / 64] >> (i % 64) & 1) != 0;
  }
  // Adds `i`. Requires: i < the bound and i is not a member.
  void insert(uint32_t i) noexcept {
    ++size_;
    for (uint32_t level = 0; level < levels_; ++level, i /= 64) {
      uint64_t& word = words_[starts_[level] + i / 64];
      const bool was_empty = word == 0;
      word |= uint64_t{1} << (i % 64);
      if (!was_empty) return;
    }
  }
  // Removes `i`. Requires: i is a member.
  void erase(uint32_t i) noexcept {
    --size_;
    for (uint32_t level = 0; level < levels_; ++level, i /= 64) {
      uint64_t& word = words_[starts_[level] + i / 64];
      word &= ~(uint64_t{1} << (i % 64));
      if (word != 0) return;
    }
  }

  // The smallest member that is at least `i`, or kNone.
  uint32_t next(uint32_t i) const noexcept {
    if (size_ == 0) return kNone;
    uint32_t level = 0;
    for (;;) {
      if (i >= counts_[level]) return kNone;
      const uint64_t word = words_[starts_[level] + i / 64] & (~uint64_t{0} << (i % 64));
      if (word != 0) {
        i = (i & ~uint32_t{63}) + static_cast<uint32_t>(__builtin_ctzll(word));
        break;
      }
      if (++level == levels_) return kNone;
      i = i / 64 + 1;
    }
    while (level-- > 0) {
      i = i * 64 + static_cast<uint32_t>(__builtin_ctzll(words_[starts_[level] + i]));
    }
    return i;
  }

  // Calls f(i) for every member, in increasing order. `f` may remove the member it is given.
  template <typename F>
  void for_each(F&& f) const {
    for (uint32_t i = next(0); i != kNone; i = next(i + 1)) f(i);
  }

 private:
  static constexpr uint32_t kMaxLevels = 6;  // 64^6 > 2^32

  std::vector<uint64_t> words_;       // the levels one after the other, level 0 first
  uint32_t starts_[kMaxLevels] = {};  // where each level's words begin
  uint32_t counts_[kMaxLevels] = {};  // how many bits each level has
  uint32_t levels_ = 0;
  size_t size_ = 0;
};

}  // namespace vantle
