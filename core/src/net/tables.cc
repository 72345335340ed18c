// The simulator's tables: their construction, locations, packet lists as the locations keep
// them, epochs and requests, each change logged, and revert(), which takes the log back.
#include "net/tables.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "base/fault.h"

namespace vantle {

namespace {

// Sets kept as vectors in no order, whose items record their positions, so that removal is a
// swap with the last item.

// Adds `item`, recording its position in `pos`. Requires: room.
template <typename T>
void set_insert(std::vector<T>& set, T item, uint32_t& pos) noexcept {
  // The item's position is its index after the push, which is size minus one.
  set.push_back(item);
  pos = static_cast<uint32_t>(set.size() - 1);
}

// Removes the item whose position is `pos`, moving the last item into its place; pos_of(item)
// is where an item records its position. `pos` becomes kNone.
template <typename T, typename PosOf>
void set_erase(std::vector<T>& set, uint32_t& pos, PosOf&& pos_of) noexcept {
  // Example: in [a,b,c], erasing a at 0 copies c into 0, sets c's position to 0 and leaves [c,b].
  // If the item is itself the last one, pos_of(last) updates that same item, and the kNone written
  // after overrides it.
  const uint32_t at = pos;
  const T last = set.back();
  set[at] = last;
  pos_of(last) = at;
  set.pop_back();
  pos = kNone;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

// Construction sizes every table first, so that each is allocated once; then it makes the slots:
// OutsideNet, the input ports node by node, the edges. It reads only the graph's flat tables, not
// its nodes.
Tables::Tables(std::shared_ptr<const Graph> g) : graph_(std::move(g)) {
  const Graph& graph = *graph_;
  const std::vector<Edge>& edges = graph.edges();
  size_t in_port_total = 0;
  for (uint32_t n = 0; n < graph.node_count(); ++n) {
    in_port_total += graph.node_entry(n).in_port_count;
  }
  // One slot for OutsideNet, one per graph input port, and one per edge. For example, input counts
  // 3 and 1 with 4 edges give 1+4+4 = 9 slots.
  const size_t slots = 1 + in_port_total + edges.size();
  // kNone is the sentinel for every slot number, so a real slot must stay below it.
  if (slots >= kNone) fault("Graph is too large for the simulator");
  nodes_.resize(graph.node_count());
  // port_locs_ is indexed by the graph's global port number: each node's inputs start at
  // first_port, and its outputs follow at first_port + in_port_count.
  port_locs_.assign(graph.ports().size(), kNone);
  edge_locs_.assign(edges.size(), kNone);
  locs_.reserve(slots);
  stored_locs_.reserve(slots);
  waiting_nodes_ = IndexSet(static_cast<uint32_t>(nodes_.size()));
  occupied_edges_ = IndexSet(static_cast<uint32_t>(edges.size()));

  // OutsideNet is opened first and not as foreign, so it gets no LocOpened change and no
  // foreign_locs_ entry.
  open_loc(PacketLocation::outside_net(), false);
  for (NodeId n{0}; n.n() < nodes_.size(); ++n) {
    NodeInfo& info = nodes_[n];
    const Graph::NodeEntry& entry = graph.node_entry(n.n());
    info.node = &graph.node(n.n());
    info.name = &graph.node_name(n.n());
    info.label = &entry.label;
    info.number = n;
    info.first_port = entry.first_port;
    info.in_port_count = entry.in_port_count;
    info.out_port_count = entry.out_port_count;
    info.on_startup = entry.on_startup;
    info.on_no_salvo = entry.on_no_salvo;
    // Nodes with on_no_salvo start armed.
    if (info.on_no_salvo) info.armed = true;
    if (info.on_startup) startup_nodes_.push_back(n);
    const Span<Graph::PortEntry> ports = graph.in_ports(n.n());
    for (uint32_t i = 0; i < ports.size(); ++i) {
      // Input-port slots are made node by node, in port order, before any edge slot.
      port_locs_[entry.first_port + i] = open_input_port_loc(n, i);
    }
  }
  for (uint32_t e = 0; e < edges.size(); ++e) {
    // An edge delivers into the input port named by its target, when the graph has that port.
    const Graph::EdgeEnds& ends = graph.edge_ends(e);
    LocId target = kNone;
    // An edge whose target port is unknown keeps target kNone. open_edge_loc then leaves its edge
    // number unset, so size_changed never marks it occupied.
    if (ends.target_port != kNone) {
      target = in_loc(nodes_[NodeId(ends.target_node)], ends.target_port);
    }
    edge_locs_[e] = open_edge_loc(e, target);
  }
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    const Graph::NodeEntry& entry = graph.node_entry(n);
    const Span<Graph::PortEntry> ports = graph.out_ports(n);
    for (uint32_t i = 0; i < ports.size(); ++i) {
      if (ports[i].edge != kNone) {
        // An output port connected to an edge shares that edge's slot, because a packet loaded
        // there is on the edge. Unconnected outputs stay kNone.
        port_locs_[entry.first_port + entry.in_port_count + i] = edge_locs_[ports[i].edge];
      }
    }
  }
  for (const Edge& edge : graph.dependency_edges()) {
    NodeId n = find_node(edge.target.node_name);
    // A dependency edge into an unknown node is ignored.
    if (n != kNone) nodes_[n].request_start_ports.push_back(edge.target);
  }
  // Clearing the log keeps revert() from undoing construction itself.
  log_.clear();
}

void Tables::restore_room() {
  // The occupied-foreign list gets room for every foreign edge with a target, so mark_occupied's
  // insert never allocates.
  reserve_room(occupied_foreign_edges_, foreign_target_edge_slots_);
  locs_.restore_room();
  stored_locs_.restore_room();
  epochs_.restore_room();
}

// ---------------------------------------------------------------------------------------------
// Locations

LocId Tables::find_loc(const PacketLocation& location) const {
  switch (location.kind()) {
    case LocationKind::OutsideNet:
      // The four graph-backed kinds are resolved directly. Whatever they do not match falls
      // through to the foreign map.
      return kOutsideNetLoc;
    case LocationKind::InputPort: {
      const auto& x = *location.get_if<PacketLocation::InputPort>();
      const LocId loc = input_port_loc(x.node_name, x.port_name);
      if (loc != kNone) return loc;
      break;
    }
    case LocationKind::Edge: {
      const uint32_t e = graph_->edge_number(location.get_if<PacketLocation::Edge>()->edge);
      if (e != kNone) return edge_locs_[e];
      break;
    }
    case LocationKind::Node: {
      // A Node location is found through its epoch record, and an unknown epoch falls through to
      // the foreign lookup.
      const EpochRecord* r = find_epoch(location.get_if<PacketLocation::Node>()->epoch_id);
      if (r) return r->node_loc;
      break;
    }
    case LocationKind::OutputPort: {
      const auto& x = *location.get_if<PacketLocation::OutputPort>();
      const EpochRecord* r = find_epoch(x.epoch_id);
      if (r) {
        const LocId loc = output_port_loc(*r, x.port_name);
        if (loc != kNone) return loc;
      }
      break;
    }
  }
  // The lookup is skipped when no foreign location has been opened.
  if (foreign_locs_.empty()) return kNone;
  auto it = foreign_locs_.find(location);
  return it == foreign_locs_.end() ? kNone : it->second;
}

LocId Tables::input_port_loc(const std::string& node, std::string_view port) const {
  const NodeId n = find_node(node);
  if (n == kNone) return kNone;
  const PortIndex i = in_port_index(nodes_[n], port);
  return i == kNone ? kNone : in_loc(nodes_[n], i);
}

LocId Tables::output_port_loc(const EpochRecord& record, std::string_view port) const {
  const PortIndex i = out_port_index(nodes_[record.node], port);
  // out_locs is indexed like the node's output ports, so the index found by name selects the
  // epoch's slot directly.
  return i == kNone ? kNone : record.out_locs[i];
}

LocId Tables::intern_loc(const PacketLocation& location) {
  LocId loc = find_loc(location);
  // A location the graph and the epochs do not know is opened as a foreign location, and that
  // opening is logged.
  return loc != kNone ? loc : open_loc(location, true);
}

LocId Tables::take_loc_slot() noexcept {
  const LocId loc = locs_.take();
  LocSlot& s = locs_[loc];
  // The slot's previous fields are discarded, so stored, size and links start at their defaults.
  s = LocSlot{};
  s.live = true;
  return loc;
}

LocId Tables::open_loc(PacketLocation location, bool foreign) {
  // Everything that can fail comes first.
  locs_.reserve(1);
  stored_locs_.reserve(1);
  LocId edge_target = kNone;
  if (const auto* e = location.get_if<PacketLocation::Edge>()) {
    // An edge delivers into the input port named by its target, when the graph has that port.
    edge_target = input_port_loc(e->edge->target.node_name, e->edge->target.port_name);
    if (edge_target != kNone) {
      // One more foreign edge with a target may later be marked occupied, so room for it is
      // reserved now.
      reserve_room(occupied_foreign_edges_, foreign_target_edge_slots_ + 1);
    }
  }
  log_.reserve_one();
  decltype(foreign_locs_)::iterator entry;
  if (foreign) entry = foreign_locs_.emplace(location, kNone).first;

  LocId loc = take_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = location.kind();
  s.foreign = foreign;
  s.edge_target = edge_target;
  // This counts foreign edges that have a target, and close_loc subtracts the same amount. Edges
  // opened here never get an edge number.
  foreign_target_edge_slots_ += edge_target != kNone;
  if (const auto* in = location.get_if<PacketLocation::InputPort>()) {
    // A foreign input-port slot counts toward its node's waiting packets when the node exists.
    s.waiting_node = find_node(in->node_name);
  } else if (const auto* x = location.get_if<PacketLocation::Node>()) {
    s.epoch = x->epoch_id;
  } else if (const auto* x = location.get_if<PacketLocation::OutputPort>()) {
    s.epoch = x->epoch_id;
  }
  if (foreign) entry->second = loc;
  s.stored = stored_locs_.take();
  stored_locs_[s.stored] = std::move(location);
  // Only foreign openings are logged. Reverting LocOpened closes the slot, and with it the map
  // entry.
  if (foreign) log_.record(Change::LocOpened{loc});
  return loc;
}

LocId Tables::open_input_port_loc(NodeId node, PortIndex port) {
  PacketLocation location = PacketLocation::input_port(
      graph_->node_name(node.n()), graph_->in_ports(node.n())[port].shared_name);
  LocId loc = take_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = LocationKind::InputPort;
  s.waiting_node = node;
  // Graph input ports take their capacity from the graph. Their opening is not logged because
  // these slots live as long as the tables.
  s.capacity = graph_->in_ports(node.n())[port].capacity;
  s.stored = stored_locs_.take();
  stored_locs_[s.stored] = std::move(location);
  return loc;
}

LocId Tables::open_edge_loc(uint32_t edge, LocId target) {
  PacketLocation location = PacketLocation::edge(graph_->edges()[edge]);
  LocId loc = take_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = LocationKind::Edge;
  s.edge_target = target;
  if (target != kNone) s.edge = edge;
  s.stored = stored_locs_.take();
  stored_locs_[s.stored] = std::move(location);
  return loc;
}

// Port kNone marks the epoch's node location, and any other value names one of its output ports.
void Tables::init_epoch_loc(LocId loc, const Ulid& epoch, NodeId node, PortIndex port) noexcept {
  LocSlot& s = locs_[loc];
  s.kind = port == kNone ? LocationKind::Node : LocationKind::OutputPort;
  s.epoch = epoch;
  s.owner_node = node;
  s.port = port;
}

PacketLocation Tables::loc_value(LocId loc) const {
  const LocSlot& s = locs_[loc];
  // Epoch locations store no PacketLocation, so their value is rebuilt from the epoch id and the
  // owner node's output port name.
  if (s.stored != kNone) return stored_locs_[s.stored];
  if (s.kind == LocationKind::Node) return PacketLocation::node(s.epoch);
  return PacketLocation::output_port(s.epoch, out_ports(nodes_[s.owner_node])[s.port].shared_name);
}

void Tables::close_loc(LocId loc) noexcept {
  LocSlot& s = locs_[loc];
  if (s.stored != kNone) {
    // The map is keyed by the stored value, so the entry is erased before that value is cleared.
    if (s.foreign) foreign_locs_.erase(stored_locs_[s.stored]);
    stored_locs_[s.stored] = PacketLocation();
    stored_locs_.free(s.stored);
  }
  // Graph edges have an edge number, so only foreign edges with a target are uncounted here,
  // matching open_loc.
  foreign_target_edge_slots_ -= s.edge_target != kNone && s.edge == kNone;
  s = LocSlot{};
  locs_.free(loc);
}

// ---------------------------------------------------------------------------------------------
// Packet lists

void Tables::size_changed(LocId loc, uint32_t old_size) noexcept {
  const LocSlot& s = locs_[loc];
  const uint32_t new_size = s.size;
  // Occupancy changes only when the size crosses zero. For example, 0→2 marks the slot and 2→0
  // unmarks it, while 2→3 does nothing.
  if (s.edge_target != kNone && (old_size == 0) != (new_size == 0)) {
    if (new_size > 0) {
      mark_occupied(loc);
    } else {
      unmark_occupied(loc);
    }
  }
  if (s.waiting_node != kNone) {
    NodeInfo& info = nodes_[s.waiting_node];
    const uint64_t before = info.waiting;
    // The addition is done first, so the unsigned sum never drops below zero midway. For example,
    // waiting 3 with this port going 2→0 gives 3+0−2 = 1, and the node keeps waiting.
    info.waiting = info.waiting + new_size - old_size;
    if (before == 0 && info.waiting > 0) {
      waiting_nodes_.insert(s.waiting_node.n());
    } else if (before > 0 && info.waiting == 0) {
      waiting_nodes_.erase(s.waiting_node.n());
    }
  }
}

bool foreign_edge_before(const Edge& a, const Edge& b) noexcept {
  auto fields = [](const Edge& e) {
    return std::tie(e.source.node_name, e.source.port_type, e.source.port_name, e.target.node_name,
                    e.target.port_type, e.target.port_name);
  };
  // Edges are ordered lexicographically, source fields first and then target fields.
  return fields(a) < fields(b);
}

void Tables::mark_occupied(LocId edge) noexcept {
  const LocSlot& s = locs_[edge];
  // Graph edges are kept in an IndexSet by edge number. Foreign edges are kept in a vector sorted
  // by value.
  if (s.edge != kNone) {
    occupied_edges_.insert(s.edge);
    return;
  }
  // A foreign edge: its place among the others by value. There is room (open_loc made it).
  auto value_of = [this](LocId loc) -> const Edge& {
    return *stored_locs_[locs_[loc].stored].get_if<PacketLocation::Edge>()->edge;
  };
  auto at = std::lower_bound(
      occupied_foreign_edges_.begin(), occupied_foreign_edges_.end(), value_of(edge),
      [&](LocId other, const Edge& e) { return foreign_edge_before(value_of(other), e); });
  // Inserting at the lower bound keeps occupied_foreign_edges_ sorted by edge value.
  occupied_foreign_edges_.insert(at, edge);
}

void Tables::unmark_occupied(LocId edge) noexcept {
  const LocSlot& s = locs_[edge];
  if (s.edge != kNone) {
    occupied_edges_.erase(s.edge);
    return;
  }
  // The slot must be present in the list; it was added when the location became non-empty.
  occupied_foreign_edges_.erase(
      std::find(occupied_foreign_edges_.begin(), occupied_foreign_edges_.end(), edge));
}

// Both inline: only this file calls them, and the moves inline them (a function that is not
// inline may be replaced when the library is linked into the module, so it is never inlined).
inline void Tables::link_after(LocId loc, PacketSlot p, PacketSlot prev) noexcept {
  LocSlot& s = locs_[loc];
  const uint32_t old = s.size;
  packets_.link_after(s, loc, p, prev);
  // size_changed compares against the size taken before the link.
  size_changed(loc, old);
}

inline void Tables::unlink(PacketSlot p) noexcept {
  const LocId loc = packets_[p].loc;
  LocSlot& s = locs_[loc];
  const uint32_t old = s.size;
  packets_.unlink(s, p);
  size_changed(loc, old);
}

void Tables::remove_all_packets(LocId loc, std::vector<Ulid>& ids) {
  const uint32_t n = locs_[loc].size;
  if (n == 0) return;
  // Reservations come before any change, so a failure leaves both the tables and ids as they were.
  log_.reserve_one();
  reserve_room(ids, ids.size() + n);
  packets_.free_all(locs_[loc], ids);
  size_changed(loc, n);
  // Only the count is logged. The freed records are found again through the free order when the
  // change is reverted.
  log_.record(Change::LocEmptied{loc, n});
}

void Tables::move_all_packets(LocId from, LocId to, bool to_front) {
  const uint32_t n = locs_[from].size;
  if (n == 0) return;
  // The sum is checked in 64 bits so that it cannot wrap before being compared with kNone.
  if (static_cast<uint64_t>(locs_[to].size) + n >= kNone) fault("Location is too large");
  log_.reserve_one();
  const uint32_t to_size = locs_[to].size;
  packets_.splice(locs_[from], locs_[to], to, to_front);
  // Both ends are updated: from goes from n to 0, and to goes from to_size to to_size + n.
  size_changed(from, n);
  size_changed(to, to_size);
  if (to_front) {
    log_.record(Change::LocMovedToFront{Change::From{from}, Change::To{to}, n});
  } else {
    log_.record(Change::LocMovedToEnd{Change::From{from}, Change::To{to}, n});
  }
}

size_t Tables::append_packets(LocId loc, Span<Ulid> ids) {
  const size_t n = ids.size();
  if (n == 0) return 0;
  if (static_cast<uint64_t>(locs_[loc].size) + n >= kNone) fault("Location is too large");
  packets_.reserve(n);
  log_.reserve_one();
  const uint32_t old_size = locs_[loc].size;
  const size_t added = packets_.append_new(locs_[loc], loc, ids);
  // append_new may add fewer than given. Only the number added is logged, so revert removes
  // exactly that many from the tail.
  if (added == 0) return 0;
  size_changed(loc, old_size);
  log_.record(Change::PacketsAppended{loc, static_cast<uint32_t>(added)});
  return added;
}

PacketSlot Tables::add_packet(const Ulid& id, LocId loc) {
  log_.reserve_one();
  PacketSlot p = packets_.insert(id, loc);
  // A new packet joins the end of its location.
  link_after(loc, p, locs_[loc].tail);
  log_.record(Change::PacketAdded{p});
  return p;
}

void Tables::remove_packet_record(PacketSlot p) {
  log_.reserve_one();
  // r refers into packets_, and erase frees that record, so its location and predecessor are read
  // into the change before unlink and erase.
  const PacketRecord& r = packets_[p];
  const Change change(Change::PacketRemoved{Change::Of{p}, r.loc,
                                            Change::After{r.prev}});  // made first: see move_packet
  unlink(p);
  packets_.erase(p);
  log_.record(change);
}

// Flattened, with the unlink and the link inlined: the move of every carry.
[[gnu::flatten]] void Tables::move_packet(PacketSlot p, LocId to) {
  log_.reserve_one();
  const PacketRecord& r = packets_[p];
  // The change is made before the packet moves: written to memory that early, it is read back
  // into the log at full speed (written just before, the read waits for the writes to settle).
  const Change change(Change::Moved{Change::Of{p}, r.loc, Change::After{r.prev}});
  unlink(p);
  link_after(to, p, locs_[to].tail);
  log_.record(change);
}

void Tables::move_packet_to(PacketSlot p, LocId to, uint64_t index) {
  log_.reserve_one();
  const PacketRecord& r = packets_[p];
  const Change change(
      Change::Moved{Change::Of{p}, r.loc, Change::After{r.prev}});  // made first: see move_packet
  unlink(p);
  const LocSlot& s = locs_[to];
  // This is computed after the unlink, so for a move within one location the index counts the list
  // without p. For example, index 0 puts p at the front, index 1 puts it after the first packet,
  // and index ≥ size puts it at the tail.
  PacketSlot prev = index == 0 ? kNone : index >= s.size ? s.tail : packet_at(to, index - 1);
  link_after(to, p, prev);
  log_.record(change);
}

// ---------------------------------------------------------------------------------------------
// Epochs

const EpochRecord* Tables::find_epoch(const Ulid& id) const {
  EpochSlot slot = epochs_.find(id);
  return slot == kNone ? nullptr : &epochs_[slot];
}

void Tables::link_into_node_list(EpochRecord& record, EpochSlot prev) noexcept {
  NodeInfo& info = nodes_[record.node];
  info.epochs.link_after(record.slot, prev,
                         [this](EpochSlot e) -> EpochRecord& { return epochs_[e]; });
  // The entry stays set until an unlink that asks to drop it or a reverted EpochAdded clears it.
  info.has_epoch_list = true;
}

void Tables::unlink_from_node_list(EpochRecord& record, bool drop_empty_entry) noexcept {
  NodeInfo& info = nodes_[record.node];
  info.epochs.unlink(record.slot, [this](EpochSlot e) -> EpochRecord& { return epochs_[e]; });
  // The entry is dropped only on request, so a node can keep an empty epoch list.
  if (info.epochs.size == 0 && drop_empty_entry) info.has_epoch_list = false;
}

void Tables::mark_startable(EpochRecord& record) noexcept {
  // Marking is idempotent: an epoch already in the set keeps its position.
  if (record.startable_pos != kNone) return;
  set_insert(startable_slots_, record.slot, record.startable_pos);
}

void Tables::unmark_startable(EpochRecord& record) noexcept {
  if (record.startable_pos == kNone) return;
  set_erase(startable_slots_, record.startable_pos,
            [this](EpochSlot slot) -> uint32_t& { return epochs_[slot].startable_pos; });
}

const EpochRecord& Tables::store_epoch(EpochRecord record) {
  const NodeInfo& info = nodes_[record.node];
  const size_t ports = info.out_port_count;
  // Everything that can fail comes first.
  record.out_locs.assign(ports, kNone);
  // One location for the node plus one per output port. All of them, and the log entry, are
  // reserved before anything changes.
  locs_.reserve(ports + 1);
  epochs_.reserve_one();
  reserve_room(startable_slots_, startable_slots_.size() + 1);
  log_.reserve_one();

  record.node_loc = take_loc_slot();
  init_epoch_loc(record.node_loc, record.id, record.node, kNone);
  for (PortIndex port = 0; port < ports; ++port) {
    record.out_locs[port] = take_loc_slot();
    init_epoch_loc(record.out_locs[port], record.id, record.node, port);
  }
  // The earlier value of has_epoch_list is logged so that reverting the add restores it exactly.
  const bool had_list = info.has_epoch_list;
  EpochRecord& stored = epochs_.insert(std::move(record));
  if (stored.state == EpochState::Startable) mark_startable(stored);
  // New epochs are linked after the current tail, so each node's list is in order of addition.
  link_into_node_list(stored, info.epochs.tail);
  log_.record(Change::EpochAdded{stored.slot, had_list});
  return stored;
}

EpochRecord::Extra& Tables::extra_of(EpochRecord& record) {
  // Extra is allocated on first use.
  if (!record.extra) record.extra = std::make_unique<EpochRecord::Extra>();
  return *record.extra;
}

void Tables::remove_epoch(EpochSlot slot, bool drop_empty_list_entry) {
  reserve_room(log_.removed_epochs, log_.removed_epochs.size() + 1);
  log_.reserve_one();

  EpochRecord& record = epochs_[slot];

  ChangeLog::RemovedEpoch removed;
  removed.startable = record.startable_pos != kNone;
  // The predecessor is saved before unlinking changes it, and restore_removed_epoch relinks after
  // it.
  EpochSlot list_prev = record.prev;
  unlink_from_node_list(record, drop_empty_list_entry);
  // Output slots are freed last to first and the node slot last of all, the order
  // restore_removed_epoch's unfree relies on.
  for (size_t i = record.out_locs.size(); i-- > 0;) close_loc(record.out_locs[i]);
  close_loc(record.node_loc);
  unmark_startable(record);
  removed.record = epochs_.erase(record.slot);
  // erase hands back the record. Its prev is overwritten with the saved list position.
  removed.record.prev = list_prev;  // where it stood in its node's list
  log_.removed_epochs.push_back(std::move(removed));
  log_.record(Change::EpochRemoved{});
}

void Tables::drop_added_epoch(EpochSlot slot, bool had_list) noexcept {
  EpochRecord& record = epochs_[slot];
  unlink_from_node_list(record, false);
  // The entry is kept if it existed before the add or if other epochs remain in the list.
  nodes_[record.node].has_epoch_list = had_list || nodes_[record.node].epochs.size > 0;
  for (size_t i = record.out_locs.size(); i-- > 0;) close_loc(record.out_locs[i]);
  close_loc(record.node_loc);
  unmark_startable(record);
  (void)epochs_.erase(slot);
}

void Tables::restore_removed_epoch(ChangeLog::RemovedEpoch removed) noexcept {
  EpochRecord& saved = removed.record;
  // Its slots were freed last, the node location after the output ports: they are the last
  // entries of the free list.
  locs_.unfree(saved.out_locs.size() + 1);
  locs_[saved.node_loc].live = true;
  init_epoch_loc(saved.node_loc, saved.id, saved.node, kNone);
  for (PortIndex port = 0; port < saved.out_locs.size(); ++port) {
    locs_[saved.out_locs[port]].live = true;
    init_epoch_loc(saved.out_locs[port], saved.id, saved.node, port);
  }
  const EpochSlot list_prev = saved.prev;
  EpochRecord& record = epochs_.restore(std::move(saved));
  // The links and startable position are reset first. mark_startable returns early unless
  // startable_pos is kNone.
  record.prev = record.next = kNone;
  record.startable_pos = kNone;
  if (removed.startable) mark_startable(record);
  link_into_node_list(record, list_prev);
}

void Tables::set_epoch_state(EpochSlot slot, EpochState state) {
  // Room is reserved before the record changes, because mark_startable's push must not fail
  // midway.
  reserve_room(startable_slots_, startable_slots_.size() + 1);
  log_.reserve_one();
  EpochRecord& record = epochs_[slot];
  // The previous state is logged, so revert puts the epoch back into or out of the startable set.
  log_.record(Change::EpochStateSet{record.slot, record.state});
  record.state = state;
  if (state == EpochState::Startable) {
    mark_startable(record);
  } else {
    unmark_startable(record);
  }
}

void Tables::push_out_salvo(EpochSlot slot, Salvo salvo) {
  EpochRecord& record = epochs_[slot];
  std::vector<Salvo>& salvos = extra_of(record).out_salvos;
  reserve_room(salvos, salvos.size() + 1);
  log_.reserve_one();
  salvos.push_back(std::move(salvo));
  log_.record(Change::OutSalvoPushed{record.slot});
}

void Tables::pop_out_salvo(EpochSlot slot) {
  reserve_room(log_.salvos, log_.salvos.size() + 1);
  log_.reserve_one();
  EpochRecord& record = epochs_[slot];
  std::vector<Salvo>& salvos = record.extra->out_salvos;
  // The popped salvo moves into the log, where revert takes it back. The epoch must have Extra and
  // at least one out salvo.
  log_.salvos.push_back(std::move(salvos.back()));
  salvos.pop_back();
  log_.record(Change::OutSalvoPopped{record.slot});
}

void Tables::append_orphans(EpochSlot slot, std::vector<OrphanedPacketInfo> orphans) {
  if (orphans.empty()) return;
  EpochRecord& record = epochs_[slot];
  auto& list = extra_of(record).orphaned_packets;
  reserve_room(list, list.size() + orphans.size());
  log_.reserve_one();
  // Only the old length is logged, and revert trims the list back to it.
  log_.record(Change::OrphansGrown{record.slot, static_cast<uint32_t>(list.size())});
  for (OrphanedPacketInfo& o : orphans) list.push_back(std::move(o));
}

void Tables::drop_orphan(EpochSlot slot, const Ulid& packet_id) {
  EpochRecord& record = epochs_[slot];
  if (!record.extra) return;
  auto& list = record.extra->orphaned_packets;
  // The newest entry of the packet is the one its latest orphaning made: an earlier send may
  // have orphaned the same packet before, and its entry stays.
  const auto newest = std::find_if(list.rbegin(), list.rend(), [&](const OrphanedPacketInfo& o) {
    return o.packet_id == packet_id;
  });
  if (newest == list.rend()) return;
  std::vector<OrphanedPacketInfo> kept(list);
  // rend() − newest − 1 is the forward index. For example, in [x,y,x], dropping x finds the last
  // one, and 3−0−1 gives index 2.
  kept.erase(kept.begin() + (list.rend() - newest - 1));
  reserve_room(log_.orphans, log_.orphans.size() + 1);
  log_.reserve_one();
  // The whole old list goes to the log, so revert restores it unchanged.
  log_.orphans.push_back(std::move(list));
  list = std::move(kept);
  log_.record(Change::OrphansReplaced{record.slot});
}

void Tables::push_request(NodeId node, std::string label) {
  reserve_room(pending_, pending_.size() + 1);
  log_.reserve_one();
  pending_.emplace_back(node, std::move(label));
  log_.record(Change::RequestPushed{});
}

void Tables::erase_request(size_t index) {
  reserve_room(log_.requests, log_.requests.size() + 1);
  log_.reserve_one();
  log_.requests.push_back(std::move(pending_[index]));
  // The index is logged so revert can reinsert the request at the same place, keeping the pending
  // order.
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
  log_.record(Change::RequestErased{static_cast<uint32_t>(index)});
}

const std::vector<std::pair<NodeId, std::string>>& Tables::take_requests() {
  reserve_room(log_.taken, log_.taken.size() + 1);
  log_.reserve_one();
  log_.taken.emplace_back();
  // Swapping with the fresh entry empties pending_. The returned list lives in the log until it is
  // reverted or cleared.
  log_.taken.back().swap(pending_);
  log_.record(Change::RequestsTaken{});
  return log_.taken.back();
}

void Tables::rearm_no_salvo_request(NodeId node, bool armed) {
  // Only nodes with on_no_salvo are rearmed; calls for any other node do nothing.
  if (nodes_[node].on_no_salvo) set_armed(node, armed);
}

void Tables::set_armed(NodeId node, std::optional<bool> armed) {
  log_.reserve_one();
  // The previous optional value, including no value, is logged for revert.
  log_.record(Change::Armed{node, Change::Flag(nodes_[node].armed)});
  nodes_[node].armed = armed;
}

void Tables::set_foreign_armed(const std::string& name) {
  reserve_room(log_.names, log_.names.size() + 1);
  log_.reserve_one();
  std::string saved = name;
  auto it = foreign_armed_.find(name);
  // before is nullopt when the name was absent, and revert then erases the entry instead of
  // restoring a value.
  const std::optional<bool> before =
      it == foreign_armed_.end() ? std::nullopt : std::optional<bool>(it->second);
  if (it == foreign_armed_.end()) {
    foreign_armed_.emplace(name, true);
  } else {
    it->second = true;
  }
  // The name goes to the log, so revert can find the entry again.
  log_.names.push_back(std::move(saved));
  log_.record(Change::ForeignArmed{Change::Flag(before)});
}

void Tables::set_startup_done(bool done) {
  log_.reserve_one();
  log_.record(Change::StartupDone{startup_done_});
  startup_done_ = done;
}

// ---------------------------------------------------------------------------------------------
// Revert

void Tables::revert() noexcept {
  // Changes are reverted newest first. Each side log (removed epochs, salvos, orphans, requests,
  // taken, names) is popped from its back, matching the order it was pushed.
  for (size_t i = log_.changes.size(); i-- > 0;) {
    log_.changes[i].visit([this](const auto& change) { revert(change); });
  }
  log_.clear();
}

void Tables::revert(const Change::Moved& c) noexcept {
  unlink(c.packet);
  // Later changes are already undone, so the recorded predecessor is back in place in from.
  link_after(c.from, c.packet, c.after);
}

void Tables::revert(const Change::PacketAdded& c) noexcept {
  unlink(c.packet);
  packets_.erase(c.packet);
}

void Tables::revert(const Change::PacketRemoved& c) noexcept {
  packets_.restore(c.packet, c.from);
  link_after(c.from, c.packet, c.after);
}

void Tables::revert(const Change::LocEmptied& c) noexcept {
  // The records were freed front first: the front one comes back last, at the front.
  for (uint32_t k = 0; k < c.count; ++k) {
    const PacketSlot p = packets_.last_freed();
    packets_.restore(p, c.loc);
    // Linking after kNone puts the packet at the front.
    link_after(c.loc, p, kNone);
  }
}

void Tables::revert(const Change::LocMovedToEnd& c) noexcept {
  for (uint32_t k = 0; k < c.count; ++k) {
    // The moved packets are the last count of to. For example, from [a,b] moved after to's [c]
    // gives [c,a,b], and revert takes b and then a to the front of from, giving [a,b].
    const PacketSlot p = locs_[c.to].tail;
    unlink(p);
    link_after(c.from, p, kNone);
  }
}

void Tables::revert(const Change::LocMovedToFront& c) noexcept {
  for (uint32_t k = 0; k < c.count; ++k) {
    // The moved packets are the first count of to. For example, [a,b] moved before [c] gives
    // [a,b,c], and revert appends a and then b to from.
    const PacketSlot p = locs_[c.to].head;
    unlink(p);
    link_after(c.from, p, locs_[c.from].tail);
  }
}

void Tables::revert(const Change::PacketsAppended& c) noexcept {
  for (uint32_t k = 0; k < c.count; ++k) {
    // The appended packets are the last count at the location, and their records are freed.
    const PacketSlot p = locs_[c.loc].tail;
    unlink(p);
    packets_.erase(p);
  }
}

void Tables::revert(const Change::EpochAdded& c) noexcept { drop_added_epoch(c.epoch, c.had_list); }

void Tables::revert(const Change::EpochRemoved&) noexcept {
  // The newest removed epoch is the one this change removed, because of the newest-first order.
  restore_removed_epoch(std::move(log_.removed_epochs.back()));
  log_.removed_epochs.pop_back();
}

void Tables::revert(const Change::LocOpened& c) noexcept { close_loc(c.loc); }

void Tables::revert(const Change::EpochStateSet& c) noexcept {
  EpochRecord& r = epochs_[c.epoch];
  r.state = c.before;
  if (r.state == EpochState::Startable) {
    mark_startable(r);
  } else {
    unmark_startable(r);
  }
}

void Tables::revert(const Change::OutSalvoPushed& c) noexcept {
  epochs_[c.epoch].extra->out_salvos.pop_back();
}

void Tables::revert(const Change::OutSalvoPopped& c) noexcept {
  epochs_[c.epoch].extra->out_salvos.push_back(std::move(log_.salvos.back()));
  log_.salvos.pop_back();
}

void Tables::revert(const Change::OrphansGrown& c) noexcept {
  auto& list = epochs_[c.epoch].extra->orphaned_packets;
  while (list.size() > c.size_before) list.pop_back();
}

void Tables::revert(const Change::OrphansReplaced& c) noexcept {
  // The list saved by drop_orphan is restored whole.
  epochs_[c.epoch].extra->orphaned_packets = std::move(log_.orphans.back());
  log_.orphans.pop_back();
}

void Tables::revert(const Change::RequestPushed&) noexcept { pending_.pop_back(); }

void Tables::revert(const Change::RequestErased& c) noexcept {
  pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(c.index),
                  std::move(log_.requests.back()));
  log_.requests.pop_back();
}

void Tables::revert(const Change::RequestsTaken&) noexcept {
  // The list that take_requests swapped out becomes pending again.
  pending_ = std::move(log_.taken.back());
  log_.taken.pop_back();
}

void Tables::revert(const Change::Armed& c) noexcept { nodes_[c.node].armed = c.before.get(); }

void Tables::revert(const Change::ForeignArmed& c) noexcept {
  auto it = foreign_armed_.find(log_.names.back());
  // When the name was present before, its old flag is restored. Otherwise the entry
  // set_foreign_armed created is erased.
  if (c.before.present) {
    it->second = c.before.value;
  } else {
    foreign_armed_.erase(it);
  }
  log_.names.pop_back();
}

void Tables::revert(const Change::StartupDone& c) noexcept { startup_done_ = c.before; }

}  // namespace vantle
