// Construction of the simulator state, the location table, the packet index and its lists, the
// packet table, epochs, queries and the invariant check.
#include "net/state.h"

#include <algorithm>
#include <utility>

#include "base/fault.h"

namespace vantle {

// ---------------------------------------------------------------------------------------------
// IdIndex, PacketTable, EpochTable

IdIndex::IdIndex() : cells_(16, kEmptyCell), mask_(15) {}

uint32_t IdIndex::tag_of(const Ulid& id) {
  return static_cast<uint32_t>(static_cast<uint64_t>(UlidHash()(id)) >> 32);
}

void IdIndex::place(uint64_t cell) {
  auto tag = static_cast<uint32_t>(cell >> 32);
  size_t i = tag & mask_;
  while (cells_[i] != kEmptyCell) i = (i + 1) & mask_;
  cells_[i] = cell;
}

void IdIndex::grow() {
  std::vector<uint64_t> old;
  old.swap(cells_);
  cells_.assign(old.size() * 2, kEmptyCell);
  mask_ = cells_.size() - 1;
  for (uint64_t cell : old) {
    if (cell != kEmptyCell) place(cell);
  }
}

void IdIndex::insert(const Ulid& id, uint32_t slot) {
  if ((size_ + 1) * 4 > cells_.size() * 3) grow();
  place((static_cast<uint64_t>(tag_of(id)) << 32) | slot);
  ++size_;
}

void IdIndex::erase(const Ulid& id, uint32_t slot) {
  uint32_t tag = tag_of(id);
  uint64_t target = (static_cast<uint64_t>(tag) << 32) | slot;
  size_t i = tag & mask_;
  while (cells_[i] != target) {
    if (cells_[i] == kEmptyCell) fault("Record missing from its id index");
    i = (i + 1) & mask_;
  }
  // Backward-shift deletion: pull later cells of the probe run into the hole.
  for (size_t j = i;;) {
    j = (j + 1) & mask_;
    uint64_t cell = cells_[j];
    if (cell == kEmptyCell) break;
    size_t ideal = static_cast<uint32_t>(cell >> 32) & mask_;
    if (((j - ideal) & mask_) >= ((j - i) & mask_)) {
      cells_[i] = cell;
      i = j;
    }
  }
  cells_[i] = kEmptyCell;
  --size_;
}

std::vector<uint32_t> IdIndex::slots() const {
  std::vector<uint32_t> out;
  for (uint64_t cell : cells_) {
    if (cell != kEmptyCell) out.push_back(static_cast<uint32_t>(cell));
  }
  return out;
}

PacketSlot PacketTable::insert(const Ulid& id, LocId loc) {
  PacketSlot slot;
  if (free_ != kNone) {
    slot = free_;
    free_ = records_[slot].next;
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
  index_.insert(id, slot);
  return slot;
}

void PacketTable::erase(PacketSlot slot) {
  PacketRecord& r = records_[slot];
  index_.erase(r.id, slot);
  r.loc = kNone;
  r.prev = kNone;
  r.next = free_;
  free_ = slot;
}

bool PacketTable::consistent() const {
  std::vector<uint32_t> slots = index_.slots();
  for (uint32_t slot : slots) {
    if (slot >= records_.size() || records_[slot].loc == kNone) return false;
    if (find(records_[slot].id) != slot) return false;
  }
  size_t used = 0;
  for (const PacketRecord& r : records_) used += r.loc != kNone;
  return used == slots.size();
}

EpochRecord& EpochTable::insert(EpochRecord record) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    if (records_.size() >= kNone) fault("Epoch table is full");
    slot = static_cast<uint32_t>(records_.size());
    records_.push_back(EpochRecord{});
  }
  index_.insert(record.epoch.id, slot);
  EpochRecord& r = records_[slot];
  r = std::move(record);
  r.live = true;
  r.slot = slot;
  return r;
}

void EpochTable::erase(uint32_t slot) {
  index_.erase(records_[slot].epoch.id, slot);
  records_[slot] = EpochRecord{};
  free_.push_back(slot);
}

