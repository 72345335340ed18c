/*
 * Adds names to the index: a new name's text is appended to the one buffer and a cell records its
 * tag, number, offset and length; a name already present returns its stored number and changes
 * nothing.
 */
#include "graph/name_index.h"

#include "base/fault.h"
#include "base/hash.h"

namespace vantle {

size_t NameIndex::hash(std::string_view name) { return hash_text(name); }

void NameIndex::reserve(size_t n, size_t text_bytes) {
  text_.reserve(text_bytes);
  index_.reserve(n);
}

uint32_t NameIndex::insert(std::string_view name, size_t hash, uint32_t number) {
  // Grows the cells before the lookup, if they need room for one more, so that the cell found next
  // is the one filled.
  index_.reserve_one();
  const uint32_t tag = fold_tag(hash);
  Cell& cell = index_.find_or_empty(tag, is_name(name));
  if (cell.number != kNone) return cell.number;
  // Offsets and lengths are 32-bit and kNone is kept apart, so the buffer must stay under kNone
  // bytes.
  if (name.size() >= kNone - text_.size()) fault("Graph is too large");
  const auto offset = static_cast<uint32_t>(text_.size());
  text_.append(name);
  index_.fill(cell, Cell{tag, number, offset, static_cast<uint32_t>(name.size())});
  return kNone;
}

}  // namespace vantle
