// The packet lists of the simulator's locations (internal to the engine).
//
// Each location heads an intrusive doubly linked list through the packet records, in arrival
// order, with its size (O(1) front, back and next), and a position tree over the same records: a
// treap over the list order whose priorities come from the record numbers, so that a position
// and the packet at a position take O(log n), and so do linking and unlinking one record (the
// depth of the tree, small for the small locations of most networks). Emptying a list, splicing
// all of one into another and appending many new records take one pass each (the bulk moves).
//
// The records live in a PacketTable: a dense vector (freed records reused) and an IdIndex from
// packet id to record. The operations here keep no log and know nothing of what a location is:
// the caller names the list and the location number that its records carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/id_index.h"
#include "base/intrusive_list.h"
#include "base/none.h"
#include "base/reserve_room.h"
#include "base/span.h"
#include "net/ulid.h"

namespace vantle {

// Indexes into the tables, named for what they number (all 32 bits; kNone for none).
using LocId = uint32_t;       // a slot of the location table
using PacketSlot = uint32_t;  // a record of the packet table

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
};

// The hash under which the packet and epoch tables index an id. It reads only the id's low 64
// bits, which are random in every id made here and known before the id is made
// (Ulid::next_random_low), so the place of the next new id can be fetched into the cache ahead
// of time.
inline uint64_t id_hash(const Ulid& id) noexcept { return hash_id_low(id.low()); }

// Packets by id: records in a dense vector (freed ones reused) and an IdIndex.
class PacketTable {
 public:
  // The record of `id`, or kNone.
  PacketSlot find(const Ulid& id) const {
    return index_.find(id_hash(id), [&](uint32_t slot) { return records_[slot].id == id; });
  }
  // Starts fetching the place of an id whose low 64 bits are `low` (see IdIndex::prefetch and
  // outgrows_cache).
  void prefetch(uint64_t low) const noexcept { index_.prefetch(hash_id_low(low)); }
  bool outgrows_cache() const noexcept { return index_.outgrows_cache(); }
  // Makes room for `n` more records, so that the next n insert()s cannot fail. On failure
  // nothing changes.
  void reserve(size_t n) {
    if (n > free_count_) reserve_room(records_, records_.size() + (n - free_count_));
    index_.reserve(n);
  }
  // Adds a record for `id` at `loc` (not linked into any list). Requires: find(id) == kNone.
  // On failure nothing changes.
  PacketSlot insert(const Ulid& id, LocId loc);
  // Frees the record (it keeps its id). Requires: the record is in use.
  void erase(PacketSlot slot);
  // Takes back the record freed last, at `loc`. Cannot fail. Requires: `slot` is the record that
  // the last erase() freed, and no insert() came since.
  void restore(PacketSlot slot, LocId loc);
  // The record that the last erase() freed, or kNone.
  PacketSlot last_freed() const { return free_; }
  // The records that are free, for insert() to reuse.
  size_t free_records() const { return free_count_; }

  PacketRecord& operator[](PacketSlot slot) { return records_[slot]; }
  const PacketRecord& operator[](PacketSlot slot) const { return records_[slot]; }
  size_t size() const { return index_.size(); }
  // Calls f(slot, record) for every record in use.
  template <typename F>
  void for_each(F&& f) const {
    for (PacketSlot s = 0; s < records_.size(); ++s) {
      if (records_[s].loc != kNone) f(s, records_[s]);
    }
  }
  // Whether the index and the records agree (for check_invariants).
  bool consistent() const;

 private:
  std::vector<PacketRecord> records_;
  PacketSlot free_ = kNone;
  size_t free_count_ = 0;  // the records on the list from free_
  IdIndex index_;
};

// The head of one location's list: its ends and size, and the root of its position tree.
struct PacketList : IntrusiveList {
  PacketSlot root = kNone;
};

