// Hashes for the engine's unordered tables (values that no caller sees): text through the
// standard library's hash, one way of folding a value's hash into a running one, and one
// finalizer for integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vantle {

inline size_t hash_text(std::string_view text) { return std::hash<std::string_view>()(text); }

// The running hash `seed` with `value` folded in (boost's hash_combine, widened to 64 bits).
inline size_t hash_combine(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A 64-bit finalizer (splitmix64's): every input bit affects every output bit.
inline uint64_t mix_bits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace vantle
