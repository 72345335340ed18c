// The simulator's tables and their changing operations (internal to the engine).
//
// Locations are interned: every location that has an entry in the packet index is a slot of
// `locs_`, named by a LocId. Input ports, graph edges and the outside are interned at
// construction, an epoch's node and output-port locations when the epoch is made; any other
// location met at the boundary (an undo event naming a location the graph and the epochs do not
// know) becomes a "foreign" slot, found through `foreign_locs_`. Finding the slot of a location
// therefore never needs more than one hash lookup, and the hot paths work on LocIds only. Each
// slot heads its packets' list (packet_lists.h).
//
// Bookkeeping for the flow step: the edges that hold packets (and whose target is an input port
// of the graph), and the nodes with packets waiting at their input ports; both change only when a
// slot's size goes from 0 to 1 or back, and both are walked in an order that the tables alone
// decide: graph edges and nodes by number (IndexSets), the rare edges the graph lacks by value.
// Idle edges, nodes and epochs cost nothing there.
//
// The change-log rule: every changing operation that a caller can reach records its change in
// the log, or fails (std::bad_alloc) and changes nothing, so that logged() can take a failed call
// back whole. The tables themselves are private and read through const accessors, and the
// operations that change a table without a record (linking a packet, closing a slot, marking an
// epoch startable, ...) are private too: only the operations here and revert(), which takes the
// log back, use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/block_vector.h"
#include "base/fault.h"
#include "base/index_set.h"
#include "base/indexed_vector.h"
#include "base/intrusive_list.h"
#include "base/slot_pool.h"
#include "base/span.h"
#include "graph/graph.h"
#include "graph/term.h"
#include "net/action.h"
#include "net/change_log.h"
#include "net/epoch_table.h"
#include "net/location.h"
#include "net/packet_lists.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

constexpr LocId kOutsideNetLoc{0};

// One location that has an entry in the packet index. Slots owned by an epoch (its node and
// output-port locations) derive their location value from the epoch id and port; every other slot
// keeps its value in stored_locs_.
struct LocSlot : PacketList {
  LocationKind kind = LocationKind::OutsideNet;
  bool live = false;
  bool foreign = false;         // found through foreign_locs_
  uint32_t stored = kNone;      // index of the location value in stored_locs_, or kNone
  NodeId waiting_node = kNone;  // InputPort of an existing node: that node
  LocId edge_target = kNone;    // Edge whose target is an input port of the graph: its slot
  uint32_t edge = kNone;        // such an Edge of the graph: the edge's number
  NodeId owner_node = kNone;    // epoch-owned slots: the epoch's node
  PortIndex port = kNone;       // epoch-owned OutputPort slots: the port's index in that node
  PortSlotSpec capacity;        // input ports of the graph
  Ulid epoch;                   // Node and OutputPort slots: the epoch id
};

// The order in which the foreign edges that hold packets deliver: by their ends' fields (node
// name, port type, port name; source first).
bool foreign_edge_before(const Edge& a, const Edge& b) noexcept;

// A node of the graph, numbered as the graph numbers it. Its ports, the takes of its salvo
// conditions and its names are the graph's (Graph::in_ports() and the like).
struct NodeInfo {
  const Node* node = nullptr;   // in the simulator's graph
  const Name* name = nullptr;   // the graph's
  const Name* label = nullptr;  // the graph's; empty without a configuration
  NodeId number{0};             // the node's number in the graph
  uint32_t first_port = 0;      // as in the graph's NodeEntry
  uint32_t in_port_count = 0;
  uint32_t out_port_count = 0;
  bool on_startup = false;
  bool on_no_salvo = false;
  std::optional<bool> armed;  // the OnNoSalvoTriggered request's armed flag; none: no entry
  bool has_epoch_list = false;
  std::vector<PortRef> request_start_ports;  // targets of the dependency edges into the node
  // Bookkeeping.
  uint64_t waiting = 0;  // packets at the node's input-port locations
  // The node's entry in the list of epochs by node: a linked list through the epoch records, in
  // creation order.
  IntrusiveList<EpochSlot> epochs;
};

class Tables {
 public:
  // Builds the tables of a simulator on `graph`: the nodes, and the slots of the outside, of
  // every input port and of every edge.
  explicit Tables(std::shared_ptr<const Graph> graph);
  // A copy shares the graph, so the NodeInfo pointers into it hold for the copy too; every other
  // link between the tables is a number. It starts with an empty log.
  Tables(const Tables& other) = default;
  Tables& operator=(const Tables&) = delete;
  // Gives copied tables back the room that freeing and reverting count on (a copied vector has
  // only the room of its size).
  void restore_room();

