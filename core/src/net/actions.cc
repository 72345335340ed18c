// The caller-driven actions: packets (create, consume, destroy), epochs (start, finish, cancel,
// create), output ports and salvos, transport and requests. Each one makes every check, in the
// documented order, before its first change, then records its events in the order of the changes.
#include <unordered_set>

#include "base/fault.h"
#include "graph/term.h"
#include "net/state.h"

namespace vantle {
namespace {

using Response = NetState::Response;

// A success answering `response` (a kind of NetActionResponseData), made in place.
template <typename Kind>
Response respond(Kind&& response) {
  // Builds the success side of Response in place from the response variant, so each handler
  // returns its kind struct as it is.
  return Response(std::in_place, NetActionResponseData::Value(std::forward<Kind>(response)));
}

// Every call site below comes before its handler's first change to the state, so a refused action
// leaves packets, epochs and locations as they were.
Response fail(NetActionError::Value error) { return Err(NetActionError{std::move(error)}); }
// The same for a check's result of another type.
ErrValue<NetActionError> refuse(NetActionError::Value error) {
  // A bare error value converts into any Result, so destination_loc can return it as Result<LocId,
  // NetActionError>; transport_packet then passes the error on as its own Response.
  return Err(NetActionError{std::move(error)});
}

}  // namespace

// Dispatches on the kind number; each case reads the alternative its kind names, so get_if cannot
// yield null here. ConsumePacket and DestroyPacket share remove_packet and differ only in the
// event recorded.
Response NetState::do_action(const NetAction& action, EventList& events) {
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
  // Reached only by a kind value outside the enumeration, since every listed kind returns from its
  // case.
  fault("Unknown action kind");
}

// With no epoch_id the packet starts outside the network. With one, the epoch must exist and be
// Running, and the packet goes into that epoch's node location.
Response NetState::create_packet(const NetAction::CreatePacket& action, EventList& events) {
  LocId at = kOutsideNetLoc;
  if (action.epoch_id) {
    const EpochRecord* record = find_epoch(*action.epoch_id);
    if (record == nullptr) return fail(NetActionError::EpochNotFound{*action.epoch_id});
    if (record->state != EpochState::Running) {
      return fail(NetActionError::EpochNotRunning{*action.epoch_id});
    }
    at = record->node_loc;
  }
  // Draws again until the id is absent from the packet table, so a new packet never replaces an
  // existing one.
  Ulid id = Ulid::generate();
  while (packets().find(id) != kNone) id = Ulid::generate();
  if (packets().outgrows_cache())  // tables past 512 KB: the benchmarks', not the tests'
    packets().prefetch(Ulid::next_random_low());  // the next id's place
  add_packet(id, at);
  emit(events, NetEvent::PacketCreated{id});
  return respond(NetActionResponseData::Packet{id});
}

Response NetState::remove_packet(const Ulid& packet_id, bool consume, EventList& events) {
  PacketSlot packet = packets().find(packet_id);
  if (packet == kNone) return fail(NetActionError::PacketNotFound{packet_id});
  // The location is read in event form before the record is removed, because the slot is not read
  // afterwards.
  PacketLocation where = event_loc(packets()[packet].loc);
  remove_packet_record(packet);
  if (consume) {
    emit(events, NetEvent::PacketConsumed{packet_id, std::move(where)});
  } else {
    emit(events, NetEvent::PacketDestroyed{packet_id, std::move(where)});
  }
  return respond(NetActionResponseData::Empty{});
}

Response NetState::start_epoch(const NetAction::StartEpoch& action, EventList& events) {
  const EpochRecord* record = find_epoch(action.epoch_id);
  if (record == nullptr) return fail(NetActionError::EpochNotFound{action.epoch_id});
  // Startability comes only from startable_pos: an epoch without a place there is refused,
  // whatever its state.
  if (record->startable_pos == kNone) {
    return fail(NetActionError::EpochNotStartable{action.epoch_id});
  }
  set_epoch_state(record->slot, EpochState::Running);
  emit(events, NetEvent::EpochStarted{action.epoch_id});
  // The Epoch in the response is read after the state change, so it reports Running.
  return respond(NetActionResponseData::StartedEpoch{epoch_value(*record)});
}

Response NetState::finish_epoch(const NetAction::FinishEpoch& action, EventList& events) {
  const Ulid& epoch_id = action.epoch_id;
  const EpochRecord* record = find_epoch(epoch_id);
  if (record == nullptr) return fail(NetActionError::EpochNotFound{epoch_id});
  if (record->state != EpochState::Running) {
    return fail(NetActionError::EpochNotRunning{epoch_id});
  }
  // Checks run in this order: exists, Running, nothing left inside the node, then each output port
  // in port order. The first non-empty port is reported by name, because out_locs[i] belongs to
  // out_ports(info)[i].
  if (locs()[record->node_loc].size != 0) {
    return fail(NetActionError::CannotFinishNonEmptyEpoch{epoch_id});
  }
  const NodeInfo& info = nodes()[record->node];
  for (size_t i = 0; i < record->out_locs.size(); ++i) {
    if (locs()[record->out_locs[i]].size != 0) {
      return fail(NetActionError::UnsentOutputSalvo{epoch_id, out_ports(info)[i].name});
    }
  }
  rearm_no_salvo_request(record->node, true);
  // The epoch is read before remove_epoch, and record is not used after it. The event carries the
  // epoch as it was, and the response carries a copy marked Finished.
  Epoch before = epoch_value(*record);
  remove_epoch(record->slot, false);
  Epoch finished = before;
  finished.state = EpochState::Finished;
  emit(events, NetEvent::EpochFinished{std::move(before)});
  return respond(NetActionResponseData::FinishedEpoch{std::move(finished)});
}

Response NetState::cancel_epoch(const NetAction::CancelEpoch& action, EventList& events) {
  const Ulid& epoch_id = action.epoch_id;
  const EpochRecord* record = find_epoch(epoch_id);
  // Cancelling checks only that the epoch exists, so an epoch in any state can be cancelled.
  if (record == nullptr) return fail(NetActionError::EpochNotFound{epoch_id});
  rearm_no_salvo_request(record->node, true);
  // The packets inside the epoch, then those at each output port, each in arrival order; each
  // location is emptied at once.
  size_t total = locs()[record->node_loc].size;
  // Sizes both vectors up front: for example, 2 packets inside plus output ports holding 1 and 3
  // give total 6, and events reserve room for 7, the last being EpochCancelled.
  for (LocId loc : record->out_locs) total += locs()[loc].size;
  std::vector<Ulid> destroyed;
  destroyed.reserve(total);
  events.reserve(events.size() + total + 1);
  // Each location appends its ids to destroyed in arrival order. Events start at `first`, so ids
  // from earlier locations are not emitted twice, and each event names the location its packet
  // left.
  auto destroy_all = [&](LocId loc) {
    if (locs()[loc].size == 0) return;
    const size_t first = destroyed.size();
    remove_all_packets(loc, destroyed);
    for (size_t i = first; i < destroyed.size(); ++i) {
      emit(events, NetEvent::PacketDestroyed{destroyed[i], event_loc(loc)});
    }
  };
  destroy_all(record->node_loc);
  for (LocId loc : record->out_locs) destroy_all(loc);
  // Read before remove_epoch so the event and the response both describe the epoch that existed.
  Epoch cancelled = epoch_value(*record);
  remove_epoch(record->slot, false);
  emit(events, NetEvent::EpochCancelled{cancelled});
  return respond(NetActionResponseData::CancelledEpoch{std::move(cancelled), std::move(destroyed)});
}

// Every pair is checked before anything changes. The port must be an input port of the node, the
// packet must exist, and it must sit at that port without being named by an earlier pair. The
// epoch is made and the packets are moved only after all pairs pass.
Response NetState::create_epoch(const NetAction::CreateEpoch& action, EventList& events) {
  const NodeId node = find_node(action.node_name);
  if (node == kNone) return fail(NetActionError::NodeNotFound{action.node_name});
  const NodeInfo& info = nodes()[node];
  const auto& pairs = action.salvo.packets;
  std::vector<std::pair<PacketSlot, LocId>> moves;
  moves.reserve(pairs.size());
  std::unordered_set<Ulid, UlidHash> seen;
  // Up to this many pairs, comparing each id with those of the pairs before it (at most 120
  // comparisons of two words) costs less than a hash set, which allocates a node per id.
  constexpr size_t kLinearScanLimit = 16;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [port, packet_id] = pairs[i];
    const PortIndex port_index = in_port_index(info, port);
    if (port_index == kNone) {
      return fail(NetActionError::InputPortNotFound{port, action.node_name});
    }
    PacketSlot packet = packets().find(packet_id);
    if (packet == kNone) return fail(NetActionError::PacketNotFound{packet_id});
    LocId port_loc = in_loc(info, port_index);
    // A packet named by an earlier pair has already left the port by the time this pair moves.
    bool repeated = false;
    if (pairs.size() <= kLinearScanLimit) {
      for (size_t j = 0; j < i && !repeated; ++j) repeated = pairs[j].second == packet_id;
    } else {
      // Above the limit the set is filled from pair 0 onward, so when pair i is checked it holds
      // exactly the ids of the earlier pairs.
      repeated = !seen.insert(packet_id).second;
    }
    // A repeated id gets the same error as a packet that lies elsewhere.
    if (packets()[packet].loc != port_loc || repeated) {
      return fail(NetActionError::PacketNotAtInputPort{packet_id, port, action.node_name});
    }
    moves.emplace_back(packet, port_loc);
  }
  const EpochRecord& record = make_epoch(node, action.salvo);
  events.reserve(moves.size() + 1);
  emit(events, NetEvent::EpochCreated{record.id});
  for (const auto& [packet, from] : moves) {
    // The packet's position is read before move_packet changes it, so the event records where in
    // the port the packet was.
    uint64_t from_index = position(packet);
    move_packet(packet, record.node_loc);
    emit(events, NetEvent::PacketMoved{packets()[packet].id, event_loc(from),
                                       event_loc(record.node_loc), from_index});
  }
  return respond(NetActionResponseData::CreatedEpoch{epoch_value(record)});
}

