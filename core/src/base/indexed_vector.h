// IndexedVector<T, Index>: a std::vector whose elements are reached by an index of one kind
// (a TableIndex), so that a number of another kind, or a plain number, cannot index it.
#pragma once

#include <vector>

namespace vantle {

template <typename T, typename Index>
class IndexedVector : private std::vector<T> {
  using Base = std::vector<T>;

 public:
  using Base::back;
  using Base::Base;
  using Base::begin;
  using Base::capacity;
  using Base::emplace_back;
  using Base::empty;
  using Base::end;
  using Base::push_back;
  using Base::reserve;
  using Base::resize;
  using Base::size;

  T& operator[](Index i) { return Base::operator[](i.n()); }
  const T& operator[](Index i) const { return Base::operator[](i.n()); }
};

}  // namespace vantle
