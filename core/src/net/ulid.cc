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

namespace vantle {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kTextLength = 26;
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
  if (done == size) return;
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

// Returns a pointer to kRandomBytesPerId fresh random bytes.
const uint8_t* take_random_bytes() {
  thread_local RandomBuffer buffer;
  uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (buffer.generation != generation || buffer.pos + kRandomBytesPerId > kBufferSize) {
    register_fork_handler();
    read_os_random(buffer.bytes, kBufferSize);
    buffer.pos = 0;
    buffer.generation = generation;
  }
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

// The value of a Crockford digit (either case), or -1.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return -1;
  static constexpr int8_t kLetters[26] = {
      10, 11, 12, 13, 14, 15, 16, 17,  // A-H
      -1,                              // I
      18, 19,                          // J K
      -1,                              // L
      20, 21,                          // M N
      -1,                              // O
      22, 23, 24, 25, 26,              // P Q R S T
      -1,                              // U
      27, 28, 29, 30, 31,              // V W X Y Z
  };
  return kLetters[c - 'A'];
}

uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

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

Ulid Ulid::from_parts(uint64_t timestamp_ms, uint16_t random_high, uint64_t random_low) {
  uint64_t high = ((timestamp_ms & ((uint64_t{1} << 48) - 1)) << 16) | random_high;
  return Ulid(high, random_low);
}

Result<Ulid, UlidParseError> Ulid::parse(std::string_view text) {
  if (text.size() != kTextLength) return Err(UlidParseError::InvalidLength);
  Uint128 value = 0;
  for (size_t i = 0; i < kTextLength; ++i) {
    int d = digit_value(static_cast<unsigned char>(text[i]));
    if (d < 0) return Err(UlidParseError::InvalidCharacter);
    value = (value << 5) | static_cast<unsigned>(d);
  }
  // 26 digits carry 130 bits; the first digit may carry only the top 3 of the 128.
  if (digit_value(static_cast<unsigned char>(text[0])) > 7) return Err(UlidParseError::TooLarge);
  return from_u128(value);
}

void Ulid::append_to(std::string& out) const {
  Uint128 value = to_u128();
  char text[kTextLength];
  for (size_t i = kTextLength; i-- > 0;) {
    text[i] = kAlphabet[static_cast<unsigned>(value & 31)];
    value >>= 5;
  }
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
  return static_cast<size_t>(mix64(mix64(id.low() ^ process_hash_key()) ^ id.high()));
}

}  // namespace vantle
