// The caller-driven actions: packets (create, consume, destroy), epochs (start, finish, cancel,
// create), output ports and salvos, transport and requests. Each one makes every check, in the
// documented order, before its first change, then records its events in the order of the changes.
#include <unordered_set>

#include "base/fault.h"
#include "graph/term.h"
#include "net/state.h"

namespace vantle {
namespace {

using Response = NetSim::State::Response;

Response respond(NetActionResponseData::Value response) {
  return NetActionResponseData{std::move(response)};
}

Response fail(NetActionError::Value error) { return Err(NetActionError{std::move(error)}); }

bool is_full(const PortSlotSpec& spec, uint64_t count) {
  return spec.is_finite() && count >= spec.capacity;
}

}  // namespace

Response NetSim::State::do_action(const NetAction& action, EventList& events) {
  switch (action.kind()) {
    case NetActionKind::RunStep:
      return run_step(nullptr, events);
    case NetActionKind::CreatePacket:
      return create_packet(*action.get_if<NetAction::CreatePacket>(), events);
    case NetActionKind::ConsumePacket:
      return remove_packet(action.get_if<NetAction::ConsumePacket>()->packet_id, true, events);
    case NetActionKind::DestroyPacket:
      return remove_packet(action.get_if<NetAction::DestroyPacket>()->packet_id, false, events);
    case NetActionKind::StartEpoch:
      return start_epoch(*action.get_if<NetAction::StartEpoch>(), events);
    case NetActionKind::FinishEpoch:
      return finish_epoch(*action.get_if<NetAction::FinishEpoch>(), events);
    case NetActionKind::CancelEpoch:
      return cancel_epoch(*action.get_if<NetAction::CancelEpoch>(), events);
    case NetActionKind::CreateEpoch:
      return create_epoch(*action.get_if<NetAction::CreateEpoch>(), events);
    case NetActionKind::LoadPacketIntoOutputPort:
      return load_packet(*action.get_if<NetAction::LoadPacketIntoOutputPort>(), events);
    case NetActionKind::SendOutputSalvo:
      return send_output_salvo(*action.get_if<NetAction::SendOutputSalvo>(), events);
    case NetActionKind::TransportPacketToLocation:
      return transport_packet(*action.get_if<NetAction::TransportPacketToLocation>(), events);
    case NetActionKind::CreateRequest:
      return create_request(*action.get_if<NetAction::CreateRequest>(), events);
  }
  fault("Unknown action kind");
}

Response NetSim::State::create_packet(const NetAction::CreatePacket& a, EventList& events) {
  LocId loc = kOutsideNetLoc;
  if (a.epoch_id) {
    const EpochRecord* r = find_epoch(*a.epoch_id);
    if (r == nullptr) return fail(NetActionError::EpochNotFound{*a.epoch_id});
    if (r->epoch.state != EpochState::Running) {
      return fail(NetActionError::EpochNotRunning{*a.epoch_id});
    }
    loc = r->node_loc;
  }
  Ulid id = Ulid::generate();
  while (packets_.find(id) != kNone) id = Ulid::generate();
  if (packets_.outgrows_cache()) packets_.prefetch(Ulid::next_random_low());  // the next id's place
  add_packet(id, loc);
  record(events, NetEvent::PacketCreated{id});
  return respond(NetActionResponseData::Packet{id});
}

Response NetSim::State::remove_packet(const Ulid& packet_id, bool consume, EventList& events) {
  PacketSlot p = packets_.find(packet_id);
  if (p == kNone) return fail(NetActionError::PacketNotFound{packet_id});
  PacketLocation where = loc_value(packets_[p].loc);
  remove_packet_record(p);
  if (consume) {
    record(events, NetEvent::PacketConsumed{packet_id, std::move(where)});
  } else {
    record(events, NetEvent::PacketDestroyed{packet_id, std::move(where)});
  }
  return respond(NetActionResponseData::Empty{});
}

Response NetSim::State::start_epoch(const NetAction::StartEpoch& a, EventList& events) {
  EpochRecord* r = find_epoch(a.epoch_id);
  if (r == nullptr) return fail(NetActionError::EpochNotFound{a.epoch_id});
  if (r->startable_pos == kNone) return fail(NetActionError::EpochNotStartable{a.epoch_id});
  set_epoch_state(*r, EpochState::Running);
  record(events, NetEvent::EpochStarted{a.epoch_id});
  return respond(NetActionResponseData::StartedEpoch{r->epoch});
}

Response NetSim::State::finish_epoch(const NetAction::FinishEpoch& a, EventList& events) {
  const Ulid& e = a.epoch_id;
  EpochRecord* r = find_epoch(e);
  if (r == nullptr) return fail(NetActionError::EpochNotFound{e});
  if (r->epoch.state != EpochState::Running) return fail(NetActionError::EpochNotRunning{e});
  if (locs_[r->node_loc].size != 0) return fail(NetActionError::CannotFinishNonEmptyEpoch{e});
  const NodeInfo& info = nodes_[r->node];
  for (size_t i = 0; i < r->out_locs.size(); ++i) {
    if (locs_[r->out_locs[i]].size != 0) {
      return fail(NetActionError::UnsentOutputSalvo{e, out_ports(info)[i].name});
    }
  }
  rearm_no_salvo_request(r->node, true);
  Epoch before = remove_epoch(*r, false);
  Epoch finished = before;
  finished.state = EpochState::Finished;
  record(events, NetEvent::EpochFinished{std::move(before)});
  return respond(NetActionResponseData::FinishedEpoch{std::move(finished)});
}

Response NetSim::State::cancel_epoch(const NetAction::CancelEpoch& a, EventList& events) {
  const Ulid& e = a.epoch_id;
  EpochRecord* r = find_epoch(e);
  if (r == nullptr) return fail(NetActionError::EpochNotFound{e});
  rearm_no_salvo_request(r->node, true);
  // The packets inside the epoch, then those at each output port, each in arrival order.
  std::vector<PacketSlot> doomed;
  auto collect = [&](LocId loc) {
    for (PacketSlot p = locs_[loc].head; p != kNone; p = packets_[p].next) doomed.push_back(p);
  };
  collect(r->node_loc);
  for (LocId loc : r->out_locs) collect(loc);
  std::vector<Ulid> destroyed;
  destroyed.reserve(doomed.size());
  events.reserve(doomed.size() + 1);
  for (PacketSlot p : doomed) {
    Ulid id = packets_[p].id;
    PacketLocation where = loc_value(packets_[p].loc);
    remove_packet_record(p);
    record(events, NetEvent::PacketDestroyed{id, std::move(where)});
    destroyed.push_back(id);
  }
  Epoch cancelled = remove_epoch(*r, false);
  record(events, NetEvent::EpochCancelled{cancelled});
  return respond(
      NetActionResponseData::CancelledEpoch{std::move(cancelled), std::move(destroyed)});
}

Response NetSim::State::create_epoch(const NetAction::CreateEpoch& a, EventList& events) {
  uint32_t n = find_node(a.node_name);
  if (n == kNone) return fail(NetActionError::NodeNotFound{a.node_name});
  const NodeInfo& info = nodes_[n];
  const auto& pairs = a.salvo.packets;
  std::vector<std::pair<PacketSlot, LocId>> moves;
  moves.reserve(pairs.size());
  std::unordered_set<Ulid, UlidHash> seen;
  constexpr size_t kLinearScanLimit = 16;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [port, packet_id] = pairs[i];
    const uint32_t i_port = in_port_index(info, port);
    if (i_port == kNone) return fail(NetActionError::InputPortNotFound{port, a.node_name});
    PacketSlot p = packets_.find(packet_id);
    if (p == kNone) return fail(NetActionError::PacketNotFound{packet_id});
    LocId at = in_loc(info, i_port);
    // A packet named by an earlier pair has already left the port by the time this pair moves.
    bool repeated = false;
    if (pairs.size() <= kLinearScanLimit) {
      for (size_t j = 0; j < i && !repeated; ++j) repeated = pairs[j].second == packet_id;
    } else {
      repeated = !seen.insert(packet_id).second;
    }
    if (packets_[p].loc != at || repeated) {
      return fail(NetActionError::PacketNotAtInputPort{packet_id, port, a.node_name});
    }
    moves.emplace_back(p, at);
  }
  EpochRecord& r = make_epoch(n, a.salvo);
  events.reserve(moves.size() + 1);
  record(events, NetEvent::EpochCreated{r.epoch.id});
  for (const auto& [p, from] : moves) {
    uint64_t from_index = position(p);
    move_packet(p, r.node_loc);
    record(events,
        NetEvent::PacketMoved{packets_[p].id, loc_value(from), loc_value(r.node_loc), from_index});
  }
  return respond(NetActionResponseData::CreatedEpoch{r.epoch});
}

