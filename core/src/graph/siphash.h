// SipHash-1-3: one compression round per 8-byte block and three finalisation rounds, 64-bit
// output, keyed by two 64-bit words. The message is read as little-endian 8-byte blocks; the
// final block holds the remaining bytes and the message length (mod 256) in its top byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantle {

// SipHash-1-3 of `data` under the keys (k0, k1).
uint64_t siphash13(uint64_t k0, uint64_t k1, const void* data, size_t size);

inline uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view data) {
  return siphash13(k0, k1, data.data(), data.size());
}

}  // namespace vantle
