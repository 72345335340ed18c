// IntrusiveList: the head of a doubly linked list through records numbered by slot: its ends and
// its size. The links live in the records (their `prev` and `next` members, kNone at the ends);
// the records live in a table of the caller's, which the operations reach through `at`, a
// function from a slot to its record. So a record is in a list without a node of its own, and
// linking or unlinking one never allocates. `Slot` is the type of the slots: a plain number or a
// table's TableIndex.
#pragma once

#include <cstdint>

#include "base/none.h"

namespace vantle {

template <typename Slot = uint32_t>
struct IntrusiveList {
  Slot head = kNone;
  Slot tail = kNone;
  uint32_t size = 0;

  // Links record `p` after record `prev`, or at the front when prev is kNone. Requires: p is in
  // no list; prev is in this one; the size stays below kNone.
  template <typename At>
  void link_after(Slot p, Slot prev, At&& at) noexcept {
    auto& r = at(p);
    r.prev = prev;
    r.next = prev == kNone ? head : at(prev).next;
    if (r.prev != kNone) {
      at(r.prev).next = p;
    } else {
      head = p;
    }
    if (r.next != kNone) {
      at(r.next).prev = p;
    } else {
      tail = p;
    }
    ++size;
  }

  // Unlinks record `p`, which is in this list; its links become kNone.
  template <typename At>
  void unlink(Slot p, At&& at) noexcept {
    auto& r = at(p);
    if (r.prev != kNone) {
      at(r.prev).next = r.next;
    } else {
      head = r.next;
    }
    if (r.next != kNone) {
      at(r.next).prev = r.prev;
    } else {
      tail = r.prev;
    }
    r.prev = kNone;
    r.next = kNone;
    --size;
  }
};

}  // namespace vantle