Response NetState::load_packet(const NetAction::LoadPacketIntoOutputPort& action,
                               EventList& events) {
  PacketSlot packet = packets().find(action.packet_id);
  if (packet == kNone) return fail(NetActionError::PacketNotFound{action.packet_id});
  LocId from = packets()[packet].loc;
  // Only a packet inside a node location, that is inside an epoch, can be loaded, and the port is
  // looked up among that epoch's node's output ports.
  if (locs()[from].kind != LocationKind::Node) {
    return fail(NetActionError::PacketNotInAnyNode{action.packet_id});
  }
  const Ulid epoch_id = locs()[from].epoch;
  const EpochRecord* record = find_epoch(epoch_id);
  if (record == nullptr) {  // never: no packet goes to a missing epoch's place (undo.cc)
    fault("Packet is inside an epoch that does not exist: " + epoch_id.to_string());
  }
  const NodeInfo& info = nodes()[record->node];
  const PortIndex port = out_port_index(info, action.port_name);
  if (port == kNone) return fail(NetActionError::OutputPortNotFound{action.port_name, epoch_id});
  LocId to = record->out_locs[port];
  // Capacity is checked against the target port's configured capacity before the move, so a full
  // port refuses without changes.
  if (!port_probe(to, out_ports(info)[port].capacity).has_room()) {
    return fail(NetActionError::OutputPortFull{action.port_name, epoch_id});
  }
  uint64_t from_index = position(packet);
  move_packet(packet, to);
  emit(events, NetEvent::PacketMoved{action.packet_id, event_loc(from), event_loc(to), from_index});
  return respond(NetActionResponseData::Empty{});
}

