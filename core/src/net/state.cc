// The simulator state: its construction, its epochs as callers see them, and the snapshot. The
// tables it keeps are in tables.cc, the invariant check in invariants.cc.
#include "net/state.h"

#include <algorithm>
#include <utility>

namespace vantle {

// ---------------------------------------------------------------------------------------------
// Construction

NetState::NetState(std::shared_ptr<const Graph> graph) : Tables(std::move(graph)) {}

// ---------------------------------------------------------------------------------------------
// Epochs

const EpochRecord& NetState::make_epoch(NodeId node, InSalvo in_salvo) {
  // A new id is drawn again while it collides with a stored epoch, so every epoch id in the table
  // is unique.
  Ulid id = Ulid::generate();
  while (epochs().find(id) != kNone) id = Ulid::generate();
  // A large index is mostly outside the cache: start fetching the place of the next epoch's id.
  if (epochs().outgrows_cache()) epochs().prefetch(Ulid::next_random_low());
  // The salvo is already compact here, so the record needs no Extra unless later changes add out
  // salvos or orphans.
  EpochRecord record;
  record.id = id;
  record.node = node;
  record.state = EpochState::Startable;
  record.in_salvo = std::move(in_salvo);
  // store_epoch opens the node location and one location per output port, links the record at the
  // end of its node's list and logs EpochAdded.
  return store_epoch(std::move(record));
}

const EpochRecord& NetState::make_epoch(NodeId node, const Salvo& in_salvo) {
  // The compact form is used whenever the node knows the condition and every port; otherwise the
  // epoch goes through add_epoch, which keeps the salvo as given.
  InSalvo compact = compact_salvo(node, in_salvo);
  if (compact.condition() != kNone) return make_epoch(node, std::move(compact));
  Epoch epoch;
  epoch.id = Ulid::generate();
  while (epochs().find(epoch.id) != kNone) epoch.id = Ulid::generate();
  epoch.in_salvo = in_salvo;
  // add_epoch compacts once more, gets condition kNone, and keeps the full salvo in the record's
  // Extra.
  return add_epoch(epoch, node);
}

const EpochRecord& NetState::add_epoch(const Epoch& epoch, NodeId node) {
  EpochRecord record;
  record.id = epoch.id;
  record.node = node;
  record.state = epoch.state;
  record.in_salvo = compact_salvo(node, epoch.in_salvo);
  // Extra is allocated only when needed: the salvo has no compact form, or the epoch already has
  // out salvos or orphaned packets.
  if (record.in_salvo.condition() == kNone || !epoch.out_salvos.empty() ||
      !epoch.orphaned_packets.empty()) {
    EpochRecord::Extra& extra = extra_of(record);
    // A record with condition kNone always gets its salvo here, and in_salvo_value depends on
    // that.
    if (record.in_salvo.condition() == kNone) extra.in_salvo = epoch.in_salvo;
    extra.out_salvos = epoch.out_salvos;
    extra.orphaned_packets = epoch.orphaned_packets;
  }
  return store_epoch(std::move(record));
}

InSalvo NetState::compact_salvo(NodeId node, const Salvo& salvo) const {
  const NodeInfo& info = nodes()[node];
  const auto& conditions = info.node->in_salvo_conditions;
  // index_of returns size() when the name is absent. For example, with conditions {"a","b"}, the
  // salvo condition "b" gives 1 and "c" gives 2.
  size_t condition = conditions.index_of(salvo.salvo_condition);
  if (condition == conditions.size()) {
    if (salvo.salvo_condition != kRequestSalvoName) return InSalvo();
    // A salvo named kRequestSalvoName is not one of the node's conditions but still has a compact
    // form, under the reserved index InSalvo::kRequest.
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
      // One unknown port makes the whole salvo non-compact, and the partly filled result is
      // dropped.
      if (i == kNone) return InSalvo();
      last = &port;
    }
    compact.push_back(i, id);
  }
  return compact;
}

Salvo NetState::in_salvo_value(const EpochRecord& record) const {
  const InSalvo& in = record.in_salvo;
  // Condition kNone means the salvo was not expressible in the node's terms, so add_epoch stored
  // it whole in Extra.
  if (in.condition() == kNone) return *record.extra->in_salvo;
  const NodeInfo& info = nodes()[record.node];
  Salvo salvo;
  salvo.salvo_condition = in.condition() == InSalvo::kRequest
                              ? std::string(kRequestSalvoName)
                              : info.node->in_salvo_conditions.at(in.condition()).first;
  salvo.packets.reserve(in.size());
  const Span<Graph::PortEntry> ports = in_ports(info);
  for (size_t i = 0; i < in.size(); ++i) {
    // Each compact entry holds an input-port index, which is turned back into that port's name.
    salvo.packets.emplace_back(ports[in[i].port].name, in[i].id);
  }
  return salvo;
}

