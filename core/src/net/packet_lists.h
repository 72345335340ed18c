// The packet lists of the simulator's locations (internal to the engine).
//
// Each location heads an intrusive doubly linked list through the packet records, in arrival
// order, with its size (O(1) front, back and next), and a position tree over the same records: a
// treap over the list order whose priorities come from the record numbers, so that a position
// and the packet at a position take O(log n), and so do linking and unlinking one record (the
// depth of the tree, small for the small locations of most networks). Emptying a list, splicing
// all of one into another and appending many new records take one pass each (the bulk moves).
//
// The records live in a vector (freed records reused, through a list of their own) with an
// IdIndex from packet id to record (an IdTable). The operations here keep no log and know
// nothing of what a location is: the caller names the list and the location number that its
// records carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/id_table.h"
#include "base/intrusive_list.h"
#include "base/none.h"
#include "base/reserve_room.h"
#include "base/span.h"
#include "base/table_index.h"
#include "net/ulid.h"

namespace vantle {

// Indexes into the tables, a type for each kind (all 32 bits; kNone for none): one kind given
// where another belongs does not compile.
using LocId = TableIndex<struct LocIdTag>;            // a slot of the location table
using PacketSlot = TableIndex<struct PacketSlotTag>;  // a record of the packet table

// A packet's record. It is a member of its location's list (prev, next) and of that list's
// position tree (left, right, up, count).
struct PacketRecord {
  Ulid id;
  LocId loc = kNone;  // kNone while the record is free
  PacketSlot prev = kNone;
  PacketSlot next = kNone;  // the next free record while free
  PacketSlot left = kNone;
  PacketSlot right = kNone;
  PacketSlot up = kNone;
  uint32_t count = 0;  // the records in its subtree

  bool in_use() const { return loc != kNone; }
};

// The hash under which the packet and epoch tables index an id. It reads only the id's low 64
// bits, which are random in every id made here and known before the id is made
// (Ulid::next_random_low), so the place of the next new id can be fetched into the cache ahead
// of time.
inline uint64_t id_hash(const Ulid& id) noexcept { return hash_id_low(id.low()); }
// The same hash as the tables' IdTable takes it.
struct IdHash {
  uint64_t operator()(const Ulid& id) const noexcept { return id_hash(id); }
};

// The head of one location's list: its ends and size, and the root of its position tree.
struct PacketList : IntrusiveList<PacketSlot> {
  PacketSlot root = kNone;
};

// The packet records by id (freed ones reused) and the lists through them. Positions are in
// arrival order, counted from the front. None of the list operations can fail.
class PacketLists : public IdTable<PacketRecord, std::vector<PacketRecord>, IdHash, PacketSlot> {
 public:
  // --- the records
  // Starts fetching the place of an id whose low 64 bits are `low` (see IdIndex::prefetch and
  // outgrows_cache).
  void prefetch(uint64_t low) const noexcept { index_.prefetch(hash_id_low(low)); }
  // Makes room for `n` more records, so that the next n insert()s cannot fail. On failure
  // nothing changes.
  void reserve(size_t n) {
    if (n > free_count_) reserve_room(records_, records_.size() + (n - free_count_));
    index_.reserve(n);
  }
  // Adds a record for `id` at `loc`, in no list yet. Requires: find(id) == kNone. On failure
  // nothing changes.
  PacketSlot insert(const Ulid& id, LocId loc);
  // Frees a record that is in no list (it keeps its id).
  void erase(PacketSlot p);
  // Takes back the record freed last, at `loc`; it is in no list. Cannot fail. Requires: `p` is
  // the record that the last erase() freed, and no insert() came since.
  void restore(PacketSlot p, LocId loc);
  // The record that the last erase() freed, or kNone.
  PacketSlot last_freed() const { return free_; }
  // Whether the index and the records agree (for check_invariants).
  bool consistent() const {
    return IdTable::consistent() && size() + free_count_ == records_.size();
  }

  // --- one record
  // Links record `p` into `list` (of location `loc`) after record `prev`, or at the front when
  // prev is kNone. Requires: p is in no list; prev is in `list`.
  void link_after(PacketList& list, LocId loc, PacketSlot p, PacketSlot prev) noexcept;
  // Unlinks record `p` from `list`, its list. Its `loc` stays.
  void unlink(PacketList& list, PacketSlot p) noexcept;
  // The record at `index` of the list. Requires: index < its size.
  PacketSlot at(const PacketList& list, uint64_t index) const;
  // The position of record `p` in `list`, its list.
  uint64_t position(const PacketList& list, PacketSlot p) const;

  // --- bulk moves
  // Frees every record of the list, front first, appending their ids to `ids`, and empties the
  // list. Requires: room in `ids` for the list's size.
  void free_all(PacketList& list, std::vector<Ulid>& ids) noexcept;
  // Moves every record of `from` to the end of `to` (of location `to_loc`), keeping their order,
  // or with `to_front` to its front. Requires: from and to differ, and the sum of their sizes is
  // below kNone.
  void splice(PacketList& from, PacketList& to, LocId to_loc, bool to_front) noexcept;
  // Adds new records for `ids` at the end of the list (of location `loc`), in order, stopping
  // before the first id that is in the table by then. Returns how many it added. Requires: room
  // for ids.size() records (reserve) and for the sum of the sizes.
  size_t append_new(PacketList& list, LocId loc, Span<Ulid> ids);