bool EpochTable::consistent() const {
  std::vector<uint32_t> slots = index_.slots();
  for (uint32_t slot : slots) {
    if (slot >= records_.size() || !records_[slot].live || records_[slot].slot != slot)
      return false;
    if (find(records_[slot].epoch.id) != slot) return false;
  }
  size_t used = 0;
  for (size_t i = 0; i < records_.size(); ++i) used += records_[i].live;
  return used == slots.size();
}

// ---------------------------------------------------------------------------------------------
// Construction

namespace {

bool lists_trigger(const Node& node, DependencyRequestTrigger trigger) {
  if (!node.dependency_request_config) return false;
  const auto& triggers = node.dependency_request_config->triggers;
  return std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
}

template <typename T>
void set_insert(std::vector<T>& set, T item, uint32_t& pos) {
  pos = static_cast<uint32_t>(set.size());
  set.push_back(item);
}

}  // namespace

NetSim::State::State(Graph g) : graph(std::move(g)) {
  open_loc(PacketLocation::outside_net(), false);

  // Nodes first, so that locations can be classified by node.
  nodes_.reserve(graph.nodes().size());
  for (const auto& [name, node] : graph.nodes()) {
    node_index_.emplace(name, static_cast<uint32_t>(nodes_.size()));
    NodeInfo info;
    info.name = name;
    info.node = &node;
    for (const auto& [port, spec] : node.in_ports) {
      info.in_port_index.emplace(port, static_cast<uint32_t>(info.in_port_names.size()));
      info.in_port_names.push_back(port);
    }
    for (const auto& [port, spec] : node.out_ports) {
      info.out_port_index.emplace(port, static_cast<uint32_t>(info.out_port_names.size()));
      info.out_port_names.push_back(port);
      info.out_caps.push_back(spec.slots_spec);
    }
    info.on_startup = lists_trigger(node, DependencyRequestTrigger::OnStartup);
    info.on_no_salvo = lists_trigger(node, DependencyRequestTrigger::OnNoSalvoTriggered);
    if (node.dependency_request_config) info.label = node.dependency_request_config->label;
    if (info.on_no_salvo) info.armed = 1;
    nodes_.push_back(std::move(info));
  }
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    NodeInfo& info = nodes_[n];
    for (const std::string& port : info.in_port_names) {
      LocId loc = open_loc(PacketLocation::input_port(info.name, port), false);
      locs_[loc].capacity = info.node->in_ports.at(port).slots_spec;
      nodes_[n].in_locs.push_back(loc);
    }
    if (nodes_[n].on_startup) startup_nodes_.push_back(n);
  }
  for (const Edge& edge : graph.edges()) {
    edge_locs_.emplace(edge, open_loc(PacketLocation::edge(edge), false));
  }
  for (NodeInfo& info : nodes_) {
    for (const std::string& port : info.out_port_names) {
      const Edge* edge = graph.get_edge_by_tail(PortRef{info.name, PortType::Output, port});
      info.out_dest.push_back(edge ? edge_locs_.at(*edge) : kNone);
    }
    const Node& node = *info.node;
    for (uint32_t i = 0; i < node.in_salvo_conditions.size(); ++i) {
      InCondition c;
      c.index = i;
      for (const auto& [port, count] : node.in_salvo_conditions.at(i).second.ports) {
        auto it = info.in_port_index.find(port);
        if (it != info.in_port_index.end()) c.takes.emplace_back(it->second, count);
      }
      info.in_conditions.push_back(std::move(c));
    }
    for (uint32_t i = 0; i < node.out_salvo_conditions.size(); ++i) {
      OutCondition c;
      for (const auto& [port, count] : node.out_salvo_conditions.at(i).second.ports) {
        auto it = info.out_port_index.find(port);
        if (it != info.out_port_index.end()) c.takes.emplace_back(it->second, count);
      }
      info.out_conditions.push_back(std::move(c));
      info.out_condition_index.emplace(node.out_salvo_conditions.at(i).first, i);
    }
  }
  for (const Edge& edge : graph.dependency_edges()) {
    uint32_t n = find_node(edge.target.node_name);
    if (n != kNone) nodes_[n].request_start_ports.push_back(edge.target);
  }
}

