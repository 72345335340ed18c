// Construction of the simulator state, the location table, the packet index and its lists, the
// packet table, epochs and the snapshot. The invariant check is in invariants.cc.
#include "net/state.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "base/fault.h"
#include "base/hash.h"

namespace vantle {

// ---------------------------------------------------------------------------------------------
// LocList, InSalvo, EpochRecord

LocList& LocList::operator=(const LocList& other) {
  if (this == &other) return *this;
  std::unique_ptr<LocId[]> many;
  if (other.size_ > 1) {
    many = std::make_unique<LocId[]>(other.size_);
    std::copy(other.begin(), other.end(), many.get());
  }
  many_ = std::move(many);
  one_ = other.one_;
  size_ = other.size_;
  return *this;
}

void LocList::resize(size_t n) {
  if (n >= kNone) fault("Too many output ports");
  std::unique_ptr<LocId[]> many;
  if (n > 1) {
    many = std::make_unique<LocId[]>(n);
    std::fill(many.get(), many.get() + n, kNone);
  }
  many_ = std::move(many);
  one_ = kNone;
  size_ = static_cast<uint32_t>(n);
}

InSalvo& InSalvo::operator=(const InSalvo& other) {
  if (this == &other) return *this;
  std::unique_ptr<Entry[]> many;
  if (other.size_ > 1) {
    many = std::make_unique<Entry[]>(other.size_ - 1);
    std::copy(other.many_.get(), other.many_.get() + other.size_ - 1, many.get());
  }
  many_ = std::move(many);
  first_id_ = other.first_id_;
  first_port_ = other.first_port_;
  condition_ = other.condition_;
  size_ = other.size_;
  room_ = std::max<uint32_t>(other.size_, 1);
  return *this;
}

void InSalvo::reserve(size_t n) {
  if (n <= room_) return;
  if (n >= kNone) fault("Salvo is too large");
  const size_t room = std::max<size_t>(n, 2 * size_t{room_});
  std::unique_ptr<Entry[]> many = std::make_unique<Entry[]>(room - 1);
  if (size_ > 1) std::copy(many_.get(), many_.get() + size_ - 1, many.get());
  many_ = std::move(many);
  room_ = static_cast<uint32_t>(room);
}

EpochRecord& EpochRecord::operator=(const EpochRecord& other) {
  if (this == &other) return *this;
  std::unique_ptr<Extra> copied = other.extra ? std::make_unique<Extra>(*other.extra) : nullptr;
  LocList locs = other.out_locs;
  InSalvo salvo = other.in_salvo;
  id = other.id;
  node = other.node;
  node_loc = other.node_loc;
  slot = other.slot;
  startable_pos = other.startable_pos;
  prev = other.prev;
  next = other.next;
  state = other.state;
  live = other.live;
  out_locs = std::move(locs);
  in_salvo = std::move(salvo);
  extra = std::move(copied);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// PacketTable, EpochTable

PacketSlot PacketTable::insert(const Ulid& id, LocId loc) {
  index_.reserve_one();
  PacketSlot slot;
  if (free_ != kNone) {
    slot = free_;
    free_ = records_[slot].next;
    --free_count_;
  } else {
    if (records_.size() >= kNone) fault("Packet table is full");
    slot = static_cast<PacketSlot>(records_.size());
    records_.emplace_back();
  }
  PacketRecord& r = records_[slot];
  r.id = id;
  r.loc = loc;
  r.prev = kNone;
  r.next = kNone;
  index_.insert(id_hash(id), slot);
  return slot;
}

void PacketTable::erase(PacketSlot slot) {
  PacketRecord& r = records_[slot];
  index_.erase(id_hash(r.id), slot);
  r.loc = kNone;
  r.prev = kNone;
  r.next = free_;
  free_ = slot;
  ++free_count_;
}

void PacketTable::restore(PacketSlot slot, LocId loc) {
  PacketRecord& r = records_[slot];
  free_ = r.next;
  --free_count_;
  r.loc = loc;
  r.prev = kNone;
  r.next = kNone;
  index_.insert(id_hash(r.id), slot);
}

bool PacketTable::consistent() const {
  std::vector<uint32_t> slots = index_.numbers();
  for (uint32_t slot : slots) {
    if (slot >= records_.size() || records_[slot].loc == kNone) return false;
    if (find(records_[slot].id) != slot) return false;
  }
  size_t used = 0;
  for (const PacketRecord& r : records_) used += r.loc != kNone;
  return used == slots.size() && used + free_count_ == records_.size();
}

void EpochTable::reserve_one() {
  index_.reserve_one();
  if (free_.empty()) {
    if (records_.size() >= kNone) fault("Epoch table is full");
    records_.reserve(records_.size() + 1);
    // Room to free every record without allocating.
    reserve_room(free_, records_.size() + 1);
  }
}

EpochRecord& EpochTable::insert(EpochRecord record) {
  EpochSlot slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<EpochSlot>(records_.size());
    records_.push_back(EpochRecord{});
  }
  index_.insert(id_hash(record.id), slot);
  EpochRecord& r = records_[slot];
  r = std::move(record);
  r.live = true;
  r.slot = slot;
  return r;
}

EpochRecord EpochTable::erase(EpochSlot slot) {
  index_.erase(id_hash(records_[slot].id), slot);
  EpochRecord record = std::move(records_[slot]);
  records_[slot] = EpochRecord{};
  free_.push_back(slot);
  return record;
}

EpochRecord& EpochTable::restore(EpochRecord record) {
  EpochSlot slot = record.slot;
  free_.pop_back();  // the slot that erase() freed last
  index_.insert(id_hash(record.id), slot);
  EpochRecord& r = records_[slot];
  r = std::move(record);
  r.live = true;
  return r;
}

bool EpochTable::consistent() const {
  std::vector<uint32_t> slots = index_.numbers();
  for (uint32_t slot : slots) {
    if (slot >= records_.size() || !records_[slot].live || records_[slot].slot != slot)
      return false;
    if (find(records_[slot].id) != slot) return false;
  }
  size_t used = 0;
  for (size_t i = 0; i < records_.size(); ++i) used += records_[i].live;
  return used == slots.size();
}

// ---------------------------------------------------------------------------------------------
// Construction

namespace {

// Sets kept as vectors in no order, whose items record their positions, so that removal is a
// swap with the last item.

// Adds `item`, recording its position in `pos`. Requires: room.
template <typename T>
void set_insert(std::vector<T>& set, T item, uint32_t& pos) noexcept {
  set.push_back(item);
  pos = static_cast<uint32_t>(set.size() - 1);
}

// Removes the item whose position is `pos`, moving the last item into its place; pos_of(item)
// is where an item records its position. `pos` becomes kNone.
template <typename T, typename PosOf>
void set_erase(std::vector<T>& set, uint32_t& pos, PosOf&& pos_of) noexcept {
  const uint32_t at = pos;
  const T last = set.back();
  set[at] = last;
  pos_of(last) = at;
  set.pop_back();
  pos = kNone;
}

// An armed flag as the change log keeps it: -1 no entry, 0 false, 1 true.
int8_t armed_flag(std::optional<bool> armed) {
  return armed ? static_cast<int8_t>(*armed ? 1 : 0) : int8_t{-1};
}
std::optional<bool> armed_from_flag(int8_t flag) {
  if (flag < 0) return std::nullopt;
  return flag != 0;
}

}  // namespace

// Construction sizes every table first, so that each is allocated once; then it makes the slots:
// OutsideNet, the input ports node by node, the edges. It reads only the graph's flat tables, not
// its nodes.
NetSim::State::State(std::shared_ptr<const Graph> g) : graph_(std::move(g)) {
  const Graph& graph = *graph_;
  const std::vector<Edge>& edges = graph.edges();
  size_t in_port_total = 0;
  for (uint32_t n = 0; n < graph.node_count(); ++n) {
    in_port_total += graph.node_entry(n).in_port_count;
  }
  const size_t slots = 1 + in_port_total + edges.size();
  if (slots >= kNone) fault("Graph is too large for the simulator");
  nodes_.resize(graph.node_count());
  port_locs_.assign(graph.ports().size(), kNone);
  edge_locs_.assign(edges.size(), kNone);
  locs_.reserve(slots);
  reserve_room(free_locs_, slots);
  reserve_room(stored_locs_, slots);
  reserve_room(free_stored_, slots);
  waiting_nodes_ = IndexSet(static_cast<uint32_t>(nodes_.size()));
  occupied_edges_ = IndexSet(static_cast<uint32_t>(edges.size()));

  open_loc(PacketLocation::outside_net(), false);
  for (NodeId n = 0; n < nodes_.size(); ++n) {
    NodeInfo& info = nodes_[n];
    const Graph::NodeEntry& entry = graph.node_entry(n);
    info.node = &graph.node(n);
    info.name = &graph.node_name(n);
    info.label = &entry.label;
    info.number = n;
    info.first_port = entry.first_port;
    info.in_port_count = entry.in_port_count;
    info.out_port_count = entry.out_port_count;
    info.on_startup = entry.on_startup;
    info.on_no_salvo = entry.on_no_salvo;
    if (info.on_no_salvo) info.armed = true;
    if (info.on_startup) startup_nodes_.push_back(n);
    const Span<Graph::PortEntry> ports = graph.in_ports(n);
    for (uint32_t i = 0; i < ports.size(); ++i) {
      port_locs_[entry.first_port + i] = open_input_port_loc(n, i);
    }
  }
  for (uint32_t e = 0; e < edges.size(); ++e) {
    // An edge delivers into the input port named by its target, when the graph has that port.
    const Graph::EdgeEnds& ends = graph.edge_ends(e);
    LocId target = kNone;
    if (ends.target_port != Graph::kNone)
      target = in_loc(nodes_[ends.target_node], ends.target_port);
    edge_locs_[e] = open_edge_loc(e, target);
  }
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    const Graph::NodeEntry& entry = graph.node_entry(n);
    const Span<Graph::PortEntry> ports = graph.out_ports(n);
    for (uint32_t i = 0; i < ports.size(); ++i) {
      if (ports[i].edge != Graph::kNone) {
        port_locs_[entry.first_port + entry.in_port_count + i] = edge_locs_[ports[i].edge];
      }
    }
  }
  for (const Edge& edge : graph.dependency_edges()) {
    NodeId n = find_node(edge.target.node_name);
    if (n != kNone) nodes_[n].request_start_ports.push_back(edge.target);
  }
  log_.clear();
}

