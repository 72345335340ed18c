// The automatic flow step. Five phases, each seeing the changes of the ones before:
//   1. every edge that holds packets delivers its oldest packet into its target input port when
//      the port has room; the deliveries made before it in this step count against a Finite
//      port's room, so no port ends a step above its capacity;
//   2. every node with waiting packets fires its first input salvo condition whose term holds,
//      taking the packets the condition's port map names into a new Startable epoch;
//   3. once, the OnStartup requests;
//   4. the OnNoSalvoTriggered request of every waiting node that did not fire, once per arming;
//   5. every pending request is walked upstream; then one epoch is made per distinct
//      (source node, label) pair.
// Only the edges that hold packets and the nodes that have packets waiting are looked at.
//
// Every order a step follows is a function of the state that the queries show, never of the
// history that led to it: edges deliver in the graph's edge order (then edges the graph lacks,
// by value), nodes fire and make requests in the graph's node order, a salvo takes its ports in
// name order, and the pending requests are walked in the order they were made. So two states
// that read the same, such as a state and the one an action and its undo lead back to, are
// followed by the same steps.
#include <algorithm>
#include <set>

#include "base/fault.h"
#include "graph/cascade.h"
#include "graph/term.h"
#include "net/state.h"

namespace vantle {

NetState::Response NetState::run_step(StepReport* report, EventList& events) {
  events.reserve(events.size() + occupied_edges().size() + occupied_foreign_edges().size() +
                 4 * waiting_nodes().size() + 4);
  ASSIGN_OR_RETURN(bool made_progress, step_into(events, report));
  return NetActionResponseData{NetActionResponseData::StepResult{made_progress}};
}

Result<bool, NetActionError> NetState::step_into(EventList& events, StepReport* report) {
  StepReport unused;
  StepReport& step = report != nullptr ? *report : unused;
  step = StepReport{};
  const size_t first_event = events.size();
  bool made_progress = deliver_from_edges(events, step);
  made_progress |= fire_waiting_nodes(events, step);
  make_startup_requests(events);
  make_no_salvo_requests(events);
  ASSIGN_OR_RETURN(bool made_epochs, resolve_requests(events, first_event));
  return made_progress || made_epochs;
}

// Phase 1. Deliveries are made as the edges are walked, so a port's size already counts those
// made before into it.
bool NetState::deliver_from_edges(EventList& events, StepReport& step) {
  bool delivered = false;
  occupied_edges().for_each(
      [&](uint32_t edge) { delivered |= deliver_from_edge(edge_locs()[edge], events, step); });
  // An edge that empties leaves the list, and the next one takes its place.
  for (size_t i = 0; i < occupied_foreign_edges().size();) {
    const LocId edge = occupied_foreign_edges()[i];
    delivered |= deliver_from_edge(edge, events, step);
    if (i < occupied_foreign_edges().size() && occupied_foreign_edges()[i] == edge) ++i;
  }
  return delivered;
}

bool NetState::deliver_from_edge(LocId edge, EventList& events, StepReport& step) {
  const LocId port_loc = locs()[edge].edge_target;
  if (!input_probe(port_loc).has_room()) return false;
  const PacketSlot packet = locs()[edge].head;
  move_packet(packet, port_loc);
  emit(events,
       NetEvent::PacketMoved{packets()[packet].id, event_loc(edge), event_loc(port_loc), 0});
  ++step.packets_moved;
  return true;
}

// Phase 2. The waiting nodes are listed first: phase 4 goes through the same list.
bool NetState::fire_waiting_nodes(EventList& events, StepReport& step) {
  std::vector<NodeId>& waiting = scratch_waiting_;
  waiting.clear();
  waiting.reserve(waiting_nodes().size());
  waiting_nodes().for_each([&](uint32_t node) { waiting.push_back(NodeId(node)); });
  std::vector<char>& fired = scratch_fired_;
  fired.assign(waiting.size(), 0);
  bool any_fired = false;
  for (size_t w = 0; w < waiting.size(); ++w) {
    if (!fire_node(waiting[w], events, step)) continue;
    fired[w] = 1;
    step.fired_node = waiting[w];
    any_fired = true;
  }
  return any_fired;
}

bool NetState::fire_node(NodeId node, EventList& events, StepReport& step) {
  const NodeInfo& info = nodes()[node];
  auto probe = [&](const std::string& port) { return input_probe(info, port); };
  const auto& conditions = info.node->in_salvo_conditions;
  uint32_t firing = 0;
  while (firing < conditions.size() &&
         !evaluate_term_with(conditions.at(firing).second.term, probe)) {
    ++firing;
  }
  if (firing == conditions.size()) return false;

  const Name& condition = graph().in_condition_name(node.n(), firing);
  // The packets the condition takes: per port of its map, in port order, the oldest first. A
  // port whose every packet is taken moves them all at once.
  struct Take {
    LocId loc;
    uint64_t count;
    bool all;
  };
  std::vector<Take> takes;
  InSalvo salvo(firing);
  for (const auto& [port, count] : in_takes(info, firing)) {
    const LocId port_loc = in_loc(info, port);
    const LocSlot& slot = locs()[port_loc];
    const uint64_t take = count.is_count() ? std::min<uint64_t>(count.n, slot.size) : slot.size;
    if (take == 0) continue;
    salvo.reserve(salvo.size() + take);
    PacketSlot packet = slot.head;
    for (uint64_t i = 0; i < take; ++i, packet = packets()[packet].next) {
      salvo.push_back(port, packets()[packet].id);
    }
    takes.push_back(Take{port_loc, take, take == slot.size});
  }
  const EpochRecord& record = make_epoch(node, std::move(salvo));
  const Ulid epoch = record.id;
  const LocId inside = record.node_loc;
  emit(events, NetEvent::InputSalvoTriggered{epoch, Name::borrow(condition)});
  emit(events, NetEvent::EpochCreated{epoch});
  // Each packet leaves from the front of its port: position 0.
  const InSalvo& taken = record.in_salvo;  // the ids in the order of `takes`
  size_t next = 0;
  for (const Take& take : takes) {
    if (take.all) {
      move_all_packets(take.loc, inside, false);
    } else {
      for (uint64_t i = 0; i < take.count; ++i) move_packet(locs()[take.loc].head, inside);
    }
    for (uint64_t i = 0; i < take.count; ++i, ++next) {
      emit(events,
           NetEvent::PacketMoved{taken[next].id, event_loc(take.loc), event_loc(inside), 0});
    }
    step.packets_moved += take.count;
  }
  return true;
}

// Phase 3, until the requests have been made once.
void NetState::make_startup_requests(EventList& events) {
  if (startup_done()) return;
  for (NodeId node : startup_nodes()) {
    const NodeInfo& info = nodes()[node];
    emit(events, NetEvent::RequestCreated{Name::borrow(*info.name), Name::borrow(*info.label),
                                          RequestCreatedSource::OnStartup});
    push_request(node, *info.label);
  }
  if (!startup_nodes().empty()) set_startup_done(true);
}

// Phase 4, over phase 2's list of waiting nodes.
void NetState::make_no_salvo_requests(EventList& events) {
  const std::vector<NodeId>& waiting = scratch_waiting_;
  for (size_t w = 0; w < waiting.size(); ++w) {
    if (scratch_fired_[w]) continue;
    const NodeInfo& info = nodes()[waiting[w]];
    if (!info.on_no_salvo || !info.armed.value_or(false)) continue;
    set_armed(waiting[w], false);
    emit(events, NetEvent::RequestCreated{Name::borrow(*info.name), Name::borrow(*info.label),
                                          RequestCreatedSource::OnNoSalvoTriggered});
    push_request(waiting[w], *info.label);
  }
}

// Phase 5: every request walks before any request epoch is made, so that a failing walk leaves
// none. On failure the step's events from `first_event` on are removed.
Result<bool, NetActionError> NetState::resolve_requests(EventList& events, size_t first_event) {
  if (pending().empty()) return false;
  const std::vector<std::pair<NodeId, std::string>>& requests = take_requests();
  std::vector<std::pair<NodeId, const std::string*>> sources;  // (node, label), distinct
  std::set<std::pair<NodeId, std::string>> known_sources;
  for (const auto& [requester, label] : requests) {
    const std::vector<PortRef>& start = nodes()[requester].request_start_ports;
    if (start.empty()) continue;
    auto walk = resolve_request_cascade(graph(), start);
    if (!walk.ok()) {
      events.truncate(first_event);
      CascadeUnconnectedPort& at = walk.error();
      return Err(NetActionError{NetActionError::RequestUnconnectedPort{std::move(at.node_name),
                                                                       std::move(at.port_name)}});
    }
    std::vector<std::string>& names = *walk;
    for (const std::string& name : names) {
      const NodeId source = find_node(name);
      if (source == kNone) fault("Request cascade returned a node that is not in the graph");
      if (known_sources.emplace(source, label).second) sources.emplace_back(source, &label);
    }
    emit(events, NetEvent::RequestCascadeResolved{std::move(names), Name(label)});
  }
  for (const auto& [source, label] : sources) {
    const Ulid epoch = make_epoch(source, InSalvo(InSalvo::kRequest)).id;
    emit(events, NetEvent::EpochCreated{epoch});
    emit(events,
         NetEvent::RequestEpochCreated{epoch, Name::borrow(*nodes()[source].name), Name(*label)});
  }
  return !sources.empty();
}

}  // namespace vantle