Response NetState::send_output_salvo(const NetAction::SendOutputSalvo& action, EventList& events) {
  const Ulid& epoch_id = action.epoch_id;
  const std::string& condition_name = action.salvo_condition_name;
  const EpochRecord* record = find_epoch(epoch_id);
  if (record == nullptr) return fail(NetActionError::EpochNotFound{epoch_id});
  const NodeInfo& info = nodes()[record->node];
  const size_t condition_index = info.node->out_salvo_conditions.index_of(condition_name);
  // index_of answers size() for a name that is absent, which is how a missing condition is
  // detected.
  if (condition_index == info.node->out_salvo_conditions.size()) {
    return fail(NetActionError::SalvoConditionNotFound{condition_name, epoch_id});
  }
  const SalvoCondition& salvo_condition =
      info.node->out_salvo_conditions.at(condition_index).second;
  const Span<Graph::PortEntry> ports = out_ports(info);
  // With a finite limit, earlier salvos of this condition are counted by name. For example, with
  // max 2 and two already sent, sent is 2 and the salvo is refused; an unbounded condition skips
  // the count.
  if (salvo_condition.max_salvos.is_finite()) {
    uint64_t sent = 0;
    for (const Salvo& salvo : out_salvos(*record)) {
      sent += salvo.salvo_condition == condition_name;
    }
    if (sent >= salvo_condition.max_salvos.max) {
      return fail(NetActionError::MaxSalvosExceeded{condition_name, epoch_id});
    }
  }
  // The term is evaluated against the epoch's output ports through output_probe, and only after
  // the salvo-count check.
  bool holds = evaluate_term_with(
      salvo_condition.term, [&](const std::string& port) { return output_probe(*record, port); });
  if (!holds) return fail(NetActionError::SalvoConditionNotMet{condition_name, epoch_id});

  // Select the oldest packets of each named port, changing nothing yet.
  std::vector<std::pair<PortIndex, PacketSlot>> selected;
  for (const auto& [port, count] : out_takes(info, static_cast<uint32_t>(condition_index))) {
    const LocSlot& port_slot = locs()[record->out_locs[port]];
    // A count takes at most that many packets, and any other take means all of them. For example,
    // a count of 3 on a port holding 2 takes 2, walked from head along next links.
    const uint64_t taken =
        count.is_count() ? std::min<uint64_t>(count.n, port_slot.size) : port_slot.size;
    PacketSlot packet = port_slot.head;
    for (uint64_t i = 0; i < taken; ++i, packet = packets()[packet].next) {
      selected.emplace_back(port, packet);
    }
  }
  // The salvo lists port names and packet ids in selection order and is stored on the epoch before
  // any packet moves.
  Salvo salvo;
  salvo.salvo_condition = condition_name;
  salvo.packets.reserve(selected.size());
  for (const auto& [port, packet] : selected) {
    salvo.packets.emplace_back(ports[port].name, packets()[packet].id);
  }
  push_out_salvo(record->slot, std::move(salvo));

  events.reserve(selected.size() + 1);
  std::vector<OrphanedPacketInfo> orphans;
  const Name& condition =
      graph().out_condition_name(record->node.n(), static_cast<uint32_t>(condition_index));
  for (const auto& [port, packet] : selected) {
    const Ulid id = packets()[packet].id;
    const Name& port_name = ports[port].shared_name;
    LocId dest = out_dest(info, port);
    // An output port with no destination orphans its packet. The packet is recorded in the event
    // and in orphans, then moved outside the network. Otherwise it moves to the destination, with
    // its origin and position read before the move.
    if (dest == kNone) {
      emit(events, NetEvent::PacketOrphaned{id, epoch_id, Name::borrow(*info.name),
                                            Name::borrow(port_name), Name::borrow(condition)});
      orphans.push_back(OrphanedPacketInfo{id, port_name, condition_name});
      move_packet(packet, kOutsideNetLoc);
    } else {
      LocId from = packets()[packet].loc;
      uint64_t from_index = position(packet);
      emit(events, NetEvent::PacketMoved{id, event_loc(from), event_loc(dest), from_index});
      move_packet(packet, dest);
    }
  }
  // The orphan records go to the epoch record, and the trigger event comes after every packet
  // event of this salvo.
  append_orphans(record->slot, std::move(orphans));
  emit(events, NetEvent::OutputSalvoTriggered{epoch_id, Name::borrow(condition)});
  return respond(NetActionResponseData::Empty{});
}

