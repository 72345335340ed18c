#include "base/id_index.h"

#include "base/fault.h"

namespace vantle {

IdIndex::IdIndex() : cells_(16, kEmptyCell), mask_(15) {}

void IdIndex::reserve(size_t n) {
  size_t cells = cells_.size();
  while ((size_ + n) * 4 > cells * 3) cells *= 2;
  if (cells > cells_.size()) grow(cells);
}

void IdIndex::grow(size_t cells) {
  std::vector<uint64_t> grown(cells, kEmptyCell);
  grown.swap(cells_);
  mask_ = cells_.size() - 1;
  for (uint64_t cell : grown) {
    if (cell != kEmptyCell) place(cell);
  }
}

void IdIndex::erase(uint64_t hash, uint32_t number) {
  const uint32_t tag = tag_of(hash);
  const uint64_t target = (static_cast<uint64_t>(tag) << 32) | number;
  size_t i = tag & mask_;
  while (cells_[i] != target) {
    if (cells_[i] == kEmptyCell) fault("Record missing from its id index");
    i = (i + 1) & mask_;
  }
  // Backward-shift deletion: pull later cells of the probe run into the hole.
  for (size_t j = i;;) {
    j = (j + 1) & mask_;
    const uint64_t cell = cells_[j];
    if (cell == kEmptyCell) break;
    const size_t ideal = static_cast<uint32_t>(cell >> 32) & mask_;
    if (((j - ideal) & mask_) >= ((j - i) & mask_)) {
      cells_[i] = cell;
      i = j;
    }
  }
  cells_[i] = kEmptyCell;
  --size_;
}

std::vector<uint32_t> IdIndex::numbers() const {
  std::vector<uint32_t> out;
  for (uint64_t cell : cells_) {
    if (cell != kEmptyCell) out.push_back(static_cast<uint32_t>(cell));
  }
  return out;
}

}  // namespace vantle
