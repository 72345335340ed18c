// The simulator's tables (internal to the engine).
//
// Locations are interned: every location that has an entry in the packet index is a slot of
// `locs_`, named by a LocId. Input ports, graph edges and the outside are interned at
// construction, an epoch's node and output-port locations when the epoch is made; any other
// location met at the boundary (an undo event naming a location the graph and the epochs do not
// know) becomes a "foreign" slot, found through `foreign_locs_`. Finding the slot of a location
// therefore never needs more than one hash lookup, and the hot paths work on LocIds only.
//
// Packet index: each slot heads an intrusive doubly linked list through the packet records, in
// arrival order, with its size: O(1) append, removal and front; positions are found by walking
// from the nearer end. Packet table: a dense vector of records (freed ones reused) and an
// open-addressing hash index from id to record.
//
// Bookkeeping for the flow step: the set of edge slots that hold packets (and whose target is an
// input port of the graph), and the set of nodes with packets waiting at their input ports; both
// change only when a slot's size goes from 0 to 1 or back. Idle epochs appear in neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "net/action.h"
#include "net/errors.h"
#include "net/event.h"
#include "net/location.h"
#include "net/netsim.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

using LocId = uint32_t;
using PacketSlot = uint32_t;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr LocId kOutsideNetLoc = 0;

struct PacketRecord {
  Ulid id;
  LocId loc = kNone;  // kNone while the record is free
  PacketSlot prev = kNone;
  PacketSlot next = kNone;  // the next free record while free
};

// Packets by id: records in a dense vector and an open-addressing (linear probing) index of
// record numbers, each cell holding 32 hash bits and the record number.
class PacketTable {
 public:
  PacketTable();

  // The record of `id`, or kNone.
  PacketSlot find(const Ulid& id) const;
  // Adds a record for `id` at `loc` (not linked into any list). Requires: find(id) == kNone.
  PacketSlot insert(const Ulid& id, LocId loc);
  // Frees the record. Requires: the record is in use.
  void erase(PacketSlot slot);

  PacketRecord& operator[](PacketSlot slot) { return records_[slot]; }
  const PacketRecord& operator[](PacketSlot slot) const { return records_[slot]; }
  size_t size() const { return size_; }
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
  static constexpr uint64_t kEmptyCell = ~uint64_t{0};
  static uint32_t tag_of(const Ulid& id);
  void grow();
  void place(uint64_t cell);

  std::vector<PacketRecord> records_;
  PacketSlot free_ = kNone;
  size_t size_ = 0;
  std::vector<uint64_t> cells_;  // (tag << 32) | slot, or kEmptyCell
  size_t mask_ = 0;
};

// One location that has an entry in the packet index.
struct LocSlot {
  PacketLocation location;
  PacketSlot head = kNone;
  PacketSlot tail = kNone;
  uint32_t size = 0;
  bool live = false;
  bool foreign = false;          // found through foreign_locs_
  uint32_t waiting_node = kNone;  // InputPort of an existing node: that node
  LocId edge_target = kNone;      // Edge whose target is an input port of the graph: its slot
  uint32_t occupied_pos = kNone;  // position in occupied_edges_ while it holds packets
  PortSlotSpec capacity;          // input ports of the graph
};

struct InCondition {
  uint32_t index = 0;  // in the node's in_salvo_conditions
  std::vector<std::pair<uint32_t, PacketCount>> takes;  // input-port index, count
};

struct OutCondition {
  std::vector<std::pair<uint32_t, PacketCount>> takes;  // output-port index, count
};

struct NodeInfo {
  std::string name;
  const Node* node = nullptr;  // in State::graph
  std::unordered_map<std::string, uint32_t> in_port_index;
  std::vector<std::string> in_port_names;
  std::vector<LocId> in_locs;
  std::unordered_map<std::string, uint32_t> out_port_index;
  std::vector<std::string> out_port_names;
  std::vector<PortSlotSpec> out_caps;
  std::vector<LocId> out_dest;  // the edge slot leaving each output port, or kNone
  std::vector<InCondition> in_conditions;
  std::vector<OutCondition> out_conditions;  // parallel to out_salvo_conditions
  std::unordered_map<std::string, uint32_t> out_condition_index;
  bool on_startup = false;
  bool on_no_salvo = false;
  std::string label;
  std::vector<PortRef> request_start_ports;  // targets of the dependency edges into the node
  // Bookkeeping.
  uint64_t waiting = 0;  // packets at the node's input-port locations
  uint32_t waiting_pos = kNone;
  int8_t armed = -1;  // -1 no entry, 0 false, 1 true
  // The node's entry in the list of epochs by node: a linked list through the epoch records, in
  // creation order.
  bool has_epoch_list = false;
  uint64_t epoch_list_size = 0;
  Ulid first_epoch;
  Ulid last_epoch;
};

struct EpochRecord {
  Epoch epoch;
  uint32_t node = kNone;
  LocId node_loc = kNone;
  std::vector<LocId> out_locs;  // by output-port index of the node
  // Links of the node's epoch list.
  bool has_prev = false;
  bool has_next = false;
  Ulid prev;
  Ulid next;
};

// What one flow step did, beyond its result.
struct StepReport {
  uint64_t packets_moved = 0;
  uint32_t fired_node = kNone;  // some node that fired in phase 2
};