Response NetSim::State::load_packet(const NetAction::LoadPacketIntoOutputPort& a,
                                    EventList& events) {
  PacketSlot p = packets_.find(a.packet_id);
  if (p == kNone) return fail(NetActionError::PacketNotFound{a.packet_id});
  LocId from = packets_[p].loc;
  if (locs_[from].kind != LocationKind::Node) {
    return fail(NetActionError::PacketNotInAnyNode{a.packet_id});
  }
  const Ulid e = locs_[from].epoch;
  const EpochRecord* r = find_epoch(e);
  if (r == nullptr) fault("Packet is inside an epoch that does not exist: " + e.to_string());
  const NodeInfo& info = nodes_[r->node];
  const uint32_t port = out_port_index(info, a.port_name);
  if (port == kNone) return fail(NetActionError::OutputPortNotFound{a.port_name, e});
  LocId to = r->out_locs[port];
  if (is_full(out_ports(info)[port].capacity, locs_[to].size)) {
    return fail(NetActionError::OutputPortFull{a.port_name, e});
  }
  uint64_t from_index = position(p);
  move_packet(p, to);
  record(events,
      NetEvent::PacketMoved{a.packet_id, loc_value(from), loc_value(to), from_index});
  return respond(NetActionResponseData::Empty{});
}

