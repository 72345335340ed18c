// Undo from events: the given events are reverted from the last to the first, each by its kind,
// from what the event holds and the current state. Each event's checks come before its first
// change; the first failing check ends the undo, leaving the later events reverted.
//
// Beyond the checks of each kind, an event is refused (StateMismatch) where carrying it out would
// leave a packet recording a location without an entry, or an epoch of a node the graph lacks:
// a PacketMoved whose from_index lies past the end of its old location, an EpochCreated whose
// epoch still holds packets, an EpochFinished or EpochCancelled whose node is not in the graph.
// So is an event that would put a packet inside an epoch, or at an epoch's output port, that does
// not exist (a PacketDestroyed of a cancel given without the EpochCancelled, say): such a packet
// could never be used or removed again. Therefore no location of a missing epoch ever has an
// entry, and an epoch brought back finds its locations empty.
#include <algorithm>

#include "net/state.h"

namespace vantle {
namespace {

using Undo = Status<UndoActionError>;

Undo ok() { return Unit{}; }
Undo not_found(const char* what, const Ulid& id) {
  return Err(UndoActionError::not_found(std::string(what) + " " + id.to_string() + " not found"));
}
Undo mismatch(std::string text) { return Err(UndoActionError::state_mismatch(std::move(text))); }

// A packet may go to an epoch's location only while that epoch exists and has it.
Undo check_epoch_place(const NetState& state, const Ulid& packet_id,
                       const PacketLocation& location) {
  if (location.kind() != LocationKind::Node && location.kind() != LocationKind::OutputPort) {
    return ok();
  }
  LocId loc = state.find_loc(location);
  if (loc != kNone && !state.locs()[loc].foreign) return ok();
  return mismatch("packet " + packet_id.to_string() + " cannot be placed at " +
                  location.debug_string() + ", which no existing epoch has");
}

}  // namespace

Undo NetState::undo_action(const NetAction& action, EventSpan events) {
  for (size_t i = events.size(); i > 0;) {
    const size_t undone = undo_run(events, i);
    if (undone > 0) {
      i -= undone;
      continue;
    }
    --i;
    RETURN_IF_ERROR(undo_event(action.kind(), events[i]));
  }
  return ok();
}

size_t NetState::undo_run(EventSpan events, size_t end) {
  constexpr size_t kShortest = 2;  // shorter runs go one event at a time
  if (end < kShortest) return 0;
  const EventRef last = events[end - 1];
  auto removal = [](EventRef e) -> std::pair<const Ulid*, const PacketLocation*> {
    if (const auto* x = e.get_if<NetEvent::PacketDestroyed>()) return {&x->packet_id, &x->location};
    if (const auto* x = e.get_if<NetEvent::PacketConsumed>()) return {&x->packet_id, &x->location};
    return {nullptr, nullptr};
  };
  if (const auto [id, where] = removal(last); id != nullptr) {
    // Packets put back at the end of one location, the last removed first.
    size_t begin = end - 1;
    while (begin > 0) {
      const auto [prev_id, prev_where] = removal(events[begin - 1]);
      if (prev_id == nullptr || !(*prev_where == *where)) break;
      --begin;
    }
    if (end - begin < kShortest || packets().find(*id) != kNone ||
        !check_epoch_place(*this, *id, *where).ok()) {
      return 0;
    }
    std::vector<Ulid> ids;
    ids.reserve(end - begin);
    for (size_t i = end; i-- > begin;) ids.push_back(*removal(events[i]).first);
    const LocId loc = intern_loc(*where);
    return append_packets(loc, Span<Ulid>(ids.data(), ids.size()));
  }
  const auto* moved = last.get_if<NetEvent::PacketMoved>();
  if (moved == nullptr || moved->from_index != 0) return 0;
  // Every packet of a location, taken from the front of another one by one: they go back to
  // its front, the last taken first, when the events name the location's packets from its back.
  const LocId to = find_loc(moved->to_location);
  if (to == kNone || locs()[to].size < kShortest || locs()[to].size > end) return 0;
  size_t begin = end;
  for (PacketSlot p = locs()[to].tail; p != kNone; p = packets()[p].prev) {
    const auto* e = events[begin - 1].get_if<NetEvent::PacketMoved>();
    if (e == nullptr || e->packet_id != packets()[p].id || e->from_index != 0 ||
        !(e->to_location == moved->to_location) || !(e->from_location == moved->from_location)) {
      return 0;
    }
    --begin;
  }
  if (!check_epoch_place(*this, moved->packet_id, moved->from_location).ok()) return 0;
  LocId from = find_loc(moved->from_location);
  if (from == to) return 0;
  if (from == kNone) from = open_foreign_loc(moved->from_location);
  move_all_packets(to, from, true);
  return end - begin;
}

Undo NetState::restore_packet(const Ulid& packet_id, const PacketLocation& location) {
  if (packets().find(packet_id) != kNone) {
    return mismatch("packet " + packet_id.to_string() + " already exists");
  }
  RETURN_IF_ERROR(check_epoch_place(*this, packet_id, location));
  add_packet(packet_id, intern_loc(location));
  return ok();
}

Undo NetState::undo_event(NetActionKind action_kind, EventRef event) {
  switch (event.kind()) {
#define VANTLE_KIND(name, storage) \
  case NetEventKind::name:         \
    return undo(*event.get_if<NetEvent::name>(), action_kind);
    VANTLE_NET_EVENT_KINDS(VANTLE_KIND)
#undef VANTLE_KIND
  }
  fault("Undo of an event of no known kind");
}

Undo NetState::undo(const NetEvent::PacketCreated& e, NetActionKind) {
  PacketSlot p = packets().find(e.packet_id);
  if (p == kNone) return not_found("packet", e.packet_id);
  remove_packet_record(p);
  return ok();
}

Undo NetState::undo(const NetEvent::PacketConsumed& e, NetActionKind) {
  return restore_packet(e.packet_id, e.location);
}

Undo NetState::undo(const NetEvent::PacketDestroyed& e, NetActionKind) {
  return restore_packet(e.packet_id, e.location);
}

Undo NetState::undo(const NetEvent::EpochCreated& e, NetActionKind) {
  const EpochRecord* r = find_epoch(e.epoch_id);
  if (r == nullptr) return not_found("epoch", e.epoch_id);
  auto holding = [&](LocId loc) -> Undo {
    if (locs()[loc].size == 0) return ok();
    return mismatch("epoch " + e.epoch_id.to_string() + " still holds packets at " +
                    loc_value(loc).debug_string());
  };
  RETURN_IF_ERROR(holding(r->node_loc));
  for (LocId loc : r->out_locs) RETURN_IF_ERROR(holding(loc));
  remove_epoch(r->slot, true);
  return ok();
}

Undo NetState::undo(const NetEvent::EpochStarted& e, NetActionKind) {
  const EpochRecord* r = find_epoch(e.epoch_id);
  if (r == nullptr) return not_found("epoch", e.epoch_id);
  if (r->state != EpochState::Running) {
    return mismatch("epoch " + e.epoch_id.to_string() +
                    " is not in Running state, cannot undo start");
  }
  set_epoch_state(r->slot, EpochState::Startable);
  return ok();
}

Undo NetState::undo(const NetEvent::EpochFinished& e, NetActionKind) {
  return restore_epoch(e.epoch);
}

Undo NetState::undo(const NetEvent::EpochCancelled& e, NetActionKind) {
  return restore_epoch(e.epoch);
}

Undo NetState::restore_epoch(const Epoch& epoch) {
  const std::string id_text = epoch.id.to_string();
  if (find_epoch(epoch.id) != nullptr) return mismatch("epoch " + id_text + " already exists");
  NodeId n = find_node(epoch.node_name);
  if (n == kNone) {
    return mismatch("epoch " + id_text + " belongs to node '" + epoch.node_name +
                    "', which is not in the graph");
  }
  // No location of a missing epoch has an entry (packets are never put there), so the epoch's
  // locations come back empty.
  add_epoch(epoch, n);
  rearm_no_salvo_request(n, false);
  return ok();
}

Undo NetState::undo(const NetEvent::PacketMoved& e, NetActionKind) {
  PacketSlot p = packets().find(e.packet_id);
  if (p == kNone) return not_found("packet", e.packet_id);
  LocId to = find_loc(e.to_location);
  if (packets()[p].loc != to) {
    return mismatch("packet " + e.packet_id.to_string() + " is not at expected location " +
                    e.to_location.debug_string() + ", found at " +
                    loc_value(packets()[p].loc).debug_string());
  }
  LocId from = find_loc(e.from_location);
  uint64_t room = from == kNone ? 0 : locs()[from].size - (from == to ? 1 : 0);
  if (e.from_index > room) {
    return mismatch("packet " + e.packet_id.to_string() + " cannot return to index " +
                    std::to_string(e.from_index) + " of " + e.from_location.debug_string() +
                    ", which holds " + std::to_string(room) + " packets");
  }
  RETURN_IF_ERROR(check_epoch_place(*this, e.packet_id, e.from_location));
  if (from == kNone) from = open_foreign_loc(e.from_location);
  move_packet_to(p, from, e.from_index);
  return ok();
}

Undo NetState::undo(const NetEvent::OutputSalvoTriggered& e, NetActionKind action_kind) {
  // Only a SendOutputSalvo keeps its salvo in the epoch: given with another action, the event
  // takes nothing back.
  if (action_kind != NetActionKind::SendOutputSalvo) return ok();
  const EpochRecord* r = find_epoch(e.epoch_id);
  if (r == nullptr) return not_found("epoch", e.epoch_id);
  if (out_salvos(*r).empty()) {
    return mismatch("epoch " + e.epoch_id.to_string() + " has no out_salvos to pop");
  }
  pop_out_salvo(r->slot);
  return ok();
}

Undo NetState::undo(const NetEvent::PacketOrphaned& e, NetActionKind) {
  PacketSlot p = packets().find(e.packet_id);
  if (p == kNone) return not_found("packet", e.packet_id);
  if (packets()[p].loc != kOutsideNetLoc) {
    return mismatch("packet " + e.packet_id.to_string() + " is not at OutsideNet, found at " +
                    loc_value(packets()[p].loc).debug_string());
  }
  PacketLocation back = PacketLocation::output_port(e.epoch_id, e.orphaned_port_name);
  RETURN_IF_ERROR(check_epoch_place(*this, e.packet_id, back));
  move_packet(p, intern_loc(back));
  if (const EpochRecord* r = find_epoch(e.epoch_id)) drop_orphan(r->slot, e.packet_id);
  return ok();
}

Undo NetState::undo(const NetEvent::RequestCreated& e, NetActionKind) {
  switch (e.request_source) {
    case RequestCreatedSource::External:
      for (size_t i = pending().size(); i-- > 0;) {
        if (*nodes()[pending()[i].first].name == e.node_name && pending()[i].second == e.label) {
          erase_request(i);
          break;
        }
      }
      break;
    case RequestCreatedSource::OnStartup:
      set_startup_done(false);
      break;
    case RequestCreatedSource::OnNoSalvoTriggered: {
      NodeId n = find_node(e.node_name);
      if (n != kNone) {
        set_armed(n, true);
      } else {
        set_foreign_armed(e.node_name);
      }
      break;
    }
  }
  return ok();
}

// These events record what the state does not keep: nothing to take back.
Undo NetState::undo(const NetEvent::InputSalvoTriggered&, NetActionKind) { return ok(); }
Undo NetState::undo(const NetEvent::RequestCascadeResolved&, NetActionKind) { return ok(); }
Undo NetState::undo(const NetEvent::RequestEpochCreated&, NetActionKind) { return ok(); }

}  // namespace vantle
