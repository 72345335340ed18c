// InlineVector: a vector of trivially copyable elements that keeps one element in place and more
// in an array on the heap, so that the common list of one allocates nothing. The place of the
// one element holds the array's pointer once there is an array: the vector is its element's size
// (at least a pointer's) and two 32-bit counts.
//
// Growing follows the engine's rule for changes: reserve() first, which may fail and then
// changes nothing; the appends it made room for cannot fail.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "base/fault.h"
#include "base/none.h"

namespace vantle {

template <typename T>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "the elements are copied as bytes and never destroyed");

 public:
  InlineVector() noexcept {}
  // A copy has room for its size only (and for one element at least). On failure nothing
  // changes.
  InlineVector(const InlineVector& other) { *this = other; }
  InlineVector& operator=(const InlineVector& other) {
    if (this == &other) return *this;
    if (other.capacity_ <= 1) {
      release();
      if (other.size_ == 1) one_ = other.one_;
    } else {
      std::unique_ptr<T[]> copied = std::make_unique<T[]>(other.size_);
      std::copy(other.begin(), other.end(), copied.get());
      release();
      many_ = copied.release();
    }
    size_ = other.size_;
    capacity_ = std::max<uint32_t>(other.size_, 1);
    return *this;
  }
  InlineVector(InlineVector&& other) noexcept { take(other); }
  InlineVector& operator=(InlineVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineVector() { release(); }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The elements that fit without allocating.
  size_t capacity() const noexcept { return capacity_; }
  T* data() noexcept { return capacity_ > 1 ? many_ : &one_; }
  const T* data() const noexcept { return capacity_ > 1 ? many_ : &one_; }
  // Requires: i < size().
  T& operator[](size_t i) noexcept { return data()[i]; }
  const T& operator[](size_t i) const noexcept { return data()[i]; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }

  // Makes room for `n` elements in all, growing geometrically, so that push_back() up to that
  // size cannot fail. On failure nothing changes.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    if (n >= kNone) fault("Inline vector is too large");
    const size_t capacity = std::max<size_t>(n, 2 * size_t{capacity_});
    std::unique_ptr<T[]> grown = std::make_unique<T[]>(capacity);
    std::copy(begin(), end(), grown.get());
    const uint32_t size = size_;
    release();
    many_ = grown.release();
    size_ = size;
    capacity_ = static_cast<uint32_t>(capacity);
  }
  // Appends `value`. Requires: room (reserve()); a debug build stops the program without it.
  void push_back(const T& value) noexcept {
    assert(size_ < capacity_ && "push_back without room: reserve() first");
    data()[size_] = value;
    ++size_;
  }
  // Makes the vector `n` copies of `value`, in room for exactly that many (one at least). On
  // failure nothing changes.
  void assign(size_t n, const T& value) {
    if (n >= kNone) fault("Inline vector is too large");
    if (n <= 1) {
      release();
      if (n == 1) one_ = value;
    } else {
      std::unique_ptr<T[]> filled = std::make_unique<T[]>(n);
      std::fill(filled.get(), filled.get() + n, value);
      release();
      many_ = filled.release();
    }
    size_ = static_cast<uint32_t>(n);
    capacity_ = std::max<uint32_t>(size_, 1);
  }

 private:
  // Frees the array, if any; the vector is then empty, with room for one.
  void release() noexcept {
    if (capacity_ > 1) delete[] many_;
    size_ = 0;
    capacity_ = 1;
  }
  // Takes the elements of `other`, which is left empty. Requires: this vector has no array.
  void take(InlineVector& other) noexcept {
    if (other.capacity_ > 1) {
      many_ = other.many_;
    } else if (other.size_ == 1) {
      one_ = other.one_;
    }
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = 1;
  }

  union {
    T one_;    // the element, while capacity_ is 1
    T* many_;  // the elements, while capacity_ is more
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 1;
};

}  // namespace vantle
