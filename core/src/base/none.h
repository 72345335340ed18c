// kNone: the 32-bit number that stands for no number (no record, no slot, no position). Every
// table and index of the engine answers it for what it lacks. It reads as that number wherever a
// plain number is expected, and it is the "none" of every kind of TableIndex (table_index.h).
#pragma once

#include <cstdint>

namespace vantle {

struct None {
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr operator uint32_t() const noexcept { return 0xFFFFFFFFu; }
};
inline constexpr None kNone{};

}  // namespace vantle
