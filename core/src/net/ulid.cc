// ULID generation, text form and parsing.
//
// Random bits come from getrandom(2) (falling back to /dev/urandom), read 4096 bytes at a time
// into a thread-local buffer; each id takes 10 bytes. A pthread_atfork child handler bumps a
// process-wide generation counter, and a buffer filled under an older generation is discarded
// before use, so a forked child never reuses bytes its parent may also hand out.
#include "net/ulid.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/fault.h"
#include "base/hash.h"

namespace vantle {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kRandomBytesPerId = 10;
constexpr size_t kBufferSize = 4096;

std::atomic<uint64_t> g_fork_generation{1};

void on_fork_child() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

void register_fork_handler() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, &on_fork_child); });
}

// Fills `data` from the operating system's random source. Throws InternalFault when it cannot.
void read_os_random(uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // ENOSYS or another failure: fall back to the device.
  }
  if (done == size) return;  // always, unless getrandom is missing (Linux < 3.17) or forbidden
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) fault("Cannot read the operating system's random source");
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ::close(fd);
      fault("Cannot read the operating system's random source");
    }
  }
  ::close(fd);
}

struct RandomBuffer {
  uint8_t bytes[kBufferSize];
  size_t pos = kBufferSize;  // empty
  uint64_t generation = 0;
};

// The thread's buffer, holding at least kRandomBytesPerId fresh random bytes from `pos` on.
RandomBuffer& filled_random_buffer() {
  thread_local RandomBuffer buffer;
  uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (buffer.generation != generation || buffer.pos + kRandomBytesPerId > kBufferSize) {
    register_fork_handler();
    read_os_random(buffer.bytes, kBufferSize);
    buffer.pos = 0;
    buffer.generation = generation;
  }
  return buffer;
}

// Returns a pointer to kRandomBytesPerId fresh random bytes.
const uint8_t* take_random_bytes() {
  RandomBuffer& buffer = filled_random_buffer();
  const uint8_t* out = buffer.bytes + buffer.pos;
  buffer.pos += kRandomBytesPerId;
  return out;
}

uint64_t wall_clock_ms_for_id() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return ms & ((uint64_t{1} << 48) - 1);
}

constexpr uint8_t kNotADigit = 0xFF;

// The value of every byte as a Crockford digit (either case), or kNotADigit.
struct DigitTable {
  uint8_t value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = kNotADigit;
    for (uint8_t d = 0; d < 32; ++d) {
      char c = kAlphabet[d];
      value[static_cast<unsigned char>(c)] = d;
      if (c >= 'A' && c <= 'Z') value[static_cast<unsigned char>(c - 'A' + 'a')] = d;
    }
  }
};
constexpr DigitTable kDigits;

// The text of every pair of digits, by the pair's 10-bit value.
struct DigitPairTable {
  char text[1024][2];
  constexpr DigitPairTable() : text() {
    for (int v = 0; v < 1024; ++v) {
      text[v][0] = kAlphabet[v >> 5];
      text[v][1] = kAlphabet[v & 31];
    }
  }
};
constexpr DigitPairTable kDigitPairs;

uint64_t process_hash_key() {
  static const uint64_t key = [] {
    uint64_t k = 0;
    read_os_random(reinterpret_cast<uint8_t*>(&k), sizeof k);
    return k | 1;
  }();
  return key;
}

}  // namespace

const char* ulid_parse_error_reason(UlidParseError error) {
  switch (error) {
    case UlidParseError::InvalidLength:
      return "invalid length";
    case UlidParseError::InvalidCharacter:
      return "invalid character";
    case UlidParseError::TooLarge:
      return "value too large";
  }
  return "invalid";
}

Ulid Ulid::generate() {
  uint64_t ms = wall_clock_ms_for_id();
  const uint8_t* r = take_random_bytes();
  uint16_t random_high = static_cast<uint16_t>((r[0] << 8) | r[1]);
  uint64_t random_low;
  std::memcpy(&random_low, r + 2, sizeof random_low);
  return from_parts(ms, random_high, random_low);
}

