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
// arrival order, with its size (O(1) front, back and next), and a position tree over the same
// records: positions, and the packet at a position, in O(log n); append and removal in O(log n)
// (the depth of the tree, small for the small locations of most networks); emptying a location,
// splicing all of it into another and appending many packets take one pass (the bulk moves).
// Packet table: a dense vector of records (freed ones reused) and an open-addressing hash index
// from id to record.
//
// Bookkeeping for the flow step: the edges that hold packets (and whose target is an input port
// of the graph), and the nodes with packets waiting at their input ports; both change only when a
// slot's size goes from 0 to 1 or back, and both are walked in an order that the state alone
// decides: graph edges and nodes by number (IndexSets), the rare edges the graph lacks by value.
// Idle edges, nodes and epochs cost nothing there.
#pragma once

#include <algorithm>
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
#include "base/id_index.h"
#include "base/index_set.h"
#include "base/none.h"
#include "base/reserve_room.h"
#include "base/span.h"
#include "graph/graph.h"
#include "graph/term.h"
#include "net/action.h"
#include "net/errors.h"
#include "net/event.h"
#include "net/location.h"
#include "net/netsim.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

// Indexes into the tables, named for what they number (all 32 bits; kNone for none).
using LocId = uint32_t;       // a slot of the location table
using PacketSlot = uint32_t;  // a record of the packet table
using EpochSlot = uint32_t;   // a record of the epoch table
using NodeId = uint32_t;      // a node, numbered as the graph numbers it
using PortIndex = uint32_t;   // a port among its node's input ports, or among its output ports
constexpr LocId kOutsideNetLoc = 0;

// A packet's record. It is a member of its location's list (prev, next) and of its location's
// position tree (left, right, up, count): a treap over the list order, whose priorities come
// from the record numbers, so that a position and the packet at a position take O(log n).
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

// One location that has an entry in the packet index. Slots owned by an epoch (its node and
// output-port locations) derive their location value from the epoch id and port; every other slot
// keeps its value in stored_locs_.
struct LocSlot {
  PacketSlot head = kNone;
  PacketSlot tail = kNone;
  PacketSlot root = kNone;  // of the position tree
  uint32_t size = 0;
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
  NodeId number = 0;            // the node's number in the graph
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
  EpochSlot first_epoch = kNone;
  EpochSlot last_epoch = kNone;
  uint64_t epoch_list_size = 0;
};

// The location slots of an epoch's output ports, by output-port index of its node. One slot is
// kept inline; more live in an array of their own.
class LocList {
 public:
  LocList() = default;
  LocList(const LocList& other) { *this = other; }
  LocList& operator=(const LocList& other);
  LocList(LocList&&) noexcept = default;
  LocList& operator=(LocList&&) noexcept = default;

  // Makes the list `n` entries long, each kNone. On failure nothing changes.
  void resize(size_t n);
  size_t size() const { return size_; }
  LocId& operator[](size_t i) { return data()[i]; }
  LocId operator[](size_t i) const { return data()[i]; }
  const LocId* begin() const { return data(); }
  const LocId* end() const { return data() + size_; }

 private:
  LocId* data() { return size_ > 1 ? many_.get() : &one_; }
  const LocId* data() const { return size_ > 1 ? many_.get() : &one_; }

  uint32_t size_ = 0;
  LocId one_ = kNone;              // the entry, when there is one
  std::unique_ptr<LocId[]> many_;  // the entries, when there are more
};

// An epoch's input salvo in its node's own terms: the number of its condition among the node's
// input salvo conditions (or kRequest, for the request salvo) and the (input-port index, packet id)
// pairs in the order the packets were taken. The first pair is kept inline.
class InSalvo {
 public:
  static constexpr uint32_t kRequest = kNone - 1;
  struct Entry {
    Ulid id;
    PortIndex port = kNone;
  };

  InSalvo() = default;
  explicit InSalvo(uint32_t condition) : condition_(condition) {}
  InSalvo(const InSalvo& other) { *this = other; }
  InSalvo& operator=(const InSalvo& other);
  InSalvo(InSalvo&&) noexcept = default;
  InSalvo& operator=(InSalvo&&) noexcept = default;

  uint32_t condition() const { return condition_; }
  size_t size() const { return size_; }
  Entry operator[](size_t i) const { return i == 0 ? Entry{first_id_, first_port_} : many_[i - 1]; }
  // Makes room for `n` pairs in all, so that push_back() up to that size cannot fail. On
  // failure nothing changes.
  void reserve(size_t n);
  // Requires: room.
  void push_back(PortIndex port, const Ulid& id) noexcept {
    if (size_ == 0) {
      first_id_ = id;
      first_port_ = port;
    } else {
      many_[size_ - 1] = Entry{id, port};
    }
    ++size_;
  }

