// The packet records and the lists with their position trees.
#include "net/packet_lists.h"

#include "base/fault.h"

namespace vantle {

// ---------------------------------------------------------------------------------------------
// Records

PacketSlot PacketLists::insert(const Ulid& id, LocId loc) {
  index_.reserve_one();
  PacketSlot slot;
  if (free_ != kNone) {
    slot = free_;
    free_ = rec(slot).next;
    --free_count_;
  } else {
    if (records_.size() >= kNone) fault("Packet table is full");
    slot = PacketSlot(static_cast<uint32_t>(records_.size()));
    records_.emplace_back();
  }
  PacketRecord& r = rec(slot);
  r.id = id;
  r.loc = loc;
  r.prev = kNone;
  r.next = kNone;
  index_.insert(id_hash(id), slot.n());
  return slot;
}

void PacketLists::erase(PacketSlot p) {
  PacketRecord& r = rec(p);
  index_.erase(id_hash(r.id), p.n());
  r.loc = kNone;
  r.prev = kNone;
  r.next = free_;
  free_ = p;
  ++free_count_;
}

void PacketLists::restore(PacketSlot p, LocId loc) {
  PacketRecord& r = rec(p);
  free_ = r.next;
  --free_count_;
  r.loc = loc;
  r.prev = kNone;
  r.next = kNone;
  index_.insert(id_hash(r.id), p.n());
}

// ---------------------------------------------------------------------------------------------
// Lists

PacketSlot PacketLists::build_tree(PacketSlot first) noexcept {
  // The right spine of the tree built so far, on a stack threaded through the `up` links: each
  // new record takes the spine's records of lower priority as its left subtree (finishing their
  // counts) and becomes the right child of the record above them.
  PacketSlot top = kNone;
  for (PacketSlot x = first; x != kNone; x = rec(x).next) {
    PacketRecord& r = rec(x);
    const uint32_t priority = packet_priority(x);
    PacketSlot last = kNone;
    while (top != kNone && packet_priority(top) < priority) {
      PacketRecord& t = rec(top);
      t.count = 1 + subtree_count(t.left) + subtree_count(t.right);
      last = top;
      top = t.up;
    }
    r.left = last;
    r.right = kNone;
    if (last != kNone) rec(last).up = x;
    r.up = top;
    if (top != kNone) rec(top).right = x;
    top = x;
  }
  PacketSlot root = kNone;
  while (top != kNone) {
    PacketRecord& t = rec(top);
    t.count = 1 + subtree_count(t.left) + subtree_count(t.right);
    root = top;
    top = t.up;
  }
  return root;
}

PacketSlot PacketLists::join_trees(PacketSlot a, PacketSlot b) noexcept {
  if (a == kNone) return b;
  if (b == kNone) return a;
  // Of equal priorities the earlier record stays above, as when the later one is linked after.
  if (packet_priority(a) >= packet_priority(b)) {
    PacketRecord& r = rec(a);
    r.count += rec(b).count;
    r.right = join_trees(r.right, b);
    rec(r.right).up = a;
    return a;
  }
  PacketRecord& r = rec(b);
  r.count += rec(a).count;
  r.left = join_trees(a, r.left);
  rec(r.left).up = b;
  return b;
}

void PacketLists::free_all(PacketList& list, std::vector<Ulid>& ids) noexcept {
  // Each record leaves the id index: in a large index, start fetching its cells a few records
  // ahead.
  constexpr int kAhead = 8;
  const bool fetch = outgrows_cache();  // only past 512 KB: the benchmarks' tables
  PacketSlot ahead = list.head;
  if (fetch) {
    for (int i = 0; i < kAhead && ahead != kNone; ++i, ahead = rec(ahead).next) {
      prefetch(rec(ahead).id.low());
    }
  }
  for (PacketSlot p = list.head; p != kNone;) {
    if (fetch && ahead != kNone) {
      prefetch(rec(ahead).id.low());
      ahead = rec(ahead).next;
    }
    PacketRecord& r = rec(p);
    const PacketSlot next = r.next;
    ids.push_back(r.id);
    r.left = r.right = r.up = kNone;
    r.count = 0;
    erase(p);
    p = next;
  }
  list = PacketList{};
}

void PacketLists::splice(PacketList& from, PacketList& to, LocId to_loc, bool to_front) noexcept {
  if (from.size == 0) return;
  for (PacketSlot p = from.head; p != kNone; p = rec(p).next) rec(p).loc = to_loc;
  // The list of `first` followed by that of `second`, into `to`.
  const PacketSlot first_head = to_front ? from.head : to.head;
  const PacketSlot first_tail = to_front ? from.tail : to.tail;
  const PacketSlot second_head = to_front ? to.head : from.head;
  const PacketSlot second_tail = to_front ? to.tail : from.tail;
  if (first_tail != kNone && second_head != kNone) {
    rec(first_tail).next = second_head;
    rec(second_head).prev = first_tail;
  }
  to.head = first_head != kNone ? first_head : second_head;
  to.tail = second_tail != kNone ? second_tail : first_tail;
  to.root = to_front ? join_trees(from.root, to.root) : join_trees(to.root, from.root);
  rec(to.root).up = kNone;
  to.size += from.size;
  from = PacketList{};
}

size_t PacketLists::append_new(PacketList& list, LocId loc, Span<Ulid> ids) {
  const size_t n = ids.size();
  PacketSlot first = kNone;
  size_t added = 0;
  // In a large index, start fetching each id's cells a few ids ahead.
  constexpr size_t kAhead = 8;
  const bool fetch = outgrows_cache();
  for (size_t i = 0; fetch && i < kAhead && i < n; ++i) prefetch(ids[i].low());
  for (size_t i = 0; i < n; ++i) {
    if (fetch && i + kAhead < n) prefetch(ids[i + kAhead].low());
    const Ulid& id = ids[i];
    if (find(id) != kNone) break;
    const PacketSlot p = insert(id, loc);
    ++added;
    PacketRecord& r = rec(p);
    r.prev = list.tail;
    r.next = kNone;
    if (list.tail != kNone) {
      rec(list.tail).next = p;
    } else {
      list.head = p;
    }
    list.tail = p;
    if (first == kNone) first = p;
  }
  if (added == 0) return 0;
  list.root = join_trees(list.root, build_tree(first));
  rec(list.root).up = kNone;
  list.size += static_cast<uint32_t>(added);
  return added;
}

bool PacketLists::tree_matches(const PacketList& list, LocId loc) const {
  if (list.root == kNone) return list.head == kNone;
  if (rec(list.root).up != kNone || subtree_count(list.root) != list.size) return false;
  // In-order walk without a stack, through the up links; it must meet the list in order.
  PacketSlot expected = list.head;
  PacketSlot p = list.root;
  uint64_t steps = 0;
  while (rec(p).left != kNone) p = rec(p).left;
  while (p != kNone) {
    if (++steps > list.size || p != expected) return false;
    const PacketRecord& r = rec(p);
    if (r.loc != loc || r.count != 1 + subtree_count(r.left) + subtree_count(r.right)) return false;
    if (r.left != kNone && rec(r.left).up != p) return false;
    if (r.right != kNone && rec(r.right).up != p) return false;
    expected = r.next;
    if (r.right != kNone) {
      p = r.right;
      while (rec(p).left != kNone) p = rec(p).left;
    } else {
      PacketSlot child = p;
      p = r.up;
      while (p != kNone && rec(p).right == child) {
        child = p;
        p = rec(p).up;
      }
    }
  }
  return expected == kNone;
}

}  // namespace vantle
