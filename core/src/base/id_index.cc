/*
 * Out-of-line IdIndex members: erasing one record number and listing every stored one.
 */
#include "base/id_index.h"

#include "base/fault.h"

namespace vantle {

void IdIndex::erase(uint64_t hash, uint32_t number) {
  // Matches the cell by its stored number rather than by key, so erasing needs no is_key callback.
  if (!index_.erase(tag_of(hash), [&](const NumberCell& c) { return c.number == number; })) {
    fault("Record missing from its id index");
  }
}

std::vector<uint32_t> IdIndex::numbers() const {
  std::vector<uint32_t> out;
  for (const NumberCell& cell : index_.cells()) {
    if (cell.number != kNone) out.push_back(cell.number);
  }
  return out;
}

}  // namespace vantle