 private:
  Ulid first_id_;
  PortIndex first_port_ = kNone;
  uint32_t condition_ = kNone;
  uint32_t size_ = 0;
  uint32_t room_ = 1;              // the pairs that fit: the inline one and those of many_
  std::unique_ptr<Entry[]> many_;  // the pairs after the first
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
};

// Epochs by id: records in a dense vector (freed ones reused) and an IdIndex.
class EpochTable {
 public:
  // The record number of epoch `id`, or kNone.
  EpochSlot find(const Ulid& id) const {
    return index_.find(id_hash(id), [&](uint32_t slot) { return records_[slot].id == id; });
  }
  // As PacketTable::prefetch and outgrows_cache.
  void prefetch(uint64_t low) const noexcept { index_.prefetch(hash_id_low(low)); }
  bool outgrows_cache() const noexcept { return index_.outgrows_cache(); }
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
  EpochRecord& operator[](EpochSlot slot) { return records_[slot]; }
  const EpochRecord& operator[](EpochSlot slot) const { return records_[slot]; }
  size_t size() const { return index_.size(); }
  template <typename F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].live) f(records_[i]);
    }
  }
  // Gives a copied table back the room that erase() counts on.
  void restore_room() { reserve_room(free_, records_.size()); }
  bool consistent() const;

 private:
  BlockVector<EpochRecord, 10, 1> records_;  // blocks of 2, 2, 4, ... records, then of 1024
  std::vector<EpochSlot> free_;
  IdIndex index_;
};

// One change of the tables, as the log of a changing call records it: enough to take it back
// without allocating. Fields by kind:
//   Moved           packet a left location b, where it followed packet c (kNone: the front)
//   PacketAdded     record a was made and linked
//   PacketRemoved   record a was unlinked from location b, where it followed c, and freed
//   LocEmptied      the b packets of location a were freed, front first (the last b freed)
//   LocMoved        the c packets of location a went to the end of location b, or with flag to
//                   its front
//   PacketsAppended b new packets were linked at the end of location a
//   EpochAdded      epoch record a was made; flag: its node had an entry in the epoch lists
//   EpochRemoved    an epoch record was removed (its contents: ChangeLog::removed_epochs)
//   LocOpened       location slot a was opened as a foreign entry
//   EpochState      epoch record a changed state; flag: the old state
//   OutSalvoPushed  epoch record a got one more output salvo
//   OutSalvoPopped  epoch record a lost its last output salvo (ChangeLog::salvos)
//   OrphansGrown    epoch record a had b orphaned packets before more were appended
//   OrphansReplaced epoch record a had the list ChangeLog::orphans
//   RequestPushed   a request was appended to the pending list
//   RequestErased   the request at index b was removed (ChangeLog::requests)
//   RequestsTaken   the pending list was taken over (ChangeLog::taken)
//   Armed           node a's armed flag was flag (-1 none, 0 false, 1 true)
//   ForeignArmed    the armed entry of the name ChangeLog::names was flag (-1 none)
//   StartupDone     the start-up flag was flag
struct Change {
  enum class Kind : uint8_t {
    Moved,
    PacketAdded,
    PacketRemoved,
    LocEmptied,
    LocMoved,
    PacketsAppended,
    EpochAdded,
    EpochRemoved,
    LocOpened,
    EpochState,
    OutSalvoPushed,
    OutSalvoPopped,
    OrphansGrown,
    OrphansReplaced,
    RequestPushed,
    RequestErased,
    RequestsTaken,
    Armed,
    ForeignArmed,
    StartupDone,
  };
  Kind kind;
  int8_t flag = 0;
  uint32_t a = kNone;
  uint32_t b = kNone;
  uint32_t c = kNone;
};

// The log of the current changing call. A copy of a state starts with an empty log.
struct ChangeLog {
  struct RemovedEpoch {
    EpochRecord record;  // prev: the record it followed in its node's list
    bool startable = false;
  };

  ChangeLog() = default;
  ChangeLog(const ChangeLog&) {}
  ChangeLog& operator=(const ChangeLog&) = delete;

  // Room for one more change, so that recording it cannot fail.
  void reserve_one() { reserve_room(changes, changes.size() + 1); }
  // Drops everything, keeping at most a modest capacity.
  void clear() noexcept {
    if (changes.capacity() <= kKeep && removed_epochs.empty() && salvos.empty() &&
        orphans.empty() && requests.empty() && taken.empty() && names.empty()) {
      changes.clear();  // the common case, inline: only plain changes were logged
      return;
    }
    clear_all();
  }