  // --- the change log
  // Runs the changing call `f` (which returns its result): the log of the previous call is
  // dropped first; when `f` throws, every change it made is taken back before the exception
  // goes on.
  template <typename F>
  auto logged(F&& f) -> decltype(f()) {
    commit();
    try {
      return f();
    } catch (const InternalFault&) {
      log_.clear();  // a broken invariant: the log cannot be trusted to lead back
      throw;
    } catch (...) {
      revert();
      throw;
    }
  }
  void commit() noexcept { log_.clear(); }
  // Takes back every change of the log, the last first. Cannot fail.
  void revert() noexcept;

  // --- locations
  // Every changing operation below either makes its change and records it in the log, or fails
  // (std::bad_alloc) and changes nothing.

  // The slot of the location's entry, or kNone when it has none.
  LocId find_loc(const PacketLocation& location) const;
  // The slot of input port `port` of node `node`, or kNone when the graph has no such port.
  LocId input_port_loc(const std::string& node, std::string_view port) const;
  // The slot of the epoch's output port `port`, or kNone when its node has no such port.
  LocId output_port_loc(const EpochRecord& record, std::string_view port) const;
  // The input-port slot that `cache` remembers for this graph, or kNone when it remembers none
  // (or a number that is no input port of the graph).
  LocId remembered_input_port(const LocationCache& cache) const noexcept {
    const uint32_t number = cache.find(graph_->serial());
    if (number >= port_locs_.size()) return kNone;
    const LocId loc = port_locs_[number];
    return loc != kNone && locs_[loc].kind == LocationKind::InputPort && !locs_[loc].foreign
               ? loc
               : kNone;
  }
  // The slot of the location's entry, made (as a foreign slot) when it has none.
  LocId intern_loc(const PacketLocation& location);
  // A new live, empty foreign slot that keeps `location`. Requires: find_loc(location) == kNone.
  LocId open_foreign_loc(PacketLocation location) { return open_loc(std::move(location), true); }
  // What a term reads of the port whose slot is `loc` and whose capacity is `capacity`: the
  // packets at the slot and the capacity. Whether a port has room is its has_room().
  PortProbe port_probe(LocId loc, const PortSlotSpec& capacity) const {
    return PortProbe::of(capacity, locs_[loc].size);
  }
  // The same for the slot of an input port of the graph, which keeps the port's capacity.
  PortProbe input_probe(LocId loc) const { return port_probe(loc, locs_[loc].capacity); }
  // The same for input port `port` of the node, or output port `port` of the epoch; a port the
  // node lacks counts 0 and has no limit.
  PortProbe input_probe(const NodeInfo& info, const std::string& port) const {
    const PortIndex i = in_port_index(info, port);
    return i == kNone ? PortProbe() : input_probe(in_loc(info, i));
  }
  PortProbe output_probe(const EpochRecord& record, const std::string& port) const {
    const NodeInfo& info = nodes_[record.node];
    const PortIndex i = out_port_index(info, port);
    return i == kNone ? PortProbe() : port_probe(record.out_locs[i], out_ports(info)[i].capacity);
  }
  // The location of a live slot.
  PacketLocation loc_value(LocId loc) const;
  // The same for an event: borrowed from the tables (see event.h), except for a foreign slot,
  // which may close while the event lives.
  PacketLocation event_loc(LocId loc) const {
    const LocSlot& s = locs_[loc];
    if (s.kind == LocationKind::OutsideNet) return PacketLocation();
    if (s.stored != kNone) {
      const PacketLocation& stored = stored_locs_[s.stored];
      return s.foreign ? stored : PacketLocation::borrow(stored);
    }
    if (s.kind == LocationKind::Node) return PacketLocation::node(s.epoch);
    return PacketLocation::output_port(
        s.epoch, Name::borrow(out_ports(nodes_[s.owner_node])[s.port].shared_name));
  }

  // --- packets
  // The packet table and the lists, to read.
  const PacketLists& packets() const { return packets_; }
  // A new packet `id` at the end of `loc`.
  PacketSlot add_packet(const Ulid& id, LocId loc);
  // Unlinks the packet and frees its record.
  void remove_packet_record(PacketSlot p);
  // Moves the packet to the end of `to`.
  void move_packet(PacketSlot p, LocId to);
  // Moves the packet to position `index` of `to` (ids from there on move back). Requires:
  // index <= the size of `to` without the packet.
  void move_packet_to(PacketSlot p, LocId to, uint64_t index);
  // The packet's position in its location.
  uint64_t position(PacketSlot p) const { return packets_.position(locs_[packets_[p].loc], p); }
  // The packet at `index` of the location. Requires: index < its size.
  PacketSlot packet_at(LocId loc, uint64_t index) const { return packets_.at(locs_[loc], index); }