  // Whether the list's position tree holds its records in list order, with the right counts
  // and links (for check_invariants).
  bool tree_matches(const PacketList& list, LocId loc) const;

 private:
  PacketRecord& rec(PacketSlot p) { return records_[p.n()]; }
  const PacketRecord& rec(PacketSlot p) const { return records_[p.n()]; }
  uint32_t subtree_count(PacketSlot p) const { return p == kNone ? 0 : rec(p).count; }
  // The records, for the list operations of IntrusiveList.
  auto records() noexcept {
    return [this](PacketSlot p) -> PacketRecord& { return rec(p); };
  }
  void rotate_up(PacketList& list, PacketSlot p) noexcept;
  // The position tree of the records from `first` to the end of their list, made in one pass;
  // returns its root.
  PacketSlot build_tree(PacketSlot first) noexcept;
  // The tree of two trees' records, those of `a` before those of `b`; returns its root.
  PacketSlot join_trees(PacketSlot a, PacketSlot b) noexcept;

  // The free records, chained through their `next`: not a SlotPool, whose stack of free slots
  // would add 4 bytes per packet record, kept for every record ever made.
  PacketSlot free_ = kNone;
  size_t free_count_ = 0;
};

// The single-record operations are on every action's path: they are defined here, to be inlined.

// A fixed pseudo-random priority per record number.
inline uint32_t packet_priority(PacketSlot p) { return static_cast<uint32_t>(mix_bits(p.n())); }

inline void PacketLists::rotate_up(PacketList& list, PacketSlot p) noexcept {
  PacketRecord& x = rec(p);
  const PacketSlot q = x.up;
  PacketRecord& y = rec(q);
  const PacketSlot g = y.up;
  if (y.left == p) {
    y.left = x.right;
    if (x.right != kNone) rec(x.right).up = q;
    x.right = q;
  } else {
    y.right = x.left;
    if (x.left != kNone) rec(x.left).up = q;
    x.left = q;
  }
  y.up = p;
  x.up = g;
  if (g == kNone) {
    list.root = p;
  } else if (rec(g).left == q) {
    rec(g).left = p;
  } else {
    rec(g).right = p;
  }
  y.count = 1 + subtree_count(y.left) + subtree_count(y.right);
  x.count = 1 + subtree_count(x.left) + subtree_count(x.right);
}

inline void PacketLists::link_after(PacketList& list, LocId loc, PacketSlot p,
                                    PacketSlot prev) noexcept {
  PacketRecord& r = rec(p);
  r.loc = loc;
  list.link_after(p, prev, records());
  // The tree: the new record becomes the right child of its predecessor when that has none,
  // otherwise the left child of its successor (the leftmost record of that right subtree).
  r.left = r.right = kNone;
  r.count = 1;
  if (list.root == kNone) {
    r.up = kNone;
    list.root = p;
  } else {
    if (r.prev != kNone && rec(r.prev).right == kNone) {
      r.up = r.prev;
      rec(r.prev).right = p;
    } else {
      r.up = r.next;
      rec(r.next).left = p;
    }
    for (PacketSlot q = r.up; q != kNone; q = rec(q).up) ++rec(q).count;
    const uint32_t priority = packet_priority(p);
    while (r.up != kNone && priority > packet_priority(r.up)) rotate_up(list, p);
  }
}

inline void PacketLists::unlink(PacketList& list, PacketSlot p) noexcept {
  PacketRecord& r = rec(p);
  list.unlink(p, records());
  // The tree: rotate the record down until it has at most one child, then splice it out.
  while (r.left != kNone && r.right != kNone) {
    rotate_up(list, packet_priority(r.left) > packet_priority(r.right) ? r.left : r.right);
  }
  const PacketSlot child = r.left != kNone ? r.left : r.right;
  const PacketSlot parent = r.up;
  if (child != kNone) rec(child).up = parent;
  if (parent == kNone) {
    list.root = child;
  } else if (rec(parent).left == p) {
    rec(parent).left = child;
  } else {
    rec(parent).right = child;
  }
  for (PacketSlot q = parent; q != kNone; q = rec(q).up) --rec(q).count;
  r.left = r.right = r.up = kNone;
  r.count = 0;
}

inline PacketSlot PacketLists::at(const PacketList& list, uint64_t index) const {
  PacketSlot p = list.root;
  for (;;) {
    const uint32_t before = subtree_count(rec(p).left);
    if (index < before) {
      p = rec(p).left;
    } else if (index == before) {
      return p;
    } else {
      index -= before + 1;
      p = rec(p).right;
    }
  }
}

inline uint64_t PacketLists::position(const PacketList& list, PacketSlot p) const {
  const PacketRecord& r = rec(p);
  if (r.prev == kNone) return 0;
  if (r.next == kNone) return list.size - 1;
  uint64_t index = subtree_count(r.left);
  for (PacketSlot x = p, q = r.up; q != kNone; x = q, q = rec(q).up) {
    if (rec(q).right == x) index += subtree_count(rec(q).left) + 1;
  }
  return index;
}

}  // namespace vantle