Epoch NetState::epoch_value(const EpochRecord& record) const {
  Epoch epoch;
  epoch.id = record.id;
  epoch.node_name = *nodes()[record.node].name;
  epoch.in_salvo = in_salvo_value(record);
  epoch.state = record.state;
  if (record.extra) {
    epoch.out_salvos = record.extra->out_salvos;
    epoch.orphaned_packets = record.extra->orphaned_packets;
  }
  return epoch;
}

// ---------------------------------------------------------------------------------------------
// Snapshot

std::vector<Ulid> NetState::packet_ids(LocId loc) const {
  std::vector<Ulid> ids;
  // The location's size equals the length of its packet list, so a single reservation is enough.
  ids.reserve(locs()[loc].size);
  for (PacketSlot p = locs()[loc].head; p != kNone; p = packets()[p].next) {
    ids.push_back(packets()[p].id);
  }
  return ids;
}

std::vector<Ulid> NetState::epoch_ids(const NodeInfo& info) const {
  std::vector<Ulid> ids;
  ids.reserve(info.epochs.size);
  for (EpochSlot slot = info.epochs.head; slot != kNone; slot = epochs()[slot].next) {
    ids.push_back(epochs()[slot].id);
  }
  return ids;
}

NetSimSnapshot NetState::snapshot() const {
  NetSimSnapshot snap;
  std::vector<std::pair<std::string, LocId>> occupied;
  // Every slot index is visited, including closed ones. Only live slots that hold packets are
  // reported.
  for (LocId loc{0}; loc.n() < locs().size(); ++loc) {
    if (locs()[loc].live && locs()[loc].size > 0) {
      // Sorting by debug text makes the order of locations independent of slot numbering.
      occupied.emplace_back(loc_value(loc).debug_string(), loc);
    }
  }
  std::sort(occupied.begin(), occupied.end());
  for (const auto& [text, loc] : occupied) {
    snap.packets_by_location.emplace_back(loc_value(loc), packet_ids(loc));
  }
  // Packet records are visited in table order, then sorted by id so the snapshot is deterministic.
  packets().for_each([&](PacketSlot, const PacketRecord& r) {
    snap.packets.push_back(Packet{r.id, loc_value(r.loc)});
  });
  std::sort(snap.packets.begin(), snap.packets.end(),
            [](const Packet& a, const Packet& b) { return a.id < b.id; });
  epochs().for_each([&](const EpochRecord& r) { snap.epochs.push_back(epoch_value(r)); });
  std::sort(snap.epochs.begin(), snap.epochs.end(),
            [](const Epoch& a, const Epoch& b) { return a.id < b.id; });
  // The startable set has no order of its own, because removal swaps with the last element, so it
  // is sorted.
  for (EpochSlot slot : startable_slots()) snap.startable_epochs.push_back(epochs()[slot].id);
  std::sort(snap.startable_epochs.begin(), snap.startable_epochs.end());
  for (const NodeInfo& info : nodes()) {
    // has_epoch_list can remain true after a node's last epoch is removed, so a node may be listed
    // with no ids.
    if (!info.has_epoch_list) continue;
    snap.node_epochs.emplace_back(*info.name, epoch_ids(info));
  }
  std::sort(snap.node_epochs.begin(), snap.node_epochs.end());
  for (const auto& [node, label] : pending())
    snap.pending_requests.emplace_back(*nodes()[node].name, label);
  for (const NodeInfo& info : nodes()) {
    // armed is optional, and only nodes with a value are reported. Foreign entries are merged in
    // below and then everything is sorted together.
    if (info.armed) snap.no_salvo_request_armed.emplace_back(*info.name, *info.armed);
  }
  for (const auto& [name, armed] : foreign_armed()) {
    snap.no_salvo_request_armed.emplace_back(name, armed);
  }
  std::sort(snap.no_salvo_request_armed.begin(), snap.no_salvo_request_armed.end());
  snap.startup_requests_done = startup_done();
  return snap;
}

}  // namespace vantle
