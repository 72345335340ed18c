#include "graph/name_index.h"

#include <utility>

#include "base/fault.h"
#include "base/hash.h"

namespace vantle {

size_t NameIndex::hash(std::string_view name) { return hash_text(name); }

void NameIndex::reserve(size_t n, size_t text_bytes) {
  text_.reserve(text_bytes);
  // At most two thirds of the cells in use.
  if (n * 3 <= cells_.size() * 2) return;
  rehash(n + n / 2 + 1);
}

uint32_t NameIndex::insert(std::string_view name, size_t hash, uint32_t number) {
  if ((size_ + 1) * 3 > cells_.size() * 2) rehash(2 * (size_ + 1) + 1);
  const uint32_t tag = tag_of(hash);
  const auto size = static_cast<uint32_t>(name.size());
  size_t i = home_of_tag(tag);
  for (;; i = next(i)) {
    const Cell& cell = cells_[i];
    if (cell.number == kNone) break;
    if (cell.tag == tag && cell.size == size && text_of(cell) == name) return cell.number;
  }
  if (name.size() >= kNone - text_.size()) fault("Graph is too large");
  const auto offset = static_cast<uint32_t>(text_.size());
  text_.append(name);
  cells_[i] = Cell{tag, number, offset, size};
  ++size_;
  return kNone;
}

void NameIndex::rehash(size_t count) {
  std::vector<Cell> cells(count);
  cells.swap(cells_);
  for (const Cell& cell : cells) {
    if (cell.number == kNone) continue;
    size_t i = home_of_tag(cell.tag);
    while (cells_[i].number != kNone) i = next(i);
    cells_[i] = cell;
  }
}

}  // namespace vantle