  // Bulk moves: a whole location emptied or filled at once, and logged as one change.
  // Removes every packet of `loc`, front first, freeing their records; appends their ids to `ids`.
  void remove_all_packets(LocId loc, std::vector<Ulid>& ids);
  // Moves every packet of `from` to the end of `to`, front first (as a salvo taking them all
  // does), or with `to_front` to the front of `to`, back first (as undoing that does). Requires:
  // from != to.
  void move_all_packets(LocId from, LocId to, bool to_front);
  // Appends new packets `ids` to the end of `loc`, in order, as add_packet() would one by one,
  // stopping before the first id that is in the packet table by then. Returns how many it added.
  size_t append_packets(LocId loc, Span<Ulid> ids);

  // --- epochs and nodes
  // The epoch table, to read.
  const EpochTable& epochs() const { return epochs_; }
  // The record, or nullptr.
  const EpochRecord* find_epoch(const Ulid& id) const;
  // Stores a record of id, node, state and salvos (no locations yet, no list links): its location
  // entries are made, it joins its node's list and, when Startable, the startable set.
  const EpochRecord& store_epoch(EpochRecord record);
  // Removes the epoch from every table and its location entries; drops the node's entry in the
  // epoch lists when its list is then empty and `drop_empty_list_entry` (the log keeps the
  // record). Requires: the entries are empty.
  void remove_epoch(EpochSlot slot, bool drop_empty_list_entry);
  // The Extra of a record not yet stored, made when it has none. On failure nothing changes.
  static EpochRecord::Extra& extra_of(EpochRecord& record);
  // The node's index, or kNone.
  NodeId find_node(const std::string& name) const { return NodeId(graph_->node_number(name)); }
  // The node's ports, sorted by name, and the takes of its conditions (declaration order).
  Span<Graph::PortEntry> in_ports(const NodeInfo& info) const {
    return Span<Graph::PortEntry>(graph_->ports().begin() + info.first_port, info.in_port_count);
  }
  Span<Graph::PortEntry> out_ports(const NodeInfo& info) const {
    return Span<Graph::PortEntry>(graph_->ports().begin() + info.first_port + info.in_port_count,
                                  info.out_port_count);
  }
  // The index among the node's ports of the port named `name`, or kNone.
  PortIndex in_port_index(const NodeInfo& info, std::string_view name) const {
    return Graph::port_index(in_ports(info), name);
  }
  PortIndex out_port_index(const NodeInfo& info, std::string_view name) const {
    return Graph::port_index(out_ports(info), name);
  }
  // The slot of input port `i` of the node.
  LocId in_loc(const NodeInfo& info, PortIndex i) const { return port_locs_[info.first_port + i]; }
  // The slot of the edge leaving output port `i` of the node, or kNone.
  LocId out_dest(const NodeInfo& info, PortIndex i) const {
    return port_locs_[info.first_port + info.in_port_count + i];
  }
  Span<Graph::Take> in_takes(const NodeInfo& info, uint32_t c) const {
    return graph_->in_takes(info.number.n(), c);
  }
  Span<Graph::Take> out_takes(const NodeInfo& info, uint32_t c) const {
    return graph_->out_takes(info.number.n(), c);
  }
  // The operations on an epoch take the slot of its record (EpochRecord::slot), which they
  // change; a reference to the record sees the change.
  void set_epoch_state(EpochSlot slot, EpochState state);
  void push_out_salvo(EpochSlot slot, Salvo salvo);
  // Removes the last output salvo. Requires: there is one.
  void pop_out_salvo(EpochSlot slot);
  void append_orphans(EpochSlot slot, std::vector<OrphanedPacketInfo> orphans);
  // Removes the newest orphaned-packet entry of `packet_id` (the one its latest orphaning made).
  void drop_orphan(EpochSlot slot, const Ulid& packet_id);
  void push_request(NodeId node, std::string label);
  // Removes the pending request at `index`.
  void erase_request(size_t index);
  // Empties the pending list and returns what it held; the log keeps it.
  const std::vector<std::pair<NodeId, std::string>>& take_requests();
  void rearm_no_salvo_request(NodeId node, bool armed);
  void set_armed(NodeId node, std::optional<bool> armed);
  void set_foreign_armed(const std::string& name);
  void set_startup_done(bool done);

