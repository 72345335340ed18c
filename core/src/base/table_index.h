// TableIndex<Tag>: a 32-bit number of the records or slots of one kind of table, a type of its
// own per kind (the Tag), so that the number of one kind given where another kind's or a count
// belongs does not compile. It is made from a plain number only explicitly and reads back as one
// through n(); it compares with numbers of its own kind, and with kNone, which converts to every
// kind. A default one is kNone.
#pragma once

#include <cstdint>

#include "base/none.h"

namespace vantle {

template <typename Tag>
class TableIndex {
 public:
  constexpr TableIndex() noexcept = default;
  constexpr explicit TableIndex(uint32_t n) noexcept : n_(n) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr TableIndex(None) noexcept {}

  constexpr uint32_t n() const noexcept { return n_; }
  // The next number: a walk over the slots of a table.
  TableIndex& operator++() noexcept {
    ++n_;
    return *this;
  }

  friend constexpr bool operator==(TableIndex a, TableIndex b) noexcept { return a.n_ == b.n_; }
  friend constexpr bool operator!=(TableIndex a, TableIndex b) noexcept { return a.n_ != b.n_; }
  friend constexpr bool operator<(TableIndex a, TableIndex b) noexcept { return a.n_ < b.n_; }

 private:
  uint32_t n_ = kNone;
};

// The plain number of a table's index, and of a plain number itself: for the containers that
// take either.
constexpr uint32_t number_of(uint32_t n) noexcept { return n; }
template <typename Tag>
constexpr uint32_t number_of(TableIndex<Tag> i) noexcept {
  return i.n();
}

}  // namespace vantle
