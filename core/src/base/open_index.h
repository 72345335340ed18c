// OpenIndex: the open-addressing hash index under the engine's tables, which keep their records
// in arrays and find them by number.
//
// The cells are a power of two in count, at least 16 once any is made. Each cell holds 32 bits
// of its key's hash (the tag), a record number, and whatever else its layout adds to what a
// lookup compares; a cell whose number is kNone is empty. A tag's home is the cell `tag & (count
// - 1)`; lookups probe linearly from there (wrapping) to the first empty cell. At most three
// quarters of the cells are in use: growth doubles the count and places every cell again.
// Removal shifts the later cells of a probe run back, so no tombstones are left. Keys are never
// stored: a lookup compares tags, then asks the caller whether a cell is its key's. An index
// without cells looks up in one shared empty cell, so that lookups never test for that case.
//
// A cell layout is a struct with members `uint32_t tag` and `uint32_t number`, whose default
// value is the empty cell (number == kNone); NumberCell is the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/none.h"

namespace vantle {

// A cell holding a tag and a record number, nothing more (8 bytes).
struct NumberCell {
  uint32_t tag = 0;
  uint32_t number = kNone;
};

// The tag of a hash as wide as size_t: its two halves xor-ed, so that every bit of it counts.
inline uint32_t fold_tag(size_t hash) noexcept {
  return static_cast<uint32_t>(hash) ^ static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32);
}

template <typename Cell>
class OpenIndex {
 public:
  static constexpr size_t kFirstCells = 16;

  OpenIndex() noexcept = default;
  OpenIndex(const OpenIndex& other) : cells_(other.cells_), mask_(other.mask_), size_(other.size_) {
    point();
  }
  OpenIndex& operator=(const OpenIndex& other) {
    if (this != &other) {
      cells_ = other.cells_;
      mask_ = other.mask_;
      size_ = other.size_;
      point();
    }
    return *this;
  }
  // A moved-from index is empty.
  OpenIndex(OpenIndex&& other) noexcept
      : cells_(std::move(other.cells_)), mask_(other.mask_), size_(other.size_) {
    point();
    other.clear();
  }
  OpenIndex& operator=(OpenIndex&& other) noexcept {
    cells_ = std::move(other.cells_);
    mask_ = other.mask_;
    size_ = other.size_;
    point();
    other.clear();
    return *this;
  }
  ~OpenIndex() = default;

  size_t size() const noexcept { return size_; }
  // Every cell, empty ones included, in probe order.
  const std::vector<Cell>& cells() const noexcept { return cells_; }

  // The number of the cell of tag `tag` for which is_key(cell) holds, or kNone.
  template <typename IsKey>
  uint32_t find(uint32_t tag, const IsKey& is_key) const {
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const Cell& cell = first_[i];
      if (cell.number == kNone || (cell.tag == tag && is_key(cell))) return cell.number;
    }
  }
  // The cell of tag `tag` for which is_key(cell) holds or, when there is none, the empty cell
  // where such a cell belongs; fill() it to store it. Requires: room for one more cell
  // (reserve_one()).
  template <typename IsKey>
  Cell& find_or_empty(uint32_t tag, const IsKey& is_key) {
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      Cell& cell = cells_[i];
      if (cell.number == kNone) return cell;
      if (cell.tag == tag && is_key(cell)) return cell;
    }
  }
  // Stores `cell` in `empty`, a cell that find_or_empty() answered for cell.tag. Requires:
  // cell.number != kNone.
  void fill(Cell& empty, const Cell& cell) noexcept {
    empty = cell;
    ++size_;
  }
  // Stores `cell`. Requires: no cell of the index is the same key, cell.number != kNone, and
  // there is room (reserve_one(); a cell removed since the last growth always has room).
  void insert(const Cell& cell) noexcept {
    place(cell);
    ++size_;
  }
  // Removes the cell of tag `tag` for which is_key(cell) holds, and answers whether there was
  // one.
  template <typename IsKey>
  bool erase(uint32_t tag, const IsKey& is_key) noexcept {
    size_t i = tag & mask_;
    for (;; i = (i + 1) & mask_) {
      const Cell& cell = first_[i];
      if (cell.number == kNone) return false;
      if (cell.tag == tag && is_key(cell)) break;
    }
    // Backward-shift deletion: pull the later cells of the probe run that may move into the hole.
    for (size_t j = i;;) {
      j = (j + 1) & mask_;
      const Cell& cell = cells_[j];
      if (cell.number == kNone) break;
      const size_t home = cell.tag & mask_;
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        cells_[i] = cell;
        i = j;
      }
    }
    cells_[i] = Cell{};
    --size_;
    return true;
  }

  // Starts fetching the cells where a key of tag `tag` would be found.
  void prefetch(uint32_t tag) const noexcept { __builtin_prefetch(first_ + (tag & mask_)); }
  // Whether the cells take more than 512 KB, too many to stay in the cache, so that prefetch()
  // pays.
  bool outgrows_cache() const noexcept {
    return cells_.size() * sizeof(Cell) > (size_t{512} << 10);
  }

  // Makes room for one more cell, so that the next insert() or fill() cannot fail. On failure
  // nothing changes.
  void reserve_one() {
    if ((size_ + 1) * 4 > (mask_ + 1) * 3) grow(size_ + 1);
  }
  // Makes room for `n` cells in all. On failure nothing changes.
  void reserve(size_t n) {
    if (n * 4 > (mask_ + 1) * 3) grow(n);
  }

 private:
  // Lays the cells out anew, in the least count (doubling) that holds `n` cells. Kept out of line:
  // the callers' paths stay short, growth being rare.
  [[gnu::noinline]] void grow(size_t n) {
    size_t count = cells_.empty() ? kFirstCells : cells_.size() * 2;
    while (n * 4 > count * 3) count *= 2;
    std::vector<Cell> cells(count);
    cells.swap(cells_);
    first_ = cells_.data();
    mask_ = count - 1;
    for (const Cell& cell : cells) {
      if (cell.number != kNone) place(cell);
    }
  }
  // Points first_ at the cells, or at kNoCell when there are none.
  void point() noexcept { first_ = cells_.empty() ? &kNoCell : cells_.data(); }
  void clear() noexcept {
    cells_ = std::vector<Cell>();
    first_ = &kNoCell;
    mask_ = 0;
    size_ = 0;
  }
  void place(const Cell& cell) noexcept {
    size_t i = cell.tag & mask_;
    while (cells_[i].number != kNone) i = (i + 1) & mask_;
    cells_[i] = cell;
  }

  // What lookups read while there are no cells: one empty cell, for every tag (mask_ is 0).
  static constexpr Cell kNoCell{};

  std::vector<Cell> cells_;
  const Cell* first_ = &kNoCell;  // cells_.data(), or &kNoCell while cells_ is empty
  size_t mask_ = 0;               // the cell count less one; 0 too while there are none
  size_t size_ = 0;
};

}  // namespace vantle