void NetSim::State::rebind_graph() {
  for (NodeInfo& info : nodes_) {
    info.node = graph.find_node(info.name);
    if (info.node == nullptr) fault("Node missing from the simulator's graph");
  }
}

// ---------------------------------------------------------------------------------------------
// Locations

uint32_t NetSim::State::find_node(const std::string& name) const {
  auto it = node_index_.find(name);
  return it == node_index_.end() ? kNone : it->second;
}

LocId NetSim::State::find_loc(const PacketLocation& location) const {
  switch (location.kind()) {
    case LocationKind::OutsideNet:
      return kOutsideNetLoc;
    case LocationKind::InputPort: {
      const auto& x = *location.get_if<PacketLocation::InputPort>();
      uint32_t n = find_node(x.node_name);
      if (n != kNone) {
        auto it = nodes_[n].in_port_index.find(x.port_name);
        if (it != nodes_[n].in_port_index.end()) return nodes_[n].in_locs[it->second];
      }
      break;
    }
    case LocationKind::Edge: {
      auto it = edge_locs_.find(location.get_if<PacketLocation::Edge>()->edge);
      if (it != edge_locs_.end()) return it->second;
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
        const NodeInfo& info = nodes_[r->node];
        auto it = info.out_port_index.find(x.port_name);
        if (it != info.out_port_index.end()) return r->out_locs[it->second];
      }
      break;
    }
  }
  if (foreign_locs_.empty()) return kNone;
  auto it = foreign_locs_.find(location);
  return it == foreign_locs_.end() ? kNone : it->second;
}

LocId NetSim::State::intern_loc(const PacketLocation& location) {
  LocId loc = find_loc(location);
  return loc != kNone ? loc : open_loc(location, true);
}

LocId NetSim::State::new_loc_slot() {
  LocId loc;
  if (!free_locs_.empty()) {
    loc = free_locs_.back();
    free_locs_.pop_back();
  } else {
    if (locs_.size() >= kNone) fault("Location table is full");
    loc = static_cast<LocId>(locs_.size());
    locs_.push_back(LocSlot{});
  }
  LocSlot& s = locs_[loc];
  s = LocSlot{};
  s.live = true;
  return loc;
}

LocId NetSim::State::open_loc(PacketLocation location, bool foreign) {
  LocId loc = new_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = location.kind();
  s.foreign = foreign;
  if (const auto* in = location.get_if<PacketLocation::InputPort>()) {
    s.waiting_node = find_node(in->node_name);
  } else if (const auto* e = location.get_if<PacketLocation::Edge>()) {
    // An edge delivers into the input port named by its target, when the graph has that port.
    uint32_t n = find_node(e->edge->target.node_name);
    if (n != kNone) {
      auto it = nodes_[n].in_port_index.find(e->edge->target.port_name);
      if (it != nodes_[n].in_port_index.end()) s.edge_target = nodes_[n].in_locs[it->second];
    }
  } else if (const auto* x = location.get_if<PacketLocation::Node>()) {
    s.epoch = x->epoch_id;
  } else if (const auto* x = location.get_if<PacketLocation::OutputPort>()) {
    s.epoch = x->epoch_id;
  }
  if (foreign) foreign_locs_.emplace(location, loc);
  if (!free_stored_.empty()) {
    s.stored = free_stored_.back();
    free_stored_.pop_back();
    stored_locs_[s.stored] = std::move(location);
  } else {
    s.stored = static_cast<uint32_t>(stored_locs_.size());
    stored_locs_.push_back(std::move(location));
  }
  return loc;
}

LocId NetSim::State::open_epoch_loc(const Ulid& epoch, uint32_t node, uint32_t port) {
  LocId loc = kNone;
  if (!foreign_locs_.empty()) {
    PacketLocation location =
        port == kNone ? PacketLocation::node(epoch)
                      : PacketLocation::output_port(epoch, nodes_[node].out_port_names[port]);
    auto it = foreign_locs_.find(location);
    if (it != foreign_locs_.end()) {
      // Take over the foreign entry: from now on the epoch owns it.
      loc = it->second;
      foreign_locs_.erase(it);
      LocSlot& s = locs_[loc];
      s.foreign = false;
      stored_locs_[s.stored] = PacketLocation();
      free_stored_.push_back(s.stored);
      s.stored = kNone;
    }
  }
  if (loc == kNone) loc = new_loc_slot();
  LocSlot& s = locs_[loc];
  s.kind = port == kNone ? LocationKind::Node : LocationKind::OutputPort;
  s.epoch = epoch;
  s.owner_node = node;
  s.port = port;
  return loc;
}

