// Large tables and the pages they are filled in.
//
// A table that is filled once, right after it is made, costs a page fault for every 4 KiB page
// it touches; with many megabytes that is a large part of building it. Where the system offers
// transparent huge pages on request (Linux), reserve_large() asks for them over the whole
// 2 MiB extents of a new table, so that filling it costs one fault per extent. Smaller tables,
// and systems without that offer, are left as they are. The request is advice: it changes no
// contents, and a refusal is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantle {

constexpr size_t kLargePage = size_t{2} << 20;

// Asks for huge pages over the whole 2 MiB extents within [data, data + bytes).
inline void advise_large_pages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The bytes before the first extent begins, and the whole extents after them.
  const size_t skip = (kLargePage - reinterpret_cast<uintptr_t>(data) % kLargePage) % kLargePage;
  if (bytes <= skip) return;
  const size_t extents = (bytes - skip) / kLargePage * kLargePage;
  if (extents == 0) return;
  char* first = const_cast<char*>(static_cast<const char*>(data)) + skip;
  (void)madvise(first, extents, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reserves room for `n` elements in the empty vector `v`, on huge pages where it spans whole
// 2 MiB extents. On failure nothing changes.
template <typename V>
void reserve_large(V& v, size_t n) {
  v.reserve(n);
  if (v.capacity() * sizeof(typename V::value_type) >= kLargePage) {
    advise_large_pages(v.data(), v.capacity() * sizeof(typename V::value_type));
  }
}

}  // namespace vantle
