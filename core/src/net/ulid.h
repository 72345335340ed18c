// Identifiers of packets and epochs: 128-bit ULIDs.
//
// The top 48 bits are milliseconds since 1970-01-01 00:00:00 UTC (mod 2^48), the low 80 bits are
// random. The text form is 26 characters of the Crockford base32 alphabet
// "0123456789ABCDEFGHJKMNPQRSTVWXYZ", most significant first: the first character carries the top
// 3 bits (so it is at most 7), every later one 5 bits. Texts are written in upper case and read in
// either case; I, L, O and U are refused.
//
// New ids draw their random bits from the operating system's random source, read in blocks into a
// per-thread buffer. A child process made by fork() discards the buffer it inherited, so parent
// and child never hand out the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantle {

__extension__ typedef unsigned __int128 Uint128;

// Why a text is not a ULID.
enum class UlidParseError : uint8_t {
  InvalidLength = 0,     // not exactly 26 bytes
  InvalidCharacter = 1,  // a byte outside the Crockford alphabet (either case)
  TooLarge = 2,          // 26 valid characters whose value needs more than 128 bits
};

// "invalid length", "invalid character" or "value too large".
const char* ulid_parse_error_reason(UlidParseError error);

class Ulid {
 public:
  // The zero id.
  constexpr Ulid() = default;
  constexpr Ulid(uint64_t high, uint64_t low) : high_(high), low_(low) {}
  static constexpr Ulid from_u128(Uint128 value) {
    return Ulid(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value));
  }

  // A new id: the current wall-clock time in ms (0 before 1970, mod 2^48) and 80 random bits.
  // Throws InternalFault when the operating system's random source cannot be read.
  static Ulid generate();
  // The low 64 random bits that the next generate() on this thread will use (drawing them now
  // when needed), so that a table can fetch the place of that id ahead of time. Throws like
  // generate().
  static uint64_t next_random_low();
  // The id whose timestamp part is `timestamp_ms` mod 2^48 and whose 80 random bits are
  // `random_high` (the top 16) followed by `random_low` (the low 64).
  static Ulid from_parts(uint64_t timestamp_ms, uint16_t random_high, uint64_t random_low);

  // Reads a 26-character text in either case. The length is checked first, then every
  // character, then the value's size.
  static Result<Ulid, UlidParseError> parse(std::string_view text);

  constexpr uint64_t high() const { return high_; }
  constexpr uint64_t low() const { return low_; }
  constexpr Uint128 to_u128() const { return (static_cast<Uint128>(high_) << 64) | low_; }
  // The timestamp part: the top 48 bits.
  constexpr uint64_t timestamp_ms() const { return high_ >> 16; }

  // The 26-character upper-case text form.
  std::string to_string() const;
  // Appends the text form to `out`.
  void append_to(std::string& out) const;
  // Writes the text form's kTextLength characters at `text` (no terminator).
  static constexpr size_t kTextLength = 26;
  void write_text(char* text) const;
  // "Ulid({decimal value})", e.g. Ulid(5).
  std::string debug_string() const;

  friend constexpr bool operator==(const Ulid& a, const Ulid& b) {
    return a.high_ == b.high_ && a.low_ == b.low_;
  }
  friend constexpr bool operator!=(const Ulid& a, const Ulid& b) { return !(a == b); }
  friend constexpr bool operator<(const Ulid& a, const Ulid& b) {
    return a.high_ < b.high_ || (a.high_ == b.high_ && a.low_ < b.low_);
  }

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

// Hashes ids under a per-process random key.
struct UlidHash {
  size_t operator()(const Ulid& id) const noexcept;
};

// A hash of an id's low 64 bits (random in every generated id) under the per-process key.
uint64_t hash_id_low(uint64_t low) noexcept;

// The decimal text of a 128-bit unsigned value.
std::string u128_to_decimal(Uint128 value);

}  // namespace vantle

namespace std {
template <>
struct hash<vantle::Ulid> {
  size_t operator()(const vantle::Ulid& id) const noexcept { return vantle::UlidHash()(id); }
};
}  // namespace std
