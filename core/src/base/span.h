// Span<T>: a read-only view of a contiguous run of table entries (the engine is C++17, which has
// no std::span). It does not own the entries; it stays valid while they do not move.
#pragma once

#include <cstddef>

namespace vantle {

template <typename T>
class Span {
 public:
  Span() = default;
  Span(const T* first, size_t count) : first_(first), count_(count) {}
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const T& operator[](size_t i) const { return first_[i]; }
  const T* begin() const { return first_; }
  const T* end() const { return first_ + count_; }

 private:
  const T* first_ = nullptr;
  size_t count_ = 0;
};

}  // namespace vantle
