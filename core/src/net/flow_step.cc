// The automatic flow step. Five phases, each seeing the changes of the ones before:
//   1. every edge that holds packets delivers its oldest packet into its target input port when
//      the port has room; room counts the deliveries already planned for the port in this step,
//      so no port ends a step above its capacity;
//   2. every node with waiting packets fires its first input salvo condition whose term holds,
//      taking the packets the condition's port map names into a new Startable epoch;
//   3. once, the OnStartup requests;
//   4. the OnNoSalvoTriggered request of every waiting node that did not fire, once per arming;
//   5. every pending request is walked upstream; then one epoch is made per distinct
//      (source node, label) pair.
// Only the edges that hold packets and the nodes that have packets waiting are looked at.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/fault.h"
#include "graph/cascade.h"
#include "graph/term.h"
#include "net/state.h"

namespace vantle {

NetSim::State::Response NetSim::State::run_step(StepReport* report, EventList& events) {
  events.reserve(events.size() + occupied_edges_.size() + 4 * waiting_nodes_.size() + 4);
  ASSIGN_OR_RETURN(bool made_progress, step_into(events, report));
  return NetActionResponseData{NetActionResponseData::StepResult{made_progress}};
}

Result<bool, NetActionError> NetSim::State::step_into(EventList& events, StepReport* report) {
  StepReport local;
  StepReport& rep = report ? *report : local;
  rep = StepReport{};
  bool made_progress = false;
  const size_t first_event = events.size();

  // Phase 1: plan the deliveries on the state before any of them, then make them.
  if (!occupied_edges_.empty()) {
    std::vector<Delivery>& plan = scratch_plan_;
    plan.clear();
    std::unordered_map<LocId, uint64_t> planned;  // deliveries planned into Finite ports
    for (LocId edge : occupied_edges_) {
      const LocSlot& e = locs_[edge];
      const LocSlot& port = locs_[e.edge_target];
      if (port.capacity.is_finite()) {
        uint64_t& extra = planned[e.edge_target];
        if (port.size + extra >= port.capacity.capacity) continue;
        ++extra;
      }
      plan.push_back(Delivery{edge, e.head, e.edge_target});
    }
    for (const Delivery& d : plan) {
      move_packet(d.packet, d.port);
      emit(events,
           NetEvent::PacketMoved{packets_[d.packet].id, event_loc(d.edge), event_loc(d.port), 0});
      ++rep.packets_moved;
      made_progress = true;
    }
  }

  // Phase 2: input salvo conditions of the nodes with waiting packets.
  std::vector<uint32_t>& waiting = scratch_waiting_;
  waiting = waiting_nodes_;
  std::vector<char>& fired = scratch_fired_;
  fired.assign(waiting.size(), 0);
  for (size_t w = 0; w < waiting.size(); ++w) {
    uint32_t n = waiting[w];
    const NodeInfo& info = nodes_[n];
    auto probe = [&](const std::string& port) { return input_probe(info, port); };
    const auto& conditions = info.node->in_salvo_conditions;
    uint32_t firing = 0;
    while (firing < conditions.size() &&
           !evaluate_term_with(conditions.at(firing).second.term, probe)) {
      ++firing;
    }
    if (firing == conditions.size()) continue;
    const std::string& condition_name = conditions.at(firing).first;
    const Name& condition = graph_->in_condition_name(n, firing);
    const Span<Graph::PortEntry> ports = in_ports(info);
    std::vector<std::pair<PacketSlot, LocId>> taken;
    Salvo salvo;
    salvo.salvo_condition = condition_name;
    for (const auto& [port, count] : in_takes(info, firing)) {
      LocId loc = in_loc(info, port);
      const LocSlot& s = locs_[loc];
      uint64_t k = count.is_count() ? std::min<uint64_t>(count.n, s.size) : s.size;
      PacketSlot p = s.head;
      for (uint64_t i = 0; i < k; ++i, p = packets_[p].next) {
        taken.emplace_back(p, loc);
        salvo.packets.emplace_back(ports[port].name, packets_[p].id);
      }
    }
    EpochRecord& r = make_epoch(n, std::move(salvo));
    const Ulid e = r.epoch.id;
    const LocId inside = r.node_loc;
    emit(events, NetEvent::InputSalvoTriggered{e, Name::borrow(condition)});
    emit(events, NetEvent::EpochCreated{e});
    for (const auto& [p, from] : taken) {
      uint64_t from_index = position(p);
      move_packet(p, inside);
      emit(events,
           NetEvent::PacketMoved{packets_[p].id, event_loc(from), event_loc(inside), from_index});
      ++rep.packets_moved;
    }
    fired[w] = 1;
    rep.fired_node = n;
    made_progress = true;
  }

  // Phase 3: start-up requests, until they have been made once.
  if (!startup_done_) {
    for (uint32_t n : startup_nodes_) {
      emit(events,
           NetEvent::RequestCreated{Name::borrow(*nodes_[n].name), Name::borrow(*nodes_[n].label),
                                    RequestCreatedSource::OnStartup});
      push_request(n, *nodes_[n].label);
    }
    if (!startup_nodes_.empty()) set_startup_done(true);
  }

  // Phase 4: requests of waiting nodes that did not fire.
  for (size_t w = 0; w < waiting.size(); ++w) {
    if (fired[w]) continue;
    NodeInfo& info = nodes_[waiting[w]];
    if (!info.on_no_salvo || !info.armed.value_or(false)) continue;
    set_armed(waiting[w], false);
    emit(events, NetEvent::RequestCreated{Name::borrow(*info.name), Name::borrow(*info.label),
                                          RequestCreatedSource::OnNoSalvoTriggered});
    push_request(waiting[w], *info.label);
  }

  // Phase 5: resolve every pending request; make the request epochs only once all have walked.
  if (!pending_.empty()) {
    const std::vector<std::pair<uint32_t, std::string>>& taken_requests = take_requests();
    std::vector<std::pair<uint32_t, const std::string*>> sources;  // (node, label), distinct
    std::set<std::pair<uint32_t, std::string>> known_sources;
    for (const auto& [r, label] : taken_requests) {
      const std::vector<PortRef>& start = nodes_[r].request_start_ports;
      if (start.empty()) continue;
      auto walk = resolve_request_cascade(*graph_, start);
      if (!walk.ok()) {
        events.truncate(first_event);
        CascadeUnconnectedPort& at = walk.error();
        return Err(NetActionError{NetActionError::RequestUnconnectedPort{std::move(at.node_name),
                                                                         std::move(at.port_name)}});
      }
      std::vector<std::string>& names = walk.value();
      for (const std::string& s : names) {
        uint32_t sn = find_node(s);
        if (sn == kNone) fault("Request cascade returned a node that is not in the graph");
        if (known_sources.emplace(sn, label).second) sources.emplace_back(sn, &label);
      }
      Name resolved_label(label);
      emit(events, NetEvent::RequestCascadeResolved{std::move(names), std::move(resolved_label)});
    }
    for (const auto& [s, label] : sources) {
      EpochRecord& r = make_epoch(s, Salvo{kRequestSalvoName, {}});
      const Ulid e = r.epoch.id;
      emit(events, NetEvent::EpochCreated{e});
      emit(events, NetEvent::RequestEpochCreated{e, Name::borrow(*nodes_[s].name), Name(*label)});
      made_progress = true;
    }
  }

  return made_progress;
}

}  // namespace vantle