  std::vector<Change> changes;
  std::vector<RemovedEpoch> removed_epochs;
  std::vector<Salvo> salvos;
  std::vector<std::vector<OrphanedPacketInfo>> orphans;
  std::vector<std::pair<uint32_t, std::string>> requests;
  std::vector<std::vector<std::pair<uint32_t, std::string>>> taken;
  std::vector<std::string> names;

 private:
  static constexpr size_t kKeep = 1024;
  void clear_all() noexcept;
};

// What one flow step did, beyond its result.
struct StepReport {
  uint64_t packets_moved = 0;
  NodeId fired_node = kNone;  // some node that fired in phase 2
};

struct NetSim::State {
  // --- construction (state.cc)
  explicit State(std::shared_ptr<const Graph> graph);
  // A copy shares the graph, so the NodeInfo pointers into it hold for the copy too; every other
  // link between the tables is a number.
  State(const State& other) = default;
  State& operator=(const State&) = delete;
  // Gives a copied state back the room that freeing and reverting count on (a copied vector has
  // only the room of its size).
  void restore_room();

  // --- actions (actions.cc)
  // Each action appends its events to `events` in recording order and returns its response; an
  // action that fails its checks appends nothing.
  using Response = Result<NetActionResponseData, NetActionError>;
  Response do_action(const NetAction& action, EventList& events);
  Response create_packet(const NetAction::CreatePacket& a, EventList& events);
  Response remove_packet(const Ulid& packet_id, bool consume, EventList& events);
  Response start_epoch(const NetAction::StartEpoch& a, EventList& events);
  Response finish_epoch(const NetAction::FinishEpoch& a, EventList& events);
  Response cancel_epoch(const NetAction::CancelEpoch& a, EventList& events);
  Response create_epoch(const NetAction::CreateEpoch& a, EventList& events);
  Response load_packet(const NetAction::LoadPacketIntoOutputPort& a, EventList& events);
  Response send_output_salvo(const NetAction::SendOutputSalvo& a, EventList& events);
  Response transport_packet(const NetAction::TransportPacketToLocation& a, EventList& events);
  Response create_request(const NetAction::CreateRequest& a, EventList& events);

  // --- flow step (flow_step.cc)
  // One step: its events appended to `events` (none when it fails), and its StepResult.
  Response run_step(StepReport* report, EventList& events);
  // The step itself: appends its events to `events` and returns made_progress. On failure the
  // events it appended are removed again.
  Result<bool, NetActionError> step_into(EventList& events, StepReport* report);
  // Its phases, in order. Each appends its events and returns whether it made progress.
  bool deliver_from_edges(EventList& events, StepReport& step);
  bool fire_waiting_nodes(EventList& events, StepReport& step);
  void make_startup_requests(EventList& events);
  void make_no_salvo_requests(EventList& events);
  Result<bool, NetActionError> resolve_requests(EventList& events, size_t first_event);
  // Delivers the oldest packet of the edge slot into its target port, if the port has room.
  bool deliver_from_edge(LocId edge, EventList& events, StepReport& step);
  // Fires the node's first input salvo condition that holds, if one does.
  bool fire_node(NodeId node, EventList& events, StepReport& step);

  // --- blocking (blocking.cc)
  bool is_blocked() const;
  RunUntilBlockedResult run_until_blocked(const InterruptCheck& interrupt_check,
                                          const StepEvents& step_events);

  // --- undo (undo.cc)
  Status<UndoActionError> undo_action(const NetAction& action, EventSpan events);
  Status<UndoActionError> undo_event(NetActionKind action_kind, const NetEvent& event);
  Status<UndoActionError> restore_packet(const Ulid& packet_id, const PacketLocation& location);
  // Undoes, at once, the run of events that ends before `end` when they refill one location:
  // packets destroyed or consumed at one location, or every packet of a location moved there from
  // the front of one other. Returns how many of the events it undid (0: none form such a run, or
  // the first of them fails a check, which undo_event() then reports).
  size_t undo_run(EventSpan events, size_t end);

  // --- the change log (state.cc)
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