// The packet table and the lists through its records. Positions are in arrival order, counted
// from the front. None of the list operations can fail.
class PacketLists {
 public:
  // --- the table
  PacketSlot find(const Ulid& id) const { return table_.find(id); }
  void prefetch(uint64_t low) const noexcept { table_.prefetch(low); }
  bool outgrows_cache() const noexcept { return table_.outgrows_cache(); }
  void reserve(size_t n) { table_.reserve(n); }
  // A new record, in no list yet (see PacketTable::insert).
  PacketSlot insert(const Ulid& id, LocId loc) { return table_.insert(id, loc); }
  // Frees a record that is in no list.
  void erase(PacketSlot p) { table_.erase(p); }
  // Takes back the record freed last (see PacketTable::restore); it is in no list.
  void restore(PacketSlot p, LocId loc) { table_.restore(p, loc); }
  PacketSlot last_freed() const { return table_.last_freed(); }
  const PacketRecord& operator[](PacketSlot p) const { return table_[p]; }
  size_t size() const { return table_.size(); }
  template <typename F>
  void for_each(F&& f) const {
    table_.for_each(std::forward<F>(f));
  }
  bool consistent() const { return table_.consistent(); }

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
  uint32_t subtree_count(PacketSlot p) const { return p == kNone ? 0 : table_[p].count; }
  // The records, for the list operations of IntrusiveList.
  auto records() noexcept {
    return [this](PacketSlot p) -> PacketRecord& { return table_[p]; };
  }
  void rotate_up(PacketList& list, PacketSlot p) noexcept;
  // The position tree of the records from `first` to the end of their list, made in one pass;
  // returns its root.
  PacketSlot build_tree(PacketSlot first) noexcept;
  // The tree of two trees' records, those of `a` before those of `b`; returns its root.
  PacketSlot join_trees(PacketSlot a, PacketSlot b) noexcept;

  PacketTable table_;
};

// The single-record operations are on every action's path: they are defined here, to be inlined.

// A fixed pseudo-random priority per record number.
inline uint32_t packet_priority(PacketSlot p) { return static_cast<uint32_t>(mix_bits(p)); }

inline void PacketLists::rotate_up(PacketList& list, PacketSlot p) noexcept {
  PacketRecord& x = table_[p];
  const PacketSlot q = x.up;
  PacketRecord& y = table_[q];
  const PacketSlot g = y.up;
  if (y.left == p) {
    y.left = x.right;
    if (x.right != kNone) table_[x.right].up = q;
    x.right = q;
  } else {
    y.right = x.left;
    if (x.left != kNone) table_[x.left].up = q;
    x.left = q;
  }
  y.up = p;
  x.up = g;
  if (g == kNone) {
    list.root = p;
  } else if (table_[g].left == q) {
    table_[g].left = p;
  } else {
    table_[g].right = p;
  }
  y.count = 1 + subtree_count(y.left) + subtree_count(y.right);
  x.count = 1 + subtree_count(x.left) + subtree_count(x.right);
}

inline void PacketLists::link_after(PacketList& list, LocId loc, PacketSlot p,
                                    PacketSlot prev) noexcept {
  PacketRecord& r = table_[p];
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
    if (r.prev != kNone && table_[r.prev].right == kNone) {
      r.up = r.prev;
      table_[r.prev].right = p;
    } else {
      r.up = r.next;
      table_[r.next].left = p;
    }
    for (PacketSlot q = r.up; q != kNone; q = table_[q].up) ++table_[q].count;
    const uint32_t priority = packet_priority(p);
    while (r.up != kNone && priority > packet_priority(r.up)) rotate_up(list, p);
  }
}

inline void PacketLists::unlink(PacketList& list, PacketSlot p) noexcept {
  PacketRecord& r = table_[p];
  list.unlink(p, records());
  // The tree: rotate the record down until it has at most one child, then splice it out.
  while (r.left != kNone && r.right != kNone) {
    rotate_up(list, packet_priority(r.left) > packet_priority(r.right) ? r.left : r.right);
  }
  const PacketSlot child = r.left != kNone ? r.left : r.right;
  const PacketSlot parent = r.up;
  if (child != kNone) table_[child].up = parent;
  if (parent == kNone) {
    list.root = child;
  } else if (table_[parent].left == p) {
    table_[parent].left = child;
  } else {
    table_[parent].right = child;
  }
  for (PacketSlot q = parent; q != kNone; q = table_[q].up) --table_[q].count;
  r.left = r.right = r.up = kNone;
  r.count = 0;
}

inline PacketSlot PacketLists::at(const PacketList& list, uint64_t index) const {
  PacketSlot p = list.root;
  for (;;) {
    const uint32_t before = subtree_count(table_[p].left);
    if (index < before) {
      p = table_[p].left;
    } else if (index == before) {
      return p;
    } else {
      index -= before + 1;
      p = table_[p].right;
    }
  }
}

inline uint64_t PacketLists::position(const PacketList& list, PacketSlot p) const {
  const PacketRecord& r = table_[p];
  if (r.prev == kNone) return 0;
  if (r.next == kNone) return list.size - 1;
  uint64_t index = subtree_count(r.left);
  for (PacketSlot x = p, q = r.up; q != kNone; x = q, q = table_[q].up) {
    if (table_[q].right == x) index += subtree_count(table_[q].left) + 1;
  }
  return index;
}

}  // namespace vantle
