// kNone: the 32-bit number that stands for no number (no record, no slot, no position). Every
// table and index of the engine answers it for what it lacks.
#pragma once

#include <cstdint>

namespace vantle {

constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace vantle
