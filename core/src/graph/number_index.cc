/*
 * Grows the open table of 64-bit cells so that `n` numbers keep it at most three-quarters full,
 * placing each stored cell again.
 */
#include "graph/number_index.h"

namespace vantle {

void NumberIndex::reserve(size_t n) {
  if (n * 4 <= cells_.size() * 3) return;
  // Starts at 16 cells, or twice the current count, and doubles until 3/4 of the count holds `n`;
  // from empty, n = 13 gives 52 > 48 at 16, so 32.
  size_t count = cells_.empty() ? 16 : cells_.size() * 2;
  while (n * 4 > count * 3) count *= 2;
  std::vector<uint64_t> cells(count, kEmptyCell);
  cells.swap(cells_);
  mask_ = count - 1;
  for (uint64_t cell : cells) {
    if (cell == kEmptyCell) continue;
    // The tag sits in the high half; linear probing from it finds a free cell.
    size_t i = static_cast<uint32_t>(cell >> 32) & mask_;
    while (cells_[i] != kEmptyCell) i = (i + 1) & mask_;
    cells_[i] = cell;
  }
}

}  // namespace vantle