// Inlined into transport_packet(), its one caller.
[[gnu::always_inline]] inline Result<LocId, NetActionError> NetState::destination_loc(
    const NetAction::TransportPacketToLocation& action) const {
  // Resolves the destination without changing state, except for the location memo. A Node or
  // OutputPort destination needs an existing epoch that is not Running. An OutsideNet destination
  // falls through to kOutsideNetLoc.
  const PacketLocation& dest = action.destination;
  switch (dest.kind()) {
    case LocationKind::Node: {
      const Ulid& epoch_id = dest.get_if<PacketLocation::Node>()->epoch_id;
      const EpochRecord* record = find_epoch(epoch_id);
      if (record == nullptr) return refuse(NetActionError::EpochNotFound{epoch_id});
      if (record->state == EpochState::Running) {
        return refuse(NetActionError::CannotMovePacketIntoRunningEpoch{action.packet_id, epoch_id});
      }
      return record->node_loc;
    }
    case LocationKind::InputPort: {
      const auto& input = *dest.get_if<PacketLocation::InputPort>();
      // A memo hit skips the name lookup. On a miss the port number in Graph::ports() is
      // remembered: for example, first_port 10 plus port 2 stores 12. Capacity is checked on both
      // paths.
      LocId to = remembered_input_port(action.resolved);
      if (to == kNone) {
        const NodeId node = find_node(input.node_name);
        if (node == kNone) return refuse(NetActionError::NodeNotFound{input.node_name});
        const PortIndex port = in_port_index(nodes()[node], input.port_name);
        if (port == kNone) {
          return refuse(NetActionError::InputPortNotFound{input.port_name, input.node_name});
        }
        to = in_loc(nodes()[node], port);
        action.resolved.remember(graph().serial(), nodes()[node].first_port + port);
      }
      if (!input_probe(to).has_room()) {
        return refuse(NetActionError::InputPortFull{input.port_name, input.node_name});
      }
      return to;
    }
    case LocationKind::OutputPort: {
      const auto& output = *dest.get_if<PacketLocation::OutputPort>();
      const EpochRecord* record = find_epoch(output.epoch_id);
      if (record == nullptr) return refuse(NetActionError::EpochNotFound{output.epoch_id});
      if (record->state == EpochState::Running) {
        return refuse(
            NetActionError::CannotMovePacketIntoRunningEpoch{action.packet_id, output.epoch_id});
      }
      const PortIndex port = out_port_index(nodes()[record->node], output.port_name);
      if (port == kNone) {
        return refuse(NetActionError::OutputPortNotFound{output.port_name, output.epoch_id});
      }
      return record->out_locs[port];
    }
    case LocationKind::Edge: {
      // Any remembered number not below edge_locs().size() is resolved again from the edge's
      // value. That also covers a memo left by another graph's serial.
      uint32_t number = action.resolved.find(graph().serial());
      if (number >= edge_locs().size()) {
        const Edge& edge = dest.get_if<PacketLocation::Edge>()->edge;
        number = graph().edge_number(edge);
        if (number == kNone) return refuse(NetActionError::EdgeNotFound{edge});
        action.resolved.remember(graph().serial(), number);
      }
      return edge_locs()[number];
    }
    case LocationKind::OutsideNet:
      break;
  }
  return kOutsideNetLoc;
}

