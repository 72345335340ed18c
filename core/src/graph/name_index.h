// NameIndex: the numbers of a table's records found by their names, for a table whose size is
// known before it is filled (the nodes of a graph).
//
// The index keeps every name's text in one buffer, one after the other, and an OpenIndex of
// cells, each of which holds what a lookup compares: 32 bits of the name's hash (the tag), the
// text's length and where it begins in the buffer, and the record's number. A lookup hashes its
// name once, reads one run of adjacent cells, and reads a text only when tag and length agree.
// reserve() sizes the cells for the names to come; inserting past that grows them. Names are
// never removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/none.h"
#include "base/open_index.h"

namespace vantle {

class NameIndex {
 public:
  // The hash that find() and insert() take for `name`.
  static size_t hash(std::string_view name);

  NameIndex() = default;

  // Room for `n` names in all, and for `text_bytes` bytes of their texts.
  void reserve(size_t n, size_t text_bytes);
  size_t size() const { return index_.size(); }

  // The number stored for `name` (whose hash is `hash`), or kNone.
  uint32_t find(std::string_view name, size_t hash) const {
    return index_.find(fold_tag(hash), is_name(name));
  }
  // Hints that `name` (by its hash) will be looked up soon.
  void prefetch(size_t hash) const { index_.prefetch(fold_tag(hash)); }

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

  // Whether a cell (of the right tag) is the one of `name`.
  struct IsName {
    const std::string& text;
    std::string_view name;
    bool operator()(const Cell& cell) const {
      return cell.size == name.size() &&
             std::string_view(text.data() + cell.offset, cell.size) == name;
    }
  };
  IsName is_name(std::string_view name) const { return IsName{text_, name}; }

  OpenIndex<Cell> index_;
  std::string text_;
};

}  // namespace vantle
