/*
 * Computes a SipHash-1-3 digest: the keys mixed with four fixed constants seed a four-word state,
 * each 8-byte block passes through one compression round, and a closing XOR and three rounds fold
 * the state into the 64-bit result.
 */
#include "graph/siphash.h"

#include <cstring>

namespace vantle {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline uint64_t load_le64(const unsigned char* p) {
  uint64_t v = 0;
  // Builds from the highest address down, so p[0] ends in the lowest byte.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, const void* data, size_t size) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const auto* p = static_cast<const unsigned char*>(data);
  // The length rounded down to a multiple of 8; a 13-byte message gives 8, leaving 5 bytes for the
  // last block.
  const size_t full = size - size % 8;
  for (size_t i = 0; i < full; i += 8) s.compress(load_le64(p + i));

  unsigned char last[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // Copies the leftover bytes into the zeroed block; at most 7 of them, so the top byte stays
  // free.
  if (size > full) std::memcpy(last, p + full, size - full);
  // For 13 bytes the top byte is 13; a 300-byte message stores 44.
  last[7] = static_cast<unsigned char>(size & 0xff);
  s.compress(load_le64(last));

  // Closes the message before the three closing rounds.
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vantle