  // --- the tables, to read: they change only through the operations above
  const Graph& graph() const { return *graph_; }
  const std::shared_ptr<const Graph>& shared_graph() const { return graph_; }
  const IndexedVector<NodeInfo, NodeId>& nodes() const { return nodes_; }
  const std::vector<LocId>& edge_locs() const { return edge_locs_; }
  const std::vector<NodeId>& startup_nodes() const { return startup_nodes_; }
  const SlotPool<LocSlot, BlockVector<LocSlot>, LocId>& locs() const { return locs_; }
  const SlotPool<PacketLocation>& stored_locs() const { return stored_locs_; }
  const std::unordered_map<PacketLocation, LocId, PacketLocationHash>& foreign_locs() const {
    return foreign_locs_;
  }
  const std::vector<EpochSlot>& startable_slots() const { return startable_slots_; }
  const std::vector<std::pair<NodeId, std::string>>& pending() const { return pending_; }
  const std::map<std::string, bool>& foreign_armed() const { return foreign_armed_; }
  bool startup_done() const { return startup_done_; }
  const IndexSet& occupied_edges() const { return occupied_edges_; }
  const std::vector<LocId>& occupied_foreign_edges() const { return occupied_foreign_edges_; }
  size_t foreign_target_edge_slots() const { return foreign_target_edge_slots_; }
  const IndexSet& waiting_nodes() const { return waiting_nodes_; }

 private:
  // --- the tables: private, so that only the operations above change them
  std::shared_ptr<const Graph> graph_;     // shared with the simulator's copies and with Python
  IndexedVector<NodeInfo, NodeId> nodes_;  // by graph node number
  // By graph port number: the slot of each input port; the slot of the edge leaving each output
  // port, or kNone.
  std::vector<LocId> port_locs_;
  std::vector<LocId> edge_locs_;  // by graph edge number
  std::vector<NodeId> startup_nodes_;

  SlotPool<LocSlot, BlockVector<LocSlot>, LocId> locs_;
  SlotPool<PacketLocation> stored_locs_;
  std::unordered_map<PacketLocation, LocId, PacketLocationHash> foreign_locs_;

  std::vector<EpochSlot> startable_slots_;  // records of the Startable epochs, in no order

  std::vector<std::pair<NodeId, std::string>> pending_;  // (node, label)
  std::map<std::string, bool> foreign_armed_;            // armed entries of names the graph lacks
  bool startup_done_ = false;

  IndexSet occupied_edges_;  // the numbers of the graph's edges whose slots hold packets
  // The foreign edge slots with a target that hold packets, by value (foreign_edge_before); room
  // for every foreign edge slot with a target, always.
  std::vector<LocId> occupied_foreign_edges_;
  size_t foreign_target_edge_slots_ = 0;  // the live foreign edge slots with a target
  IndexSet waiting_nodes_;                // the numbers of the nodes with packets waiting

  // --- the unlogged tier: changes without a record, which cannot fail. Only the logged
  // operations above and revert() call them.

  // A live slot with default fields (reusing a freed one when there is one). Requires: room
  // (locs_.reserve(n) makes it for n slots).
  LocId take_loc_slot() noexcept;
  // A new live, empty slot that keeps `location` (an input port, an edge, the outside, or a
  // foreign location); a foreign one is recorded in the log.
  LocId open_loc(PacketLocation location, bool foreign);
  // While the tables are built: a slot for input port `port` of node `node`; a slot for edge
  // `edge` of the graph that delivers into the input-port slot `target` (kNone when its target is
  // no input port of the graph). Require: room for the slot and its stored value.
  LocId open_input_port_loc(NodeId node, PortIndex port);
  LocId open_edge_loc(uint32_t edge, LocId target);
  // Fills a slot taken for epoch `epoch` of node `node`: its node location, or with `port` the
  // output port of that index.
  void init_epoch_loc(LocId loc, const Ulid& epoch, NodeId node, PortIndex port) noexcept;
  // Frees the slot. Requires: the slot is live and empty.
  void close_loc(LocId loc) noexcept;

  // The list operations on slots, keeping the flow step's bookkeeping.
  void link_after(LocId loc, PacketSlot p, PacketSlot prev) noexcept;
  void unlink(PacketSlot p) noexcept;
  void size_changed(LocId loc, uint32_t old_size) noexcept;
  // The edge slot (one with a target) joins or leaves the edges that hold packets.
  void mark_occupied(LocId edge) noexcept;
  void unmark_occupied(LocId edge) noexcept;

  void link_into_node_list(EpochRecord& record, EpochSlot prev) noexcept;
  void unlink_from_node_list(EpochRecord& record, bool drop_empty_entry) noexcept;
  void mark_startable(EpochRecord& record) noexcept;
  void unmark_startable(EpochRecord& record) noexcept;
  // Takes out a record added by store_epoch(), restoring the node's entry flag.
  void drop_added_epoch(EpochSlot slot, bool had_list) noexcept;
  void restore_removed_epoch(ChangeLog::RemovedEpoch removed) noexcept;
  // One revert per kind of change: takes back the change that the record describes, the
  // changes logged after it taken back already. Cannot fail.
#define VANTLE_CHANGE(name) void revert(const Change::name& change) noexcept;
  VANTLE_CHANGE_KINDS(VANTLE_CHANGE)
#undef VANTLE_CHANGE

  PacketLists packets_;
  EpochTable epochs_;
  ChangeLog log_;
};

}  // namespace vantle
