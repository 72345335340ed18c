// NameIndex: the numbers of a table's records found by their names, for a table whose size is
// known before it is filled (the nodes of a graph).
//
// The index keeps every name's text in one buffer, one after the other, and an open-addressing
// (linear probing) array of cells, each of which holds what a lookup compares: 32 bits of the
// name's hash, the text's length and where it begins in the buffer, and the record's number.
// Those 32 bits also choose the cell where probing starts. A lookup hashes its name once, reads
// one run of adjacent cells, and reads a text only when hash bits and length agree. The cell
// count is fixed by reserve() from the number of names to come (at most two thirds of the cells
// in use); inserting past that grows the cells. Names are never removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

class NameIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The hash that find() and insert() take for `name`.
  static size_t hash(std::string_view name);

  NameIndex() = default;

  // Room for `n` names in all, and for `text_bytes` bytes of their texts.
  void reserve(size_t n, size_t text_bytes);
  size_t size() const { return size_; }

  // The number stored for `name` (whose hash is `hash`), or kNone.
  uint32_t find(std::string_view name, size_t hash) const {
    if (cells_.empty()) return kNone;
    const uint32_t tag = tag_of(hash);
    const auto size = static_cast<uint32_t>(name.size());
    for (size_t i = home_of_tag(tag);; i = next(i)) {
      const Cell& cell = cells_[i];
      if (cell.number == kNone) return kNone;
      if (cell.tag == tag && cell.size == size && text_of(cell) == name) return cell.number;
    }
  }
  // Hints that `name` (by its hash) will be looked up soon.
  void prefetch(size_t hash) const {
    if (!cells_.empty()) __builtin_prefetch(&cells_[home(hash)]);
  }

  // The number stored for `name` when there is one; otherwise stores `number` for it and returns
  // kNone. Requires: number != kNone. Errors: none; faults when the texts pass 4 GiB.
  uint32_t insert(std::string_view name, size_t hash, uint32_t number);

 private:
  struct Cell {
    uint32_t tag = 0;
    uint32_t number = kNone;  // kNone: the cell is empty
    uint32_t offset = 0;      // where the text begins in text_
    uint32_t size = 0;
  };

  static uint32_t tag_of(size_t hash) {
    return static_cast<uint32_t>(hash) ^ static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32);
  }
  // The first cell to probe for a tag: the tag scaled to the cell count.
  size_t home_of_tag(uint32_t tag) const {
    return static_cast<size_t>((static_cast<uint64_t>(tag) * cells_.size()) >> 32);
  }
  size_t home(size_t hash) const { return home_of_tag(tag_of(hash)); }
  size_t next(size_t i) const { return i + 1 == cells_.size() ? 0 : i + 1; }
  std::string_view text_of(const Cell& cell) const {
    return std::string_view(text_.data() + cell.offset, cell.size);
  }
  // Lays the cells out anew for `count` cells.
  void rehash(size_t count);

  std::vector<Cell> cells_;
  std::string text_;
  size_t size_ = 0;
};

}  // namespace vantle