Response NetSim::State::send_output_salvo(const NetAction::SendOutputSalvo& a,
                                          EventList& events) {
  const Ulid& e = a.epoch_id;
  const std::string& c = a.salvo_condition_name;
  EpochRecord* r = find_epoch(e);
  if (r == nullptr) return fail(NetActionError::EpochNotFound{e});
  const NodeInfo& info = nodes_[r->node];
  const size_t ci = info.node->out_salvo_conditions.index_of(c);
  if (ci == info.node->out_salvo_conditions.size()) {
    return fail(NetActionError::SalvoConditionNotFound{c, e});
  }
  const SalvoCondition& cond = info.node->out_salvo_conditions.at(ci).second;
  const Span<Graph::PortEntry> ports = out_ports(info);
  if (cond.max_salvos.is_finite()) {
    uint64_t sent = 0;
    for (const Salvo& s : r->epoch.out_salvos) sent += s.salvo_condition == c;
    if (sent >= cond.max_salvos.max) return fail(NetActionError::MaxSalvosExceeded{c, e});
  }
  bool holds = evaluate_term_with(cond.term, [&](const std::string& port) {
    PortProbe probe;
    const uint32_t i = Graph::port_index(ports, port);
    if (i != kNone) {
      probe.count = locs_[r->out_locs[i]].size;
      const PortSlotSpec& spec = ports[i].capacity;
      probe.has_limit = spec.is_finite();
      probe.limit = spec.capacity;
    }
    return probe;
  });
  if (!holds) return fail(NetActionError::SalvoConditionNotMet{c, e});

  // Select the oldest packets of each named port, changing nothing yet.
  std::vector<std::pair<uint32_t, PacketSlot>> selected;
  for (const auto& [port, count] : out_takes(info, static_cast<uint32_t>(ci))) {
    const LocSlot& s = locs_[r->out_locs[port]];
    uint64_t n = count.is_count() ? std::min<uint64_t>(count.n, s.size) : s.size;
    PacketSlot p = s.head;
    for (uint64_t i = 0; i < n; ++i, p = packets_[p].next) selected.emplace_back(port, p);
  }
  Salvo salvo;
  salvo.salvo_condition = c;
  salvo.packets.reserve(selected.size());
  for (const auto& [port, p] : selected) {
    salvo.packets.emplace_back(ports[port].name, packets_[p].id);
  }
  push_out_salvo(*r, std::move(salvo));

  events.reserve(selected.size() + 1);
  std::vector<OrphanedPacketInfo> orphans;
  const Name& condition = graph_->out_condition_name(r->node, static_cast<uint32_t>(ci));
  for (const auto& [port, p] : selected) {
    const Ulid id = packets_[p].id;
    const Name& port_name = ports[port].shared_name;
    LocId dest = out_dest(info, port);
    if (dest == kNone) {
      record(events, NetEvent::PacketOrphaned{id, e, *info.name, port_name, condition});
      orphans.push_back(OrphanedPacketInfo{id, port_name, c});
      move_packet(p, kOutsideNetLoc);
    } else {
      LocId from = packets_[p].loc;
      uint64_t from_index = position(p);
      record(events,
          NetEvent::PacketMoved{id, loc_value(from), loc_value(dest), from_index});
      move_packet(p, dest);
    }
  }
  append_orphans(*r, std::move(orphans));
  record(events, NetEvent::OutputSalvoTriggered{e, condition});
  return respond(NetActionResponseData::Empty{});
}