struct NetSim::State {
  // --- construction (state.cc)
  explicit State(Graph graph);
  State(const State& other) = default;
  State& operator=(const State&) = delete;
  // Points the node table at this state's own graph (after a copy).
  void rebind_graph();

  // --- actions (actions.cc)
  Result<ActionOutcome, NetActionError> do_action(const NetAction& action);
  Result<ActionOutcome, NetActionError> create_packet(const NetAction::CreatePacket& a);
  Result<ActionOutcome, NetActionError> remove_packet(const Ulid& packet_id, bool consume);
  Result<ActionOutcome, NetActionError> start_epoch(const NetAction::StartEpoch& a);
  Result<ActionOutcome, NetActionError> finish_epoch(const NetAction::FinishEpoch& a);
  Result<ActionOutcome, NetActionError> cancel_epoch(const NetAction::CancelEpoch& a);
  Result<ActionOutcome, NetActionError> create_epoch(const NetAction::CreateEpoch& a);
  Result<ActionOutcome, NetActionError> load_packet(const NetAction::LoadPacketIntoOutputPort& a);
  Result<ActionOutcome, NetActionError> send_output_salvo(const NetAction::SendOutputSalvo& a);
  Result<ActionOutcome, NetActionError> transport_packet(
      const NetAction::TransportPacketToLocation& a);
  Result<ActionOutcome, NetActionError> create_request(const NetAction::CreateRequest& a);

  // --- flow step (flow_step.cc)
  Result<ActionOutcome, NetActionError> run_step(StepReport* report);

  // --- blocking (blocking.cc)
  bool is_blocked() const;
  RunUntilBlockedResult run_until_blocked(const InterruptCheck& interrupt_check);

  // --- undo (undo.cc)
  Status<UndoActionError> undo_action(const NetAction& action, const std::vector<NetEvent>& events);
  Status<UndoActionError> undo_event(NetActionKind action_kind, const NetEvent& event);
  Status<UndoActionError> restore_packet(const Ulid& packet_id, const PacketLocation& location);

  // --- locations and the packet index (state.cc)
  // The slot of the location's entry, or kNone when it has none.
  LocId find_loc(const PacketLocation& location) const;
  // The slot of the location's entry, made (as a foreign slot) when it has none.
  LocId intern_loc(const PacketLocation& location);
  // A new live, empty slot for `location`; it takes over a foreign slot of an equal location.
  LocId open_loc(PacketLocation location, bool foreign);
  // Removes the entry. Requires: the slot is live and empty.
  void close_loc(LocId loc);
  const PacketLocation& loc_value(LocId loc) const { return locs_[loc].location; }

  void append(LocId loc, PacketSlot p);
  void unlink(PacketSlot p);
  // Inserts at position `index` (ids from there on move back). Requires: index <= size.
  void insert_at(LocId loc, PacketSlot p, uint64_t index);
  // The packet's position in its location, counted from the front.
  uint64_t position(PacketSlot p) const;
  // Moves the packet to the end of `to`.
  void move_packet(PacketSlot p, LocId to);
  void size_changed(LocId loc, uint32_t old_size);

  // --- epochs and nodes (state.cc)
  // Makes a Startable epoch of node `node` with `in_salvo`, its location entries, and adds it to
  // the startable set and the node's list. Returns the record.
  EpochRecord& make_epoch(uint32_t node, Salvo in_salvo);
  // The record, or nullptr.
  EpochRecord* find_epoch(const Ulid& id);
  const EpochRecord* find_epoch(const Ulid& id) const;
  // The node's index, or kNone.
  uint32_t find_node(const std::string& name) const;
  // Appends the epoch to its node's list, making the node's entry when it has none.
  void link_into_node_list(EpochRecord& record);
  // Removes the epoch from its node's list; drops the node's entry when the list is then empty
  // and `drop_empty_entry`.
  void unlink_from_node_list(EpochRecord& record, bool drop_empty_entry);
  // Removes the epoch from every table and its location entries. Requires: the entries are empty.
  void erase_epoch(const Ulid& id, bool drop_empty_list_entry);
  void rearm_no_salvo_request(uint32_t node, bool armed);

  NetEvent event(NetEvent::Value value) const { return NetEvent{current_timestamp(), std::move(value)}; }

  // --- queries (state.cc)
  NetSimSnapshot snapshot() const;
  std::vector<std::string> check_invariants() const;

  // --- tables
  Graph graph;
  std::vector<NodeInfo> nodes_;
  std::unordered_map<std::string, uint32_t> node_index_;
  std::unordered_map<Edge, LocId> edge_locs_;
  std::vector<uint32_t> startup_nodes_;

  std::vector<LocSlot> locs_;
  std::vector<LocId> free_locs_;
  std::unordered_map<PacketLocation, LocId, PacketLocationHash> foreign_locs_;

  PacketTable packets_;
  std::unordered_map<Ulid, EpochRecord, UlidHash> epochs_;
  std::unordered_set<Ulid, UlidHash> startable_;

  std::vector<std::pair<uint32_t, std::string>> pending_;  // (node, label)
  std::map<std::string, bool> foreign_armed_;  // armed entries of names the graph lacks
  bool startup_done_ = false;

  std::vector<LocId> occupied_edges_;
  std::vector<uint32_t> waiting_nodes_;
};

}  // namespace vantle