PacketLocation NetSim::State::loc_value(LocId loc) const {
  const LocSlot& s = locs_[loc];
  if (s.stored != kNone) return stored_locs_[s.stored];
  if (s.kind == LocationKind::Node) return PacketLocation::node(s.epoch);
  return PacketLocation::output_port(s.epoch, nodes_[s.owner_node].out_port_names[s.port]);
}

void NetSim::State::close_loc(LocId loc) {
  LocSlot& s = locs_[loc];
  if (!s.live || s.size != 0) fault("Closing a location entry that still holds packets");
  if (s.stored != kNone) {
    if (s.foreign) foreign_locs_.erase(stored_locs_[s.stored]);
    stored_locs_[s.stored] = PacketLocation();
    free_stored_.push_back(s.stored);
  }
  s = LocSlot{};
  free_locs_.push_back(loc);
}

// ---------------------------------------------------------------------------------------------
// Packet lists

void NetSim::State::size_changed(LocId loc, uint32_t old_size) {
  LocSlot& s = locs_[loc];
  uint32_t new_size = s.size;
  if (s.edge_target != kNone) {
    if (old_size == 0 && new_size > 0) {
      set_insert(occupied_edges_, loc, s.occupied_pos);
    } else if (old_size > 0 && new_size == 0) {
      uint32_t pos = s.occupied_pos;
      LocId last = occupied_edges_.back();
      occupied_edges_[pos] = last;
      locs_[last].occupied_pos = pos;
      occupied_edges_.pop_back();
      s.occupied_pos = kNone;
    }
  }
  if (s.waiting_node != kNone) {
    NodeInfo& info = nodes_[s.waiting_node];
    uint64_t before = info.waiting;
    info.waiting = info.waiting + new_size - old_size;
    if (before == 0 && info.waiting > 0) {
      set_insert(waiting_nodes_, s.waiting_node, info.waiting_pos);
    } else if (before > 0 && info.waiting == 0) {
      uint32_t pos = info.waiting_pos;
      uint32_t last = waiting_nodes_.back();
      waiting_nodes_[pos] = last;
      nodes_[last].waiting_pos = pos;
      waiting_nodes_.pop_back();
      info.waiting_pos = kNone;
    }
  }
}

void NetSim::State::append(LocId loc, PacketSlot p) {
  LocSlot& s = locs_[loc];
  PacketRecord& r = packets_[p];
  r.loc = loc;
  r.next = kNone;
  r.prev = s.tail;
  if (s.tail != kNone) {
    packets_[s.tail].next = p;
  } else {
    s.head = p;
  }
  s.tail = p;
  uint32_t old = s.size++;
  size_changed(loc, old);
}

void NetSim::State::unlink(PacketSlot p) {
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
  uint32_t old = s.size--;
  size_changed(r.loc, old);
}

void NetSim::State::insert_at(LocId loc, PacketSlot p, uint64_t index) {
  LocSlot& s = locs_[loc];
  if (index >= s.size) {
    append(loc, p);
    return;
  }
  // Find the packet now at `index`, walking from the nearer end.
  PacketSlot at;
  if (index <= s.size / 2) {
    at = s.head;
    for (uint64_t i = 0; i < index; ++i) at = packets_[at].next;
  } else {
    at = s.tail;
    for (uint64_t i = s.size - 1; i > index; --i) at = packets_[at].prev;
  }
  PacketRecord& r = packets_[p];
  r.loc = loc;
  r.next = at;
  r.prev = packets_[at].prev;
  if (r.prev != kNone) {
    packets_[r.prev].next = p;
  } else {
    s.head = p;
  }
  packets_[at].prev = p;
  uint32_t old = s.size++;
  size_changed(loc, old);
}