void NetSim::State::restore_room() {
  reserve_room(occupied_foreign_edges_, foreign_target_edge_slots_);
  reserve_room(free_locs_, locs_.size());
  reserve_room(free_stored_, stored_locs_.size());
  epochs_.restore_room();
}

// ---------------------------------------------------------------------------------------------
// Locations

LocId NetSim::State::find_loc(const PacketLocation& location) const {
  switch (location.kind()) {
    case LocationKind::OutsideNet:
      return kOutsideNetLoc;
    case LocationKind::InputPort: {
      const auto& x = *location.get_if<PacketLocation::InputPort>();
      const LocId loc = input_port_loc(x.node_name, x.port_name);
      if (loc != kNone) return loc;
      break;
    }
    case LocationKind::Edge: {
      const uint32_t e = graph_->edge_number(location.get_if<PacketLocation::Edge>()->edge);
      if (e != Graph::kNone) return edge_locs_[e];
      break;
    }
    case LocationKind::Node: {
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
  if (foreign_locs_.empty()) return kNone;
  auto it = foreign_locs_.find(location);
  return it == foreign_locs_.end() ? kNone : it->second;
}

LocId NetSim::State::input_port_loc(const std::string& node, std::string_view port) const {
  const NodeId n = find_node(node);
  if (n == kNone) return kNone;
  const PortIndex i = in_port_index(nodes_[n], port);
  return i == kNone ? kNone : in_loc(nodes_[n], i);
}

LocId NetSim::State::output_port_loc(const EpochRecord& record, std::string_view port) const {
  const PortIndex i = out_port_index(nodes_[record.node], port);
  return i == kNone ? kNone : record.out_locs[i];
}

LocId NetSim::State::intern_loc(const PacketLocation& location) {
  LocId loc = find_loc(location);
  return loc != kNone ? loc : open_loc(location, true);
}

void NetSim::State::reserve_loc_slots(size_t n) {
  if (free_locs_.size() >= n) return;
  size_t total = locs_.size() + (n - free_locs_.size());
  if (total >= kNone) fault("Location table is full");
  locs_.reserve(total);
  reserve_room(free_locs_, total);  // room to free every slot without allocating
}

LocId NetSim::State::take_loc_slot() noexcept {
  LocId loc;
  if (!free_locs_.empty()) {
    loc = free_locs_.back();
    free_locs_.pop_back();
  } else {
    loc = static_cast<LocId>(locs_.size());
    locs_.push_back(LocSlot{});
  }
  LocSlot& s = locs_[loc];
  s = LocSlot{};
  s.live = true;
  return loc;
}

LocId NetSim::State::open_loc(PacketLocation location, bool foreign) {
  // Everything that can fail comes first.
  reserve_loc_slots(1);
  if (free_stored_.empty()) {
    reserve_room(stored_locs_, stored_locs_.size() + 1);
    reserve_room(free_stored_, stored_locs_.size() + 1);
  }
  LocId edge_target = kNone;
  if (const auto* e = location.get_if<PacketLocation::Edge>()) {
    // An edge delivers into the input port named by its target, when the graph has that port.
    edge_target = input_port_loc(e->edge->target.node_name, e->edge->target.port_name);
    if (edge_target != kNone) {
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
  foreign_target_edge_slots_ += edge_target != kNone;
  if (const auto* in = location.get_if<PacketLocation::InputPort>()) {
    s.waiting_node = find_node(in->node_name);
  } else if (const auto* x = location.get_if<PacketLocation::Node>()) {
    s.epoch = x->epoch_id;
  } else if (const auto* x = location.get_if<PacketLocation::OutputPort>()) {
    s.epoch = x->epoch_id;
  }
  if (foreign) entry->second = loc;
  if (!free_stored_.empty()) {
    s.stored = free_stored_.back();
    free_stored_.pop_back();
    stored_locs_[s.stored] = std::move(location);
  } else {
    s.stored = static_cast<uint32_t>(stored_locs_.size());
    stored_locs_.push_back(std::move(location));
  }
  if (foreign) log_.changes.push_back(Change{Change::Kind::LocOpened, 0, loc});
  return loc;
}

LocId NetSim::State::open_input_port_loc(NodeId node, PortIndex port) {
  PacketLocation location =
      PacketLocation::input_port(graph_->node_name(node), graph_->in_ports(node)[port].shared_name);
  LocId loc = take_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = LocationKind::InputPort;
  s.waiting_node = node;
  s.capacity = graph_->in_ports(node)[port].capacity;
  s.stored = static_cast<uint32_t>(stored_locs_.size());
  stored_locs_.push_back(std::move(location));
  return loc;
}

LocId NetSim::State::open_edge_loc(uint32_t edge, LocId target) {
  PacketLocation location = PacketLocation::edge(graph_->edges()[edge]);
  LocId loc = take_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = LocationKind::Edge;
  s.edge_target = target;
  if (target != kNone) s.edge = edge;
  s.stored = static_cast<uint32_t>(stored_locs_.size());
  stored_locs_.push_back(std::move(location));
  return loc;
}

void NetSim::State::init_epoch_loc(LocId loc, const Ulid& epoch, NodeId node,
                                   PortIndex port) noexcept {
  LocSlot& s = locs_[loc];
  s.kind = port == kNone ? LocationKind::Node : LocationKind::OutputPort;
  s.epoch = epoch;
  s.owner_node = node;
  s.port = port;
}

PacketLocation NetSim::State::loc_value(LocId loc) const {
  const LocSlot& s = locs_[loc];
  if (s.stored != kNone) return stored_locs_[s.stored];
  if (s.kind == LocationKind::Node) return PacketLocation::node(s.epoch);
  return PacketLocation::output_port(s.epoch, out_ports(nodes_[s.owner_node])[s.port].shared_name);
}

void NetSim::State::close_loc(LocId loc) noexcept {
  LocSlot& s = locs_[loc];
  if (s.stored != kNone) {
    if (s.foreign) foreign_locs_.erase(stored_locs_[s.stored]);
    stored_locs_[s.stored] = PacketLocation();
    free_stored_.push_back(s.stored);
  }
  foreign_target_edge_slots_ -= s.edge_target != kNone && s.edge == kNone;
  s = LocSlot{};
  free_locs_.push_back(loc);
}

// ---------------------------------------------------------------------------------------------
// Packet lists

void NetSim::State::size_changed(LocId loc, uint32_t old_size) noexcept {
  const LocSlot& s = locs_[loc];
  const uint32_t new_size = s.size;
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
    info.waiting = info.waiting + new_size - old_size;
    if (before == 0 && info.waiting > 0) {
      waiting_nodes_.insert(s.waiting_node);
    } else if (before > 0 && info.waiting == 0) {
      waiting_nodes_.erase(s.waiting_node);
    }
  }
}

bool foreign_edge_before(const Edge& a, const Edge& b) noexcept {
  auto fields = [](const Edge& e) {
    return std::tie(e.source.node_name, e.source.port_type, e.source.port_name, e.target.node_name,
                    e.target.port_type, e.target.port_name);
  };
  return fields(a) < fields(b);
}

void NetSim::State::mark_occupied(LocId edge) noexcept {
  const LocSlot& s = locs_[edge];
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
  occupied_foreign_edges_.insert(at, edge);
}

void NetSim::State::unmark_occupied(LocId edge) noexcept {
  const LocSlot& s = locs_[edge];
  if (s.edge != kNone) {
    occupied_edges_.erase(s.edge);
    return;
  }
  occupied_foreign_edges_.erase(
      std::find(occupied_foreign_edges_.begin(), occupied_foreign_edges_.end(), edge));
}

namespace {

// A fixed pseudo-random priority per record number.
uint32_t priority_of(PacketSlot p) { return static_cast<uint32_t>(mix_bits(p)); }

}  // namespace

void NetSim::State::rotate_up(PacketSlot p) noexcept {
  PacketRecord& x = packets_[p];
  const PacketSlot q = x.up;
  PacketRecord& y = packets_[q];
  const PacketSlot g = y.up;
  if (y.left == p) {
    y.left = x.right;
    if (x.right != kNone) packets_[x.right].up = q;
    x.right = q;
  } else {
    y.right = x.left;
    if (x.left != kNone) packets_[x.left].up = q;
    x.left = q;
  }
  y.up = p;
  x.up = g;
  if (g == kNone) {
    locs_[x.loc].root = p;
  } else if (packets_[g].left == q) {
    packets_[g].left = p;
  } else {
    packets_[g].right = p;
  }
  y.count = 1 + subtree_count(y.left) + subtree_count(y.right);
  x.count = 1 + subtree_count(x.left) + subtree_count(x.right);
}

void NetSim::State::link_after(LocId loc, PacketSlot p, PacketSlot prev) noexcept {
  LocSlot& s = locs_[loc];
  PacketRecord& r = packets_[p];
  r.loc = loc;
  r.prev = prev;
  r.next = prev == kNone ? s.head : packets_[prev].next;
  if (r.prev != kNone) {
    packets_[r.prev].next = p;
  } else {
    s.head = p;
  }
  if (r.next != kNone) {
    packets_[r.next].prev = p;
  } else {
    s.tail = p;
  }
  // The tree: the new record becomes the right child of its predecessor when that has none,
  // otherwise the left child of its successor (the leftmost record of that right subtree).
  r.left = r.right = kNone;
  r.count = 1;
  if (s.root == kNone) {
    r.up = kNone;
    s.root = p;
  } else {
    if (r.prev != kNone && packets_[r.prev].right == kNone) {
      r.up = r.prev;
      packets_[r.prev].right = p;
    } else {
      r.up = r.next;
      packets_[r.next].left = p;
    }
    for (PacketSlot q = r.up; q != kNone; q = packets_[q].up) ++packets_[q].count;
    const uint32_t priority = priority_of(p);
    while (r.up != kNone && priority > priority_of(r.up)) rotate_up(p);
  }
  uint32_t old = s.size++;
  size_changed(loc, old);
}

void NetSim::State::unlink(PacketSlot p) noexcept {
  PacketRecord& r = packets_[p];
  LocSlot& s = locs_[r.loc];
  if (r.prev != kNone) {
    packets_[r.prev].next = r.next;
  } else {
    s.head = r.next;
  }
  if (r.next != kNone) {
    packets_[r.next].prev = r.prev;
  } else {
    s.tail = r.prev;
  }
  r.prev = kNone;
  r.next = kNone;
  // The tree: rotate the record down until it has at most one child, then splice it out.
  while (r.left != kNone && r.right != kNone) {
    rotate_up(priority_of(r.left) > priority_of(r.right) ? r.left : r.right);
  }
  const PacketSlot child = r.left != kNone ? r.left : r.right;
  const PacketSlot parent = r.up;
  if (child != kNone) packets_[child].up = parent;
  if (parent == kNone) {
    s.root = child;
  } else if (packets_[parent].left == p) {
    packets_[parent].left = child;
  } else {
    packets_[parent].right = child;
  }
  for (PacketSlot q = parent; q != kNone; q = packets_[q].up) --packets_[q].count;
  r.left = r.right = r.up = kNone;
  r.count = 0;
  uint32_t old = s.size--;
  size_changed(r.loc, old);
}

PacketSlot NetSim::State::packet_at(LocId loc, uint64_t index) const {
  PacketSlot p = locs_[loc].root;
  for (;;) {
    const uint32_t before = subtree_count(packets_[p].left);
    if (index < before) {
      p = packets_[p].left;
    } else if (index == before) {
      return p;
    } else {
      index -= before + 1;
      p = packets_[p].right;
    }
  }
}

PacketSlot NetSim::State::build_tree(PacketSlot first) noexcept {
  // The right spine of the tree built so far, on a stack threaded through the `up` links: each
  // new record takes the spine's records of lower priority as its left subtree (finishing their
  // counts) and becomes the right child of the record above them.
  PacketSlot top = kNone;
  for (PacketSlot x = first; x != kNone; x = packets_[x].next) {
    PacketRecord& r = packets_[x];
    const uint32_t priority = priority_of(x);
    PacketSlot last = kNone;
    while (top != kNone && priority_of(top) < priority) {
      PacketRecord& t = packets_[top];
      t.count = 1 + subtree_count(t.left) + subtree_count(t.right);
      last = top;
      top = t.up;
    }
    r.left = last;
    r.right = kNone;
    if (last != kNone) packets_[last].up = x;
    r.up = top;
    if (top != kNone) packets_[top].right = x;
    top = x;
  }
  PacketSlot root = kNone;
  while (top != kNone) {
    PacketRecord& t = packets_[top];
    t.count = 1 + subtree_count(t.left) + subtree_count(t.right);
    root = top;
    top = t.up;
  }
  return root;
}

PacketSlot NetSim::State::join_trees(PacketSlot a, PacketSlot b) noexcept {
  if (a == kNone) return b;
  if (b == kNone) return a;
  // Of equal priorities the earlier record stays above, as when the later one is linked after.
  if (priority_of(a) >= priority_of(b)) {
    PacketRecord& r = packets_[a];
    r.count += packets_[b].count;
    r.right = join_trees(r.right, b);
    packets_[r.right].up = a;
    return a;
  }
  PacketRecord& r = packets_[b];
  r.count += packets_[a].count;
  r.left = join_trees(a, r.left);
  packets_[r.left].up = b;
  return b;
}

void NetSim::State::remove_all_packets(LocId loc, std::vector<Ulid>& ids) {
  const uint32_t n = locs_[loc].size;
  if (n == 0) return;
  log_.reserve_one();
  reserve_room(ids, ids.size() + n);
  // Each record leaves the id index: in a large index, start fetching its cells a few records
  // ahead.
  constexpr int kAhead = 8;
  const bool fetch = packets_.outgrows_cache();
  PacketSlot ahead = locs_[loc].head;
  if (fetch) {
    for (int i = 0; i < kAhead && ahead != kNone; ++i, ahead = packets_[ahead].next) {
      packets_.prefetch(packets_[ahead].id.low());
    }
  }
  for (PacketSlot p = locs_[loc].head; p != kNone;) {
    if (fetch && ahead != kNone) {
      packets_.prefetch(packets_[ahead].id.low());
      ahead = packets_[ahead].next;
    }
    PacketRecord& r = packets_[p];
    const PacketSlot next = r.next;
    ids.push_back(r.id);
    r.left = r.right = r.up = kNone;
    r.count = 0;
    packets_.erase(p);
    p = next;
  }
  LocSlot& s = locs_[loc];
  s.head = s.tail = s.root = kNone;
  s.size = 0;
  size_changed(loc, n);
  log_.changes.push_back(Change{Change::Kind::LocEmptied, 0, loc, n});
}

void NetSim::State::move_all_packets(LocId from, LocId to, bool to_front) {
  const uint32_t n = locs_[from].size;
  if (n == 0) return;
  if (static_cast<uint64_t>(locs_[to].size) + n >= kNone) fault("Location is too large");
  log_.reserve_one();
  for (PacketSlot p = locs_[from].head; p != kNone; p = packets_[p].next) packets_[p].loc = to;
  LocSlot& f = locs_[from];
  LocSlot& t = locs_[to];
  const uint32_t to_size = t.size;
  // The list of `first` followed by that of `second`, into `t`.
  const PacketSlot first_head = to_front ? f.head : t.head;
  const PacketSlot first_tail = to_front ? f.tail : t.tail;
  const PacketSlot second_head = to_front ? t.head : f.head;
  const PacketSlot second_tail = to_front ? t.tail : f.tail;
  if (first_tail != kNone && second_head != kNone) {
    packets_[first_tail].next = second_head;
    packets_[second_head].prev = first_tail;
  }
  t.head = first_head != kNone ? first_head : second_head;
  t.tail = second_tail != kNone ? second_tail : first_tail;
  t.root = to_front ? join_trees(f.root, t.root) : join_trees(t.root, f.root);
  packets_[t.root].up = kNone;
  t.size = to_size + n;
  f.head = f.tail = f.root = kNone;
  f.size = 0;
  size_changed(from, n);
  size_changed(to, to_size);
  log_.changes.push_back(
      Change{Change::Kind::LocMoved, to_front ? int8_t{1} : int8_t{0}, from, to, n});
}

size_t NetSim::State::append_packets(LocId loc, Span<Ulid> ids) {
  const size_t n = ids.size();
  if (n == 0) return 0;
  if (static_cast<uint64_t>(locs_[loc].size) + n >= kNone) fault("Location is too large");
  packets_.reserve(n);
  log_.reserve_one();
  LocSlot& s = locs_[loc];
  const uint32_t old_size = s.size;
  PacketSlot first = kNone;
  size_t added = 0;
  // In a large index, start fetching each id's cells a few ids ahead.
  constexpr size_t kAhead = 8;
  const bool fetch = packets_.outgrows_cache();
  for (size_t i = 0; fetch && i < kAhead && i < n; ++i) packets_.prefetch(ids[i].low());
  for (size_t i = 0; i < n; ++i) {
    if (fetch && i + kAhead < n) packets_.prefetch(ids[i + kAhead].low());
    const Ulid& id = ids[i];
    if (packets_.find(id) != kNone) break;
    const PacketSlot p = packets_.insert(id, loc);
    ++added;
    PacketRecord& r = packets_[p];
    r.prev = s.tail;
    r.next = kNone;
    if (s.tail != kNone) {
      packets_[s.tail].next = p;
    } else {
      s.head = p;
    }
    s.tail = p;
    if (first == kNone) first = p;
  }
  if (added == 0) return 0;
  s.root = join_trees(s.root, build_tree(first));
  packets_[s.root].up = kNone;
  s.size = old_size + static_cast<uint32_t>(added);
  size_changed(loc, old_size);
  log_.changes.push_back(
      Change{Change::Kind::PacketsAppended, 0, loc, static_cast<uint32_t>(added)});
  return added;
}

PacketSlot NetSim::State::add_packet(const Ulid& id, LocId loc) {
  log_.reserve_one();
  PacketSlot p = packets_.insert(id, loc);
  link_after(loc, p, locs_[loc].tail);
  log_.changes.push_back(Change{Change::Kind::PacketAdded, 0, p});
  return p;
}

void NetSim::State::remove_packet_record(PacketSlot p) {
  log_.reserve_one();
  const PacketRecord& r = packets_[p];
  Change change{Change::Kind::PacketRemoved, 0, p, r.loc, r.prev};
  unlink(p);
  packets_.erase(p);
  log_.changes.push_back(change);
}

void NetSim::State::move_packet(PacketSlot p, LocId to) {
  log_.reserve_one();
  const PacketRecord& r = packets_[p];
  Change change{Change::Kind::Moved, 0, p, r.loc, r.prev};
  unlink(p);
  link_after(to, p, locs_[to].tail);
  log_.changes.push_back(change);
}

void NetSim::State::move_packet_to(PacketSlot p, LocId to, uint64_t index) {
  log_.reserve_one();
  const PacketRecord& r = packets_[p];
  Change change{Change::Kind::Moved, 0, p, r.loc, r.prev};
  unlink(p);
  const LocSlot& s = locs_[to];
  PacketSlot prev = index == 0 ? kNone : index >= s.size ? s.tail : packet_at(to, index - 1);
  link_after(to, p, prev);
  log_.changes.push_back(change);
}

uint64_t NetSim::State::position(PacketSlot p) const {
  const PacketRecord& r = packets_[p];
  if (r.prev == kNone) return 0;
  if (r.next == kNone) return locs_[r.loc].size - 1;
  uint64_t index = subtree_count(r.left);
  for (PacketSlot x = p, q = r.up; q != kNone; x = q, q = packets_[q].up) {
    if (packets_[q].right == x) index += subtree_count(packets_[q].left) + 1;
  }
  return index;
}

// ---------------------------------------------------------------------------------------------
// Epochs

EpochRecord* NetSim::State::find_epoch(const Ulid& id) {
  EpochSlot slot = epochs_.find(id);
  return slot == kNone ? nullptr : &epochs_[slot];
}

const EpochRecord* NetSim::State::find_epoch(const Ulid& id) const {
  EpochSlot slot = epochs_.find(id);
  return slot == kNone ? nullptr : &epochs_[slot];
}

void NetSim::State::link_into_node_list(EpochRecord& record, EpochSlot prev) noexcept {
  NodeInfo& info = nodes_[record.node];
  record.prev = prev;
  record.next = prev == kNone ? info.first_epoch : epochs_[prev].next;
  if (record.prev != kNone) {
    epochs_[record.prev].next = record.slot;
  } else {
    info.first_epoch = record.slot;
  }
  if (record.next != kNone) {
    epochs_[record.next].prev = record.slot;
  } else {
    info.last_epoch = record.slot;
  }
  ++info.epoch_list_size;
  info.has_epoch_list = true;
}

void NetSim::State::unlink_from_node_list(EpochRecord& record, bool drop_empty_entry) noexcept {
  NodeInfo& info = nodes_[record.node];
  if (record.prev != kNone) {
    epochs_[record.prev].next = record.next;
  } else {
    info.first_epoch = record.next;
  }
  if (record.next != kNone) {
    epochs_[record.next].prev = record.prev;
  } else {
    info.last_epoch = record.prev;
  }
  record.prev = record.next = kNone;
  --info.epoch_list_size;
  if (info.epoch_list_size == 0 && drop_empty_entry) info.has_epoch_list = false;
}

void NetSim::State::mark_startable(EpochRecord& record) noexcept {
  if (record.startable_pos != kNone) return;
  set_insert(startable_slots_, record.slot, record.startable_pos);
}

void NetSim::State::unmark_startable(EpochRecord& record) noexcept {
  if (record.startable_pos == kNone) return;
  set_erase(startable_slots_, record.startable_pos,
            [this](EpochSlot slot) -> uint32_t& { return epochs_[slot].startable_pos; });
}

EpochRecord& NetSim::State::make_epoch(NodeId node, InSalvo in_salvo) {
  Ulid id = Ulid::generate();
  while (epochs_.find(id) != kNone) id = Ulid::generate();
  // A large index is mostly outside the cache: start fetching the place of the next epoch's id.
  if (epochs_.outgrows_cache()) epochs_.prefetch(Ulid::next_random_low());
  EpochRecord record;
  record.id = id;
  record.node = node;
  record.state = EpochState::Startable;
  record.in_salvo = std::move(in_salvo);
  return store_epoch(std::move(record));
}

EpochRecord& NetSim::State::make_epoch(NodeId node, const Salvo& in_salvo) {
  InSalvo compact = compact_salvo(node, in_salvo);
  if (compact.condition() != kNone) return make_epoch(node, std::move(compact));
  Epoch epoch;
  epoch.id = Ulid::generate();
  while (epochs_.find(epoch.id) != kNone) epoch.id = Ulid::generate();
  epoch.in_salvo = in_salvo;
  return add_epoch(epoch, node);
}

EpochRecord& NetSim::State::add_epoch(const Epoch& epoch, NodeId node) {
  EpochRecord record;
  record.id = epoch.id;
  record.node = node;
  record.state = epoch.state;
  record.in_salvo = compact_salvo(node, epoch.in_salvo);
  if (record.in_salvo.condition() == kNone || !epoch.out_salvos.empty() ||
      !epoch.orphaned_packets.empty()) {
    EpochRecord::Extra& extra = extra_of(record);
    if (record.in_salvo.condition() == kNone) extra.in_salvo = epoch.in_salvo;
    extra.out_salvos = epoch.out_salvos;
    extra.orphaned_packets = epoch.orphaned_packets;
  }
  return store_epoch(std::move(record));
}

EpochRecord& NetSim::State::store_epoch(EpochRecord record) {
  const NodeInfo& info = nodes_[record.node];
  const size_t ports = info.out_port_count;
  // Everything that can fail comes first.
  record.out_locs.resize(ports);
  reserve_loc_slots(ports + 1);
  epochs_.reserve_one();
  reserve_room(startable_slots_, startable_slots_.size() + 1);
  log_.reserve_one();

  record.node_loc = take_loc_slot();
  init_epoch_loc(record.node_loc, record.id, record.node, kNone);
  for (PortIndex port = 0; port < ports; ++port) {
    record.out_locs[port] = take_loc_slot();
    init_epoch_loc(record.out_locs[port], record.id, record.node, port);
  }
  const bool had_list = info.has_epoch_list;
  EpochRecord& stored = epochs_.insert(std::move(record));
  if (stored.state == EpochState::Startable) mark_startable(stored);
  link_into_node_list(stored, info.last_epoch);
  log_.changes.push_back(
      Change{Change::Kind::EpochAdded, had_list ? int8_t{1} : int8_t{0}, stored.slot});
  return stored;
}

InSalvo NetSim::State::compact_salvo(NodeId node, const Salvo& salvo) const {
  const NodeInfo& info = nodes_[node];
  const auto& conditions = info.node->in_salvo_conditions;
  size_t condition = conditions.index_of(salvo.salvo_condition);
  if (condition == conditions.size()) {
    if (salvo.salvo_condition != kRequestSalvoName) return InSalvo();
    condition = InSalvo::kRequest;
  }
  InSalvo compact(static_cast<uint32_t>(condition));
  compact.reserve(salvo.packets.size());
  // A salvo names its ports in runs (a port's packets one after another): a repeated name is
  // looked up once.
  const std::string* last = nullptr;
  PortIndex i = kNone;
  for (const auto& [port, id] : salvo.packets) {
    if (last == nullptr || port != *last) {
      i = in_port_index(info, port);
      if (i == kNone) return InSalvo();
      last = &port;
    }
    compact.push_back(i, id);
  }
  return compact;
}

Salvo NetSim::State::in_salvo_value(const EpochRecord& record) const {
  const InSalvo& in = record.in_salvo;
  if (in.condition() == kNone) return *record.extra->in_salvo;
  const NodeInfo& info = nodes_[record.node];
  Salvo salvo;
  salvo.salvo_condition = in.condition() == InSalvo::kRequest
                              ? std::string(kRequestSalvoName)
                              : info.node->in_salvo_conditions.at(in.condition()).first;
  salvo.packets.reserve(in.size());
  const Span<Graph::PortEntry> ports = in_ports(info);
  for (size_t i = 0; i < in.size(); ++i) {
    salvo.packets.emplace_back(ports[in[i].port].name, in[i].id);
  }
  return salvo;
}

Epoch NetSim::State::epoch_value(const EpochRecord& record) const {
  Epoch epoch;
  epoch.id = record.id;
  epoch.node_name = *nodes_[record.node].name;
  epoch.in_salvo = in_salvo_value(record);
  epoch.state = record.state;
  if (record.extra) {
    epoch.out_salvos = record.extra->out_salvos;
    epoch.orphaned_packets = record.extra->orphaned_packets;
  }
  return epoch;
}

EpochRecord::Extra& NetSim::State::extra_of(EpochRecord& record) {
  if (!record.extra) record.extra = std::make_unique<EpochRecord::Extra>();
  return *record.extra;
}

void NetSim::State::remove_epoch(EpochRecord& record, bool drop_empty_list_entry) {
  reserve_room(log_.removed_epochs, log_.removed_epochs.size() + 1);
  log_.reserve_one();

  ChangeLog::RemovedEpoch removed;
  removed.startable = record.startable_pos != kNone;
  EpochSlot list_prev = record.prev;
  unlink_from_node_list(record, drop_empty_list_entry);
  for (size_t i = record.out_locs.size(); i-- > 0;) close_loc(record.out_locs[i]);
  close_loc(record.node_loc);
  unmark_startable(record);
  removed.record = epochs_.erase(record.slot);
  removed.record.prev = list_prev;  // where it stood in its node's list
  log_.removed_epochs.push_back(std::move(removed));
  log_.changes.push_back(Change{Change::Kind::EpochRemoved});
}

void NetSim::State::drop_added_epoch(EpochSlot slot, bool had_list) noexcept {
  EpochRecord& record = epochs_[slot];
  unlink_from_node_list(record, false);
  nodes_[record.node].has_epoch_list = had_list || nodes_[record.node].epoch_list_size > 0;
  for (size_t i = record.out_locs.size(); i-- > 0;) close_loc(record.out_locs[i]);
  close_loc(record.node_loc);
  unmark_startable(record);
  (void)epochs_.erase(slot);
}

void NetSim::State::restore_removed_epoch(ChangeLog::RemovedEpoch removed) noexcept {
  EpochRecord& saved = removed.record;
  // Its slots were freed last, the node location after the output ports: they are the last
  // entries of the free list.
  free_locs_.resize(free_locs_.size() - saved.out_locs.size() - 1);
  locs_[saved.node_loc].live = true;
  init_epoch_loc(saved.node_loc, saved.id, saved.node, kNone);
  for (PortIndex port = 0; port < saved.out_locs.size(); ++port) {
    locs_[saved.out_locs[port]].live = true;
    init_epoch_loc(saved.out_locs[port], saved.id, saved.node, port);
  }
  const EpochSlot list_prev = saved.prev;
  EpochRecord& record = epochs_.restore(std::move(saved));
  record.prev = record.next = kNone;
  record.startable_pos = kNone;
  if (removed.startable) mark_startable(record);
  link_into_node_list(record, list_prev);
}

void NetSim::State::set_epoch_state(EpochRecord& record, EpochState state) {
  reserve_room(startable_slots_, startable_slots_.size() + 1);
  log_.reserve_one();
  log_.changes.push_back(
      Change{Change::Kind::EpochState, static_cast<int8_t>(record.state), record.slot});
  record.state = state;
  if (state == EpochState::Startable) {
    mark_startable(record);
  } else {
    unmark_startable(record);
  }
}

void NetSim::State::push_out_salvo(EpochRecord& record, Salvo salvo) {
  std::vector<Salvo>& salvos = extra_of(record).out_salvos;
  reserve_room(salvos, salvos.size() + 1);
  log_.reserve_one();
  salvos.push_back(std::move(salvo));
  log_.changes.push_back(Change{Change::Kind::OutSalvoPushed, 0, record.slot});
}

void NetSim::State::pop_out_salvo(EpochRecord& record) {
  reserve_room(log_.salvos, log_.salvos.size() + 1);
  log_.reserve_one();
  std::vector<Salvo>& salvos = record.extra->out_salvos;
  log_.salvos.push_back(std::move(salvos.back()));
  salvos.pop_back();
  log_.changes.push_back(Change{Change::Kind::OutSalvoPopped, 0, record.slot});
}

void NetSim::State::append_orphans(EpochRecord& record, std::vector<OrphanedPacketInfo> orphans) {
  if (orphans.empty()) return;
  auto& list = extra_of(record).orphaned_packets;
  reserve_room(list, list.size() + orphans.size());
  log_.reserve_one();
  log_.changes.push_back(
      Change{Change::Kind::OrphansGrown, 0, record.slot, static_cast<uint32_t>(list.size())});
  for (OrphanedPacketInfo& o : orphans) list.push_back(std::move(o));
}

void NetSim::State::drop_orphan(EpochRecord& record, const Ulid& packet_id) {
  if (!record.extra) return;
  auto& list = record.extra->orphaned_packets;
  // The newest entry of the packet is the one its latest orphaning made: an earlier send may
  // have orphaned the same packet before, and its entry stays.
  const auto newest = std::find_if(list.rbegin(), list.rend(), [&](const OrphanedPacketInfo& o) {
    return o.packet_id == packet_id;
  });
  if (newest == list.rend()) return;
  std::vector<OrphanedPacketInfo> kept(list);
  kept.erase(kept.begin() + (list.rend() - newest - 1));
  reserve_room(log_.orphans, log_.orphans.size() + 1);
  log_.reserve_one();
  log_.orphans.push_back(std::move(list));
  list = std::move(kept);
  log_.changes.push_back(Change{Change::Kind::OrphansReplaced, 0, record.slot});
}

void NetSim::State::push_request(NodeId node, std::string label) {
  reserve_room(pending_, pending_.size() + 1);
  log_.reserve_one();
  pending_.emplace_back(node, std::move(label));
  log_.changes.push_back(Change{Change::Kind::RequestPushed});
}

void NetSim::State::erase_request(size_t index) {
  reserve_room(log_.requests, log_.requests.size() + 1);
  log_.reserve_one();
  log_.requests.push_back(std::move(pending_[index]));
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
  log_.changes.push_back(
      Change{Change::Kind::RequestErased, 0, kNone, static_cast<uint32_t>(index)});
}

const std::vector<std::pair<NodeId, std::string>>& NetSim::State::take_requests() {
  reserve_room(log_.taken, log_.taken.size() + 1);
  log_.reserve_one();
  log_.taken.emplace_back();
  log_.taken.back().swap(pending_);
  log_.changes.push_back(Change{Change::Kind::RequestsTaken});
  return log_.taken.back();
}

void NetSim::State::rearm_no_salvo_request(NodeId node, bool armed) {
  if (nodes_[node].on_no_salvo) set_armed(node, armed);
}

void NetSim::State::set_armed(NodeId node, std::optional<bool> armed) {
  log_.reserve_one();
  log_.changes.push_back(Change{Change::Kind::Armed, armed_flag(nodes_[node].armed), node});
  nodes_[node].armed = armed;
}

void NetSim::State::set_foreign_armed(const std::string& name) {
  reserve_room(log_.names, log_.names.size() + 1);
  log_.reserve_one();
  std::string saved = name;
  auto it = foreign_armed_.find(name);
  const int8_t before =
      armed_flag(it == foreign_armed_.end() ? std::nullopt : std::optional<bool>(it->second));
  if (it == foreign_armed_.end()) {
    foreign_armed_.emplace(name, true);
  } else {
    it->second = true;
  }
  log_.names.push_back(std::move(saved));
  log_.changes.push_back(Change{Change::Kind::ForeignArmed, before});
}

void NetSim::State::set_startup_done(bool done) {
  log_.reserve_one();
  log_.changes.push_back(Change{Change::Kind::StartupDone, startup_done_ ? int8_t{1} : int8_t{0}});
  startup_done_ = done;
}

// ---------------------------------------------------------------------------------------------
// The change log

void ChangeLog::clear_all() noexcept {
  changes.clear();
  if (changes.capacity() > kKeep) std::vector<Change>().swap(changes);
  removed_epochs.clear();
  salvos.clear();
  orphans.clear();
  requests.clear();
  taken.clear();
  names.clear();
}

void NetSim::State::revert() noexcept {
  using K = Change::Kind;
  for (size_t i = log_.changes.size(); i-- > 0;) {
    const Change& c = log_.changes[i];
    switch (c.kind) {
      case K::Moved:
        unlink(c.a);
        link_after(c.b, c.a, c.c);
        break;
      case K::PacketAdded:
        unlink(c.a);
        packets_.erase(c.a);
        break;
      case K::PacketRemoved:
        packets_.restore(c.a, c.b);
        link_after(c.b, c.a, c.c);
        break;
      case K::LocEmptied:
        // The records were freed front first: the front one comes back last, at the front.
        for (uint32_t k = 0; k < c.b; ++k) {
          const PacketSlot p = packets_.last_freed();
          packets_.restore(p, c.a);
          link_after(c.a, p, kNone);
        }
        break;
      case K::LocMoved:
        for (uint32_t k = 0; k < c.c; ++k) {
          if (c.flag != 0) {
            const PacketSlot p = locs_[c.b].head;
            unlink(p);
            link_after(c.a, p, locs_[c.a].tail);
          } else {
            const PacketSlot p = locs_[c.b].tail;
            unlink(p);
            link_after(c.a, p, kNone);
          }
        }
        break;
      case K::PacketsAppended:
        for (uint32_t k = 0; k < c.b; ++k) {
          const PacketSlot p = locs_[c.a].tail;
          unlink(p);
          packets_.erase(p);
        }
        break;
      case K::EpochAdded:
        drop_added_epoch(c.a, c.flag != 0);
        break;
      case K::EpochRemoved:
        restore_removed_epoch(std::move(log_.removed_epochs.back()));
        log_.removed_epochs.pop_back();
        break;
      case K::LocOpened:
        close_loc(c.a);
        break;
      case K::EpochState: {
        EpochRecord& r = epochs_[c.a];
        r.state = static_cast<EpochState>(c.flag);
        if (r.state == EpochState::Startable) {
          mark_startable(r);
        } else {
          unmark_startable(r);
        }
        break;
      }
      case K::OutSalvoPushed:
        epochs_[c.a].extra->out_salvos.pop_back();
        break;
      case K::OutSalvoPopped:
        epochs_[c.a].extra->out_salvos.push_back(std::move(log_.salvos.back()));
        log_.salvos.pop_back();
        break;
      case K::OrphansGrown: {
        auto& list = epochs_[c.a].extra->orphaned_packets;
        while (list.size() > c.b) list.pop_back();
        break;
      }
      case K::OrphansReplaced:
        epochs_[c.a].extra->orphaned_packets = std::move(log_.orphans.back());
        log_.orphans.pop_back();
        break;
      case K::RequestPushed:
        pending_.pop_back();
        break;
      case K::RequestErased:
        pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(c.b),
                        std::move(log_.requests.back()));
        log_.requests.pop_back();
        break;
      case K::RequestsTaken:
        pending_ = std::move(log_.taken.back());
        log_.taken.pop_back();
        break;
      case K::Armed:
        nodes_[c.a].armed = armed_from_flag(c.flag);
        break;
      case K::ForeignArmed: {
        auto it = foreign_armed_.find(log_.names.back());
        if (c.flag < 0) {
          foreign_armed_.erase(it);
        } else {
          it->second = c.flag != 0;
        }
        log_.names.pop_back();
        break;
      }
      case K::StartupDone:
        startup_done_ = c.flag != 0;
        break;
    }
  }
  log_.clear();
}

// ---------------------------------------------------------------------------------------------
// Snapshot

std::vector<Ulid> NetSim::State::packet_ids(LocId loc) const {
  std::vector<Ulid> ids;
  ids.reserve(locs_[loc].size);
  for (PacketSlot p = locs_[loc].head; p != kNone; p = packets_[p].next) {
    ids.push_back(packets_[p].id);
  }
  return ids;
}

std::vector<Ulid> NetSim::State::epoch_ids(const NodeInfo& info) const {
  std::vector<Ulid> ids;
  ids.reserve(info.epoch_list_size);
  for (EpochSlot slot = info.first_epoch; slot != kNone; slot = epochs_[slot].next) {
    ids.push_back(epochs_[slot].id);
  }
  return ids;
}

NetSimSnapshot NetSim::State::snapshot() const {
  NetSimSnapshot snap;
  std::vector<std::pair<std::string, LocId>> occupied;
  for (LocId loc = 0; loc < locs_.size(); ++loc) {
    if (locs_[loc].live && locs_[loc].size > 0) {
      occupied.emplace_back(loc_value(loc).debug_string(), loc);
    }
  }
  std::sort(occupied.begin(), occupied.end());
  for (const auto& [text, loc] : occupied) {
    snap.packets_by_location.emplace_back(loc_value(loc), packet_ids(loc));
  }
  packets_.for_each([&](PacketSlot, const PacketRecord& r) {
    snap.packets.push_back(Packet{r.id, loc_value(r.loc)});
  });
  std::sort(snap.packets.begin(), snap.packets.end(),
            [](const Packet& a, const Packet& b) { return a.id < b.id; });
  epochs_.for_each([&](const EpochRecord& r) { snap.epochs.push_back(epoch_value(r)); });
  std::sort(snap.epochs.begin(), snap.epochs.end(),
            [](const Epoch& a, const Epoch& b) { return a.id < b.id; });
  for (EpochSlot slot : startable_slots_) snap.startable_epochs.push_back(epochs_[slot].id);
  std::sort(snap.startable_epochs.begin(), snap.startable_epochs.end());
  for (const NodeInfo& info : nodes_) {
    if (!info.has_epoch_list) continue;
    snap.node_epochs.emplace_back(*info.name, epoch_ids(info));
  }
  std::sort(snap.node_epochs.begin(), snap.node_epochs.end());
  for (const auto& [node, label] : pending_)
    snap.pending_requests.emplace_back(*nodes_[node].name, label);
  for (const NodeInfo& info : nodes_) {
    if (info.armed) snap.no_salvo_request_armed.emplace_back(*info.name, *info.armed);
  }
  for (const auto& [name, armed] : foreign_armed_) {
    snap.no_salvo_request_armed.emplace_back(name, armed);
  }
  std::sort(snap.no_salvo_request_armed.begin(), snap.no_salvo_request_armed.end());
  snap.startup_requests_done = startup_done_;
  return snap;
}

}  // namespace vantle