uint64_t Ulid::next_random_low() {
  const RandomBuffer& buffer = filled_random_buffer();
  uint64_t random_low;
  std::memcpy(&random_low, buffer.bytes + buffer.pos + 2, sizeof random_low);
  return random_low;
}

Ulid Ulid::from_parts(uint64_t timestamp_ms, uint16_t random_high, uint64_t random_low) {
  uint64_t high = ((timestamp_ms & ((uint64_t{1} << 48) - 1)) << 16) | random_high;
  return Ulid(high, random_low);
}

Result<Ulid, UlidParseError> Ulid::parse(std::string_view text) {
  if (text.size() != kTextLength) return Err(UlidParseError::InvalidLength);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The top 63 bits from the first 13 digits (whose first must be at most 7), the low 65 from
  // the other 13: digit 13 straddles the two words.
  uint8_t seen = 0;  // the bits of every digit value: kNotADigit shows as bit 7
  uint64_t top = 0;
  for (size_t i = 0; i < 13; ++i) {
    uint8_t d = kDigits.value[bytes[i]];
    seen |= d;
    top = (top << 5) | (d & 31u);
  }
  uint8_t straddling = kDigits.value[bytes[13]];
  seen |= straddling;
  uint64_t low = 0;
  for (size_t i = 14; i < kTextLength; ++i) {
    uint8_t d = kDigits.value[bytes[i]];
    seen |= d;
    low = (low << 5) | (d & 31u);
  }
  if (seen & 0x80) return Err(UlidParseError::InvalidCharacter);
  // 26 digits carry 130 bits; the first digit may carry only the top 3 of the 128.
  if (kDigits.value[bytes[0]] > 7) return Err(UlidParseError::TooLarge);
  uint64_t high = (top << 1) | (straddling >> 4);
  return Ulid(high, low | (static_cast<uint64_t>(straddling & 15u) << 60));
}

void Ulid::write_text(char* text) const {
  // Two digits (10 bits) at a time: the last 12 digits from the low 60 bits, digit 13 from bits
  // 60 to 64, digits 1 to 12 from the top 63 bits, digit 0 from what is left of them.
  uint64_t low = low_;
  for (int i = 24; i >= 14; i -= 2) {
    std::memcpy(text + i, kDigitPairs.text[low & 1023u], 2);
    low >>= 10;
  }
  text[13] = kAlphabet[(low & 15u) | ((high_ & 1u) << 4)];
  uint64_t top = high_ >> 1;
  for (int i = 11; i >= 1; i -= 2) {
    std::memcpy(text + i, kDigitPairs.text[top & 1023u], 2);
    top >>= 10;
  }
  text[0] = kAlphabet[top & 31u];
}

void Ulid::append_to(std::string& out) const {
  char text[kTextLength];
  write_text(text);
  out.append(text, kTextLength);
}

std::string Ulid::to_string() const {
  std::string out;
  out.reserve(kTextLength);
  append_to(out);
  return out;
}

std::string u128_to_decimal(Uint128 value) {
  if (value == 0) return "0";
  char digits[40];
  size_t n = 0;
  while (value != 0) {
    digits[n++] = static_cast<char>('0' + static_cast<unsigned>(value % 10));
    value /= 10;
  }
  std::string out;
  out.reserve(n);
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

std::string Ulid::debug_string() const { return "Ulid(" + u128_to_decimal(to_u128()) + ")"; }

size_t UlidHash::operator()(const Ulid& id) const noexcept {
  return static_cast<size_t>(mix_bits(mix_bits(id.low() ^ process_hash_key()) ^ id.high()));
}

uint64_t hash_id_low(uint64_t low) noexcept { return mix_bits(low ^ process_hash_key()); }

}  // namespace vantle