uint64_t NetSim::State::position(PacketSlot p) const {
  // Walk towards both ends at once; the first end reached gives the position.
  PacketSlot back = packets_[p].prev;
  PacketSlot forward = packets_[p].next;
  for (uint64_t steps = 0;; ++steps) {
    if (back == kNone) return steps;
    if (forward == kNone) return locs_[packets_[p].loc].size - 1 - steps;
    back = packets_[back].prev;
    forward = packets_[forward].next;
  }
}

void NetSim::State::move_packet(PacketSlot p, LocId to) {
  unlink(p);
  append(to, p);
}

// ---------------------------------------------------------------------------------------------
// Epochs

EpochRecord* NetSim::State::find_epoch(const Ulid& id) {
  uint32_t slot = epochs_.find(id);
  return slot == kNone ? nullptr : &epochs_[slot];
}

const EpochRecord* NetSim::State::find_epoch(const Ulid& id) const {
  uint32_t slot = epochs_.find(id);
  return slot == kNone ? nullptr : &epochs_[slot];
}

void NetSim::State::link_into_node_list(EpochRecord& record) {
  NodeInfo& info = nodes_[record.node];
  record.prev = info.last_epoch;
  record.next = kNone;
  if (info.last_epoch != kNone) {
    epochs_[info.last_epoch].next = record.slot;
  } else {
    info.first_epoch = record.slot;
  }
  info.last_epoch = record.slot;
  ++info.epoch_list_size;
  info.has_epoch_list = true;
}

void NetSim::State::unlink_from_node_list(EpochRecord& record, bool drop_empty_entry) {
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

EpochRecord& NetSim::State::make_epoch(uint32_t node, Salvo in_salvo) {
  Ulid id = Ulid::generate();
  while (epochs_.find(id) != kNone) id = Ulid::generate();
  const NodeInfo& info = nodes_[node];
  EpochRecord record;
  record.epoch.id = id;
  record.epoch.node_name = info.name;
  record.epoch.in_salvo = std::move(in_salvo);
  record.epoch.state = EpochState::Startable;
  record.node = node;
  record.node_loc = open_epoch_loc(id, node, kNone);
  record.out_locs.reserve(info.out_port_names.size());
  for (uint32_t port = 0; port < info.out_port_names.size(); ++port) {
    record.out_locs.push_back(open_epoch_loc(id, node, port));
  }
  EpochRecord& stored = epochs_.insert(std::move(record));
  mark_startable(stored);
  link_into_node_list(stored);
  return stored;
}

void NetSim::State::erase_epoch(EpochRecord& record, bool drop_empty_list_entry) {
  unlink_from_node_list(record, drop_empty_list_entry);
  close_loc(record.node_loc);
  for (LocId loc : record.out_locs) close_loc(loc);
  unmark_startable(record);
  epochs_.erase(record.slot);
}

void NetSim::State::mark_startable(EpochRecord& record) {
  if (record.startable_pos != kNone) return;
  record.startable_pos = static_cast<uint32_t>(startable_slots_.size());
  startable_slots_.push_back(record.slot);
}

void NetSim::State::unmark_startable(EpochRecord& record) {
  uint32_t pos = record.startable_pos;
  if (pos == kNone) return;
  uint32_t last = startable_slots_.back();
  startable_slots_[pos] = last;
  startable_slots_.pop_back();
  record.startable_pos = kNone;
  if (last != record.slot) epochs_[last].startable_pos = pos;
}

void NetSim::State::rearm_no_salvo_request(uint32_t node, bool armed) {
  NodeInfo& info = nodes_[node];
  if (info.on_no_salvo) info.armed = armed ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Snapshot and invariants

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
    std::vector<Ulid> ids;
    for (PacketSlot p = locs_[loc].head; p != kNone; p = packets_[p].next) {
      ids.push_back(packets_[p].id);
    }
    snap.packets_by_location.emplace_back(loc_value(loc), std::move(ids));
  }
  packets_.for_each([&](PacketSlot, const PacketRecord& r) {
    snap.packets.push_back(Packet{r.id, loc_value(r.loc)});
  });
  std::sort(snap.packets.begin(), snap.packets.end(),
            [](const Packet& a, const Packet& b) { return a.id < b.id; });
  epochs_.for_each([&](const EpochRecord& r) { snap.epochs.push_back(r.epoch); });
  std::sort(snap.epochs.begin(), snap.epochs.end(),
            [](const Epoch& a, const Epoch& b) { return a.id < b.id; });
  for (uint32_t slot : startable_slots_) snap.startable_epochs.push_back(epochs_[slot].epoch.id);
  std::sort(snap.startable_epochs.begin(), snap.startable_epochs.end());
  for (const NodeInfo& info : nodes_) {
    if (!info.has_epoch_list) continue;
    std::vector<Ulid> ids;
    for (uint32_t slot = info.first_epoch; slot != kNone; slot = epochs_[slot].next) {
      ids.push_back(epochs_[slot].epoch.id);
    }
    snap.node_epochs.emplace_back(info.name, std::move(ids));
  }
  std::sort(snap.node_epochs.begin(), snap.node_epochs.end());
  for (const auto& [node, label] : pending_)
    snap.pending_requests.emplace_back(nodes_[node].name, label);
  for (const NodeInfo& info : nodes_) {
    if (info.armed >= 0) snap.no_salvo_request_armed.emplace_back(info.name, info.armed == 1);
  }
  for (const auto& [name, armed] : foreign_armed_) {
    snap.no_salvo_request_armed.emplace_back(name, armed);
  }
  std::sort(snap.no_salvo_request_armed.begin(), snap.no_salvo_request_armed.end());
  snap.startup_requests_done = startup_done_;
  return snap;
}

