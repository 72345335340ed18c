// The epoch table and its records (internal to the engine): each epoch's node, state, salvos
// and location slots, by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/block_vector.h"
#include "base/id_table.h"
#include "base/inline_vector.h"
#include "base/slot_pool.h"
#include "base/table_index.h"
#include "net/packet_lists.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

using EpochSlot = TableIndex<struct EpochSlotTag>;  // a record of the epoch table
using NodeId = TableIndex<struct NodeIdTag>;        // a node, numbered as the graph numbers it
using PortIndex = uint32_t;  // a port among its node's input ports, or among its output ports

// The location slots of an epoch's output ports, by output-port index of its node.
using LocList = InlineVector<LocId>;

// An epoch's input salvo in its node's own terms: the number of its condition among the node's
// input salvo conditions (or kRequest, for the request salvo) and the (input-port index, packet id)
// pairs in the order the packets were taken.
class InSalvo {
 public:
  static constexpr uint32_t kRequest = kNone - 1;
  struct Entry {
    Ulid id;
    PortIndex port = kNone;
  };

  InSalvo() = default;
  explicit InSalvo(uint32_t condition) : condition_(condition) {}

  uint32_t condition() const { return condition_; }
  size_t size() const { return entries_.size(); }
  Entry operator[](size_t i) const { return entries_[i]; }
  // Makes room for `n` pairs in all, so that push_back() up to that size cannot fail. On
  // failure nothing changes.
  void reserve(size_t n) { entries_.reserve(n); }
  // Requires: room.
  void push_back(PortIndex port, const Ulid& id) noexcept { entries_.push_back(Entry{id, port}); }

 private:
  InlineVector<Entry> entries_;
  uint32_t condition_ = kNone;
};

// An epoch. What an idle epoch needs is kept in the record; what only a running or finishing
// epoch has (its output salvos and orphaned packets), and an input salvo that is not in its
// node's terms, live in `extra`, made on first use.
struct EpochRecord {
  struct Extra {
    std::optional<Salvo> in_salvo;  // when `in_salvo` of the record is empty
    std::vector<Salvo> out_salvos;
    std::vector<OrphanedPacketInfo> orphaned_packets;
  };

  EpochRecord() = default;
  EpochRecord(const EpochRecord& other) { *this = other; }
  EpochRecord& operator=(const EpochRecord& other);
  EpochRecord(EpochRecord&&) noexcept = default;
  EpochRecord& operator=(EpochRecord&&) noexcept = default;

  Ulid id;
  NodeId node = kNone;
  LocId node_loc = kNone;
  EpochSlot slot = kNone;          // its own record number
  uint32_t startable_pos = kNone;  // position in startable_slots_ while Startable
  EpochSlot prev = kNone;          // the node's epoch list: neighbours' record numbers
  EpochSlot next = kNone;
  EpochState state = EpochState::Startable;
  bool live = false;
  LocList out_locs;  // by output-port index of the node
  InSalvo in_salvo;  // condition kNone: the salvo is extra->in_salvo
  std::unique_ptr<Extra> extra;

  bool in_use() const { return live; }
};
static_assert(sizeof(EpochRecord) <= 112, "an idle epoch's record is at most 112 bytes");

// Epochs by id: records in a SlotPool over a BlockVector (freed ones reused, records never move)
// and an IdIndex (an IdTable).
class EpochTable
    : public IdTable<EpochRecord, SlotPool<EpochRecord, BlockVector<EpochRecord, 10, 1>>, IdHash,
                     EpochSlot> {
 public:
  // As PacketLists::prefetch.
  void prefetch(uint64_t low) const noexcept { index_.prefetch(hash_id_low(low)); }
  // Makes room for one more record, so that the next insert() cannot fail. On failure nothing
  // changes.
  void reserve_one();
  // Stores the record under its epoch id and returns it. Requires: find(id) == kNone and
  // reserve_one() since the last insert(). Records never move: references stay valid until the
  // record is erased.
  EpochRecord& insert(EpochRecord record);
  // Frees the record and returns its contents. Cannot fail.
  EpochRecord erase(EpochSlot slot);
  // Puts back the record that the last erase() freed, under its old record number. Cannot fail.
  // Requires: no insert() came since.
  EpochRecord& restore(EpochRecord record);
  using IdTable::operator[];
  EpochRecord& operator[](EpochSlot slot) { return records_[slot.n()]; }
  // Gives a copied table back the room that erase() counts on.
  void restore_room() { records_.restore_room(); }
  // As IdTable::consistent, and each record knows its own number.
  bool consistent() const;
};

}  // namespace vantle