  // --- locations and the packet index (state.cc)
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
  // Makes room for `n` new location slots, so that take_loc_slot() cannot fail n times.
  void reserve_loc_slots(size_t n);
  // A live slot with default fields (reusing a freed one when there is one). Requires: room.
  LocId take_loc_slot() noexcept;
  // A new live, empty slot that keeps `location` (an input port, an edge, the outside, or a
  // foreign location); a foreign one is recorded in the log.
  LocId open_loc(PacketLocation location, bool foreign);
  // While the state is built: a slot for input port `port` of node `node`; a slot for edge
  // `edge` of the graph that delivers into the input-port slot `target` (kNone when its target is
  // no input port of the graph). Require: room for the slot and its stored value. Not logged.
  LocId open_input_port_loc(NodeId node, PortIndex port);
  LocId open_edge_loc(uint32_t edge, LocId target);
  // Fills a slot taken for epoch `epoch` of node `node`: its node location, or with `port` the
  // output port of that index.
  void init_epoch_loc(LocId loc, const Ulid& epoch, NodeId node, PortIndex port) noexcept;
  // What a term reads of input port `port` of the node: its packet count and capacity; a port
  // the node lacks counts 0 and has no limit.
  PortProbe input_probe(const NodeInfo& info, const std::string& port) const {
    PortProbe probe;
    const PortIndex i = in_port_index(info, port);
    if (i != kNone) {
      const LocSlot& s = locs_[in_loc(info, i)];
      probe.count = s.size;
      probe.has_limit = s.capacity.is_finite();
      probe.limit = s.capacity.capacity;
    }
    return probe;
  }
  // Frees the slot. Requires: the slot is live and empty. Cannot fail.
  void close_loc(LocId loc) noexcept;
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

  // Packets. The positions are in arrival order, counted from the front.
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
  uint64_t position(PacketSlot p) const;

  // The packet at `index` of the location. Requires: index < its size.
  PacketSlot packet_at(LocId loc, uint64_t index) const;

  // Bulk moves: a whole location emptied or filled at once, its position tree dropped, built or
  // joined in one pass, and logged as one change.
  // Removes every packet of `loc`, front first, freeing their records; appends their ids to `ids`.
  void remove_all_packets(LocId loc, std::vector<Ulid>& ids);
  // Moves every packet of `from` to the end of `to`, front first (as a salvo taking them all
  // does), or with `to_front` to the front of `to`, back first (as undoing that does). Requires:
  // from != to.
  void move_all_packets(LocId from, LocId to, bool to_front);
  // Appends new packets `ids` to the end of `loc`, in order, as add_packet() would one by one,
  // stopping before the first id that is in the packet table by then. Returns how many it added.
  size_t append_packets(LocId loc, Span<Ulid> ids);

  // Raw list operations (no log; they cannot fail).
  void link_after(LocId loc, PacketSlot p, PacketSlot prev) noexcept;
  void unlink(PacketSlot p) noexcept;
  void rotate_up(PacketSlot p) noexcept;
  uint32_t subtree_count(PacketSlot p) const { return p == kNone ? 0 : packets_[p].count; }
  // The position tree of the list that runs from `first` to its end, made in one pass; returns
  // its root.
  PacketSlot build_tree(PacketSlot first) noexcept;
  // The tree of two trees' records, those of `a` before those of `b`; returns its root.
  PacketSlot join_trees(PacketSlot a, PacketSlot b) noexcept;
  void size_changed(LocId loc, uint32_t old_size) noexcept;
  // The edge slot (one with a target) joins or leaves the edges that hold packets.
  void mark_occupied(LocId edge) noexcept;
  void unmark_occupied(LocId edge) noexcept;