std::vector<std::string> NetSim::State::check_invariants() const {
  std::vector<std::string> problems;
  auto fail = [&](std::string text) { problems.push_back(std::move(text)); };

  if (!packets_.consistent()) fail("packet table index disagrees with its records");

  // Every live slot: its list, its size, its lookup.
  size_t listed = 0;
  std::vector<uint64_t> waiting(nodes_.size(), 0);
  std::vector<LocId> occupied;
  for (LocId loc = 0; loc < locs_.size(); ++loc) {
    const LocSlot& s = locs_[loc];
    if (!s.live) continue;
    PacketLocation location = loc_value(loc);
    std::string where = location.debug_string();
    if (location.kind() != s.kind) fail("kind of " + where + " is wrong");
    uint64_t n = 0;
    PacketSlot prev = kNone;
    for (PacketSlot p = s.head; p != kNone && n <= packets_.size(); p = packets_[p].next) {
      const PacketRecord& r = packets_[p];
      if (r.loc != loc)
        fail("packet " + r.id.to_string() + " listed at " + where + " records another location");
      if (r.prev != prev) fail("broken back link at " + where);
      prev = p;
      ++n;
    }
    if (prev != s.tail) fail("wrong tail at " + where);
    if (n != s.size)
      fail("size of " + where + " is " + std::to_string(s.size) + ", list holds " +
           std::to_string(n));
    listed += n;
    if (find_loc(location) != loc) fail("lookup of " + where + " does not find its entry");
    if ((s.stored == kNone) != (s.owner_node != kNone))
      fail("entry " + where + " has no owner and no value");
    if (s.foreign) {
      auto it = foreign_locs_.find(location);
      if (it == foreign_locs_.end() || it->second != loc)
        fail("foreign entry " + where + " not indexed");
    }
    if (s.waiting_node != kNone) waiting[s.waiting_node] += s.size;
    if (s.edge_target != kNone && s.size > 0) occupied.push_back(loc);
    if ((s.occupied_pos != kNone) != (s.edge_target != kNone && s.size > 0)) {
      fail("occupied-edge mark of " + where + " is wrong");
    }
  }
  if (listed != packets_.size())
    fail("packet index lists " + std::to_string(listed) + " packets, table holds " +
         std::to_string(packets_.size()));
  for (const auto& [location, loc] : foreign_locs_) {
    if (loc >= locs_.size() || !locs_[loc].live || !locs_[loc].foreign) {
      fail("foreign index names a dead entry for " + location.debug_string());
    }
  }
  packets_.for_each([&](PacketSlot, const PacketRecord& r) {
    if (r.loc >= locs_.size() || !locs_[r.loc].live) {
      fail("packet " + r.id.to_string() + " records a location without an entry");
    }
  });

  // Occupied edges and waiting nodes.
  std::vector<LocId> marked = occupied_edges_;
  std::sort(marked.begin(), marked.end());
  if (marked != occupied) fail("occupied-edge set disagrees with the edge entries");
  for (uint32_t i = 0; i < occupied_edges_.size(); ++i) {
    if (locs_[occupied_edges_[i]].occupied_pos != i) fail("occupied-edge position is wrong");
  }
  std::vector<uint32_t> expected_waiting;
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    if (nodes_[n].waiting != waiting[n])
      fail("waiting count of node " + nodes_[n].name + " is wrong");
    if (waiting[n] > 0) expected_waiting.push_back(n);
    if ((nodes_[n].waiting_pos != kNone) != (waiting[n] > 0))
      fail("waiting mark of node " + nodes_[n].name + " is wrong");
  }
  std::vector<uint32_t> marked_nodes = waiting_nodes_;
  std::sort(marked_nodes.begin(), marked_nodes.end());
  if (marked_nodes != expected_waiting) fail("waiting-node set disagrees with the input ports");

  // Epochs.
  if (!epochs_.consistent()) fail("epoch table index disagrees with its records");
  size_t startable = 0;
  epochs_.for_each([&](const EpochRecord& record) {
    const Ulid& id = record.epoch.id;
    std::string name = "epoch " + id.to_string();
    if (record.node >= nodes_.size() || nodes_[record.node].name != record.epoch.node_name) {
      fail(name + " names the wrong node");
      return;
    }
    bool is_startable = record.epoch.state == EpochState::Startable;
    startable += is_startable;
    if (is_startable != (record.startable_pos != kNone)) {
      fail(name + " startable set disagrees with its state");
    }
    if (record.startable_pos != kNone && (record.startable_pos >= startable_slots_.size() ||
                                          startable_slots_[record.startable_pos] != record.slot)) {
      fail(name + " has the wrong startable position");
    }
    if (record.node_loc >= locs_.size() || !locs_[record.node_loc].live ||
        loc_value(record.node_loc) != PacketLocation::node(id)) {
      fail(name + " has no node entry");
    }
    const NodeInfo& info = nodes_[record.node];
    if (record.out_locs.size() != info.out_port_names.size()) {
      fail(name + " has the wrong output-port entries");
    }
    for (size_t i = 0; i < record.out_locs.size() && i < info.out_port_names.size(); ++i) {
      LocId loc = record.out_locs[i];
      if (loc >= locs_.size() || !locs_[loc].live ||
          loc_value(loc) != PacketLocation::output_port(id, info.out_port_names[i])) {
        fail(name + " has no entry for output port " + info.out_port_names[i]);
      }
    }
  });
  if (startable != startable_slots_.size())
    fail("startable set holds epochs that are not Startable");

  // Epoch lists by node.
  uint64_t in_lists = 0;
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    const NodeInfo& info = nodes_[n];
    if (!info.has_epoch_list && info.epoch_list_size != 0) {
      fail("node " + info.name + " lists epochs without an entry");
    }
    uint32_t prev = kNone;
    uint64_t count = 0;
    for (uint32_t slot = info.first_epoch; slot != kNone && count <= epochs_.size();
         slot = epochs_[slot].next) {
      const EpochRecord& r = epochs_[slot];
      if (!r.live || r.node != n) {
        fail("epoch list of node " + info.name + " is broken");
        break;
      }
      if (r.prev != prev) fail("epoch list of node " + info.name + " has a broken back link");
      prev = slot;
      ++count;
    }
    if (count != info.epoch_list_size)
      fail("epoch list of node " + info.name + " has the wrong size");
    if (prev != info.last_epoch)
      fail("epoch list of node " + info.name + " has the wrong last epoch");
    in_lists += count;
  }
  if (in_lists != epochs_.size()) fail("epoch lists by node do not hold every epoch exactly once");
  return problems;
}

}  // namespace vantle
