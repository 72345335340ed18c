// Hashes for the engine's unordered tables (values that no caller sees): text through the
// standard library's hash, and one way of folding a value's hash into a running one.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace vantle {

inline size_t hash_text(std::string_view text) { return std::hash<std::string_view>()(text); }

// The running hash `seed` with `value` folded in (boost's hash_combine, widened to 64 bits).
inline size_t hash_combine(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace vantle