// The carry of a packet is on the path of every move from Python: flattened, so that every call
// the compiler can see into (the tables' accessors, the destination, the event) is inlined, which
// its size would otherwise stop (bench: the engine carry goal).
[[gnu::flatten]] Response NetState::transport_packet(
    const NetAction::TransportPacketToLocation& action, EventList& events) {
  PacketSlot packet = packets().find(action.packet_id);
  if (packet == kNone) return fail(NetActionError::PacketNotFound{action.packet_id});
  LocId from = packets()[packet].loc;
  const LocSlot& here = locs()[from];
  // Leaving a Node or OutputPort location is refused only when its epoch exists and is Running. It
  // is checked before the destination is resolved, so this error wins when both fail.
  if (here.kind == LocationKind::Node || here.kind == LocationKind::OutputPort) {
    const EpochRecord* record = find_epoch(here.epoch);
    if (record != nullptr && record->state == EpochState::Running) {
      return fail(NetActionError::CannotMovePacketFromRunningEpoch{action.packet_id, here.epoch});
    }
  }
  Result<LocId, NetActionError> to = destination_loc(action);
  if (!to.ok()) return Err(std::move(to).error());
  // Position and origin are captured before move_packet, which changes both.
  uint64_t from_index = position(packet);
  PacketLocation from_location = event_loc(from);
  move_packet(packet, *to);
  emit(events, NetEvent::PacketMoved{action.packet_id, std::move(from_location), event_loc(*to),
                                     from_index});
  return respond(NetActionResponseData::Empty{});
}

Response NetState::create_request(const NetAction::CreateRequest& action, EventList& events) {
  const NodeId node = find_node(action.node_name);
  if (node == kNone) return fail(NetActionError::RequestNodeNotFound{action.node_name});
  // The label's Name is made before push_request takes the action's label, and the event records
  // it with the External source.
  Name label(action.label);
  push_request(node, action.label);
  emit(events, NetEvent::RequestCreated{Name::borrow(*nodes()[node].name), std::move(label),
                                        RequestCreatedSource::External});
  return respond(NetActionResponseData::Empty{});
}

}  // namespace vantle