Response NetSim::State::transport_packet(const NetAction::TransportPacketToLocation& a,
                                         EventList& events) {
  PacketSlot p = packets_.find(a.packet_id);
  if (p == kNone) return fail(NetActionError::PacketNotFound{a.packet_id});
  LocId from = packets_[p].loc;
  const LocSlot& here = locs_[from];
  if (here.kind == LocationKind::Node || here.kind == LocationKind::OutputPort) {
    const EpochRecord* r = find_epoch(here.epoch);
    if (r != nullptr && r->epoch.state == EpochState::Running) {
      return fail(NetActionError::CannotMovePacketFromRunningEpoch{a.packet_id, here.epoch});
    }
  }
  LocId to = kNone;
  const PacketLocation& dest = a.destination;
  switch (dest.kind()) {
    case LocationKind::Node: {
      const Ulid& x = dest.get_if<PacketLocation::Node>()->epoch_id;
      const EpochRecord* r = find_epoch(x);
      if (r == nullptr) return fail(NetActionError::EpochNotFound{x});
      if (r->epoch.state == EpochState::Running) {
        return fail(NetActionError::CannotMovePacketIntoRunningEpoch{a.packet_id, x});
      }
      to = r->node_loc;
      break;
    }
    case LocationKind::InputPort: {
      const auto& x = *dest.get_if<PacketLocation::InputPort>();
      uint32_t n = find_node(x.node_name);
      if (n == kNone) return fail(NetActionError::NodeNotFound{x.node_name});
      const uint32_t i = in_port_index(nodes_[n], x.port_name);
      if (i == kNone) return fail(NetActionError::InputPortNotFound{x.port_name, x.node_name});
      to = in_loc(nodes_[n], i);
      if (is_full(locs_[to].capacity, locs_[to].size)) {
        return fail(NetActionError::InputPortFull{x.port_name, x.node_name});
      }
      break;
    }
    case LocationKind::OutputPort: {
      const auto& x = *dest.get_if<PacketLocation::OutputPort>();
      const EpochRecord* r = find_epoch(x.epoch_id);
      if (r == nullptr) return fail(NetActionError::EpochNotFound{x.epoch_id});
      if (r->epoch.state == EpochState::Running) {
        return fail(NetActionError::CannotMovePacketIntoRunningEpoch{a.packet_id, x.epoch_id});
      }
      const uint32_t i = out_port_index(nodes_[r->node], x.port_name);
      if (i == kNone) return fail(NetActionError::OutputPortNotFound{x.port_name, x.epoch_id});
      to = r->out_locs[i];
      break;
    }
    case LocationKind::Edge: {
      const Edge& edge = dest.get_if<PacketLocation::Edge>()->edge;
      const uint32_t number = graph_->edge_number(edge);
      if (number == Graph::kNone) return fail(NetActionError::EdgeNotFound{edge});
      to = edge_locs_[number];
      break;
    }
    case LocationKind::OutsideNet:
      to = kOutsideNetLoc;
      break;
  }
  uint64_t from_index = position(p);
  PacketLocation from_location = loc_value(from);
  move_packet(p, to);
  record(events,
      NetEvent::PacketMoved{a.packet_id, std::move(from_location), loc_value(to), from_index});
  return respond(NetActionResponseData::Empty{});
}

Response NetSim::State::create_request(const NetAction::CreateRequest& a, EventList& events) {
  uint32_t n = find_node(a.node_name);
  if (n == kNone) return fail(NetActionError::RequestNodeNotFound{a.node_name});
  Name label(a.label);
  push_request(n, a.label);
  record(events,
      NetEvent::RequestCreated{*nodes_[n].name, std::move(label), RequestCreatedSource::External});
  return respond(NetActionResponseData::Empty{});
}

}  // namespace vantle