  // --- epochs and nodes (state.cc)
  // Makes a Startable epoch of node `node` with `in_salvo`. Returns the record.
  EpochRecord& make_epoch(NodeId node, InSalvo in_salvo);
  // The same with a salvo given by name (kept in the node's terms when it is in them).
  EpochRecord& make_epoch(NodeId node, const Salvo& in_salvo);
  // Adds `epoch` of node `node` (in its state) with empty location entries, at the end of its
  // node's list; a Startable one joins the startable set. Returns the record.
  EpochRecord& add_epoch(const Epoch& epoch, NodeId node);
  // Removes the epoch from every table and its location entries; drops the node's entry in the
  // epoch lists when its list is then empty and `drop_empty_list_entry` (the log keeps the
  // record). Requires: the entries are empty.
  void remove_epoch(EpochRecord& record, bool drop_empty_list_entry);
  // Stores a record of id, node, state and salvos (no locations yet, no list links): its location
  // entries are made, it joins its node's list and, when Startable, the startable set.
  EpochRecord& store_epoch(EpochRecord record);
  // The salvo in the terms of node `node`, or an InSalvo of condition kNone when it names a
  // condition or a port the node lacks.
  InSalvo compact_salvo(NodeId node, const Salvo& salvo) const;
  // The epoch as callers see it.
  Epoch epoch_value(const EpochRecord& record) const;
  Salvo in_salvo_value(const EpochRecord& record) const;
  // The output salvos sent so far, in order.
  Span<Salvo> out_salvos(const EpochRecord& record) const {
    if (!record.extra) return Span<Salvo>();
    return Span<Salvo>(record.extra->out_salvos.data(), record.extra->out_salvos.size());
  }
  // The record's Extra, made when it has none. On failure nothing changes.
  static EpochRecord::Extra& extra_of(EpochRecord& record);
  // The record, or nullptr.
  EpochRecord* find_epoch(const Ulid& id);
  const EpochRecord* find_epoch(const Ulid& id) const;
  // The node's index, or kNone.
  NodeId find_node(const std::string& name) const { return graph_->node_number(name); }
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
    return graph_->in_takes(info.number, c);
  }
  Span<Graph::Take> out_takes(const NodeInfo& info, uint32_t c) const {
    return graph_->out_takes(info.number, c);
  }
  void set_epoch_state(EpochRecord& record, EpochState state);
  void push_out_salvo(EpochRecord& record, Salvo salvo);
  // Removes the last output salvo. Requires: there is one.
  void pop_out_salvo(EpochRecord& record);
  void append_orphans(EpochRecord& record, std::vector<OrphanedPacketInfo> orphans);
  // Removes the newest orphaned-packet entry of `packet_id` (the one its latest orphaning made).
  void drop_orphan(EpochRecord& record, const Ulid& packet_id);
  void push_request(NodeId node, std::string label);
  // Removes the pending request at `index`.
  void erase_request(size_t index);
  // Empties the pending list and returns what it held; the log keeps it.
  const std::vector<std::pair<NodeId, std::string>>& take_requests();
  void rearm_no_salvo_request(NodeId node, bool armed);
  void set_armed(NodeId node, std::optional<bool> armed);
  void set_foreign_armed(const std::string& name);
  void set_startup_done(bool done);

  // Raw epoch-table operations (no log; they cannot fail).
  void link_into_node_list(EpochRecord& record, EpochSlot prev) noexcept;
  void unlink_from_node_list(EpochRecord& record, bool drop_empty_entry) noexcept;
  void mark_startable(EpochRecord& record) noexcept;
  void unmark_startable(EpochRecord& record) noexcept;
  // Takes out a record added by make_epoch()/add_epoch(), restoring the node's entry flag.
  void drop_added_epoch(EpochSlot slot, bool had_list) noexcept;
  void restore_removed_epoch(ChangeLog::RemovedEpoch removed) noexcept;

  // Appends an event of one kind's fields, stamped now, made in place. On failure nothing
  // changes.
  template <typename Fields>
  static void emit(EventList& events, Fields&& fields) {
    events.emplace_back(current_timestamp(), std::forward<Fields>(fields));
  }

  // --- queries (state.cc; the invariant check in invariants.cc)
  NetSimSnapshot snapshot() const;
  // The ids of the packets at the location, in arrival order.
  std::vector<Ulid> packet_ids(LocId loc) const;
  // The ids of the node's epochs, in its list's order.
  std::vector<Ulid> epoch_ids(const NodeInfo& info) const;
  // A description of every broken invariant of the tables; empty when they hold.
  std::vector<std::string> check_invariants() const;

  // --- tables
  std::shared_ptr<const Graph> graph_;  // shared with the simulator's copies and with Python
  std::vector<NodeInfo> nodes_;         // by graph node number
  // By graph port number: the slot of each input port; the slot of the edge leaving each output
  // port, or kNone.
  std::vector<LocId> port_locs_;
  std::vector<LocId> edge_locs_;  // by graph edge number
  std::vector<NodeId> startup_nodes_;

  BlockVector<LocSlot> locs_;
  std::vector<LocId> free_locs_;
  std::vector<PacketLocation> stored_locs_;
  std::vector<uint32_t> free_stored_;
  std::unordered_map<PacketLocation, LocId, PacketLocationHash> foreign_locs_;

  PacketTable packets_;
  EpochTable epochs_;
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

  ChangeLog log_;

  // Scratch buffers of the flow step, kept to avoid allocating in every step.
  EventList scratch_events_;             // one step's events in run_until_blocked
  std::vector<NodeId> scratch_waiting_;  // phase 2's waiting nodes, for phase 4
  std::vector<char> scratch_fired_;      // by scratch_waiting_: whether the node fired
};

}  // namespace vantle
