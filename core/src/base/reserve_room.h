// Room ahead of time: growing a vector before a change, so that the change itself cannot fail.
#pragma once

#include <algorithm>
#include <cstddef>

namespace vantle {

// Makes room in `v` for `n` elements in all, growing geometrically, so that push_back() up to
// that size cannot fail. On failure nothing changes.
template <typename V>
void reserve_room(V& v, size_t n) {
  if (n > v.capacity()) v.reserve(std::max(n, 2 * v.capacity()));
}

}  // namespace vantle
