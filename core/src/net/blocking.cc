// Blocking detection and the run-until-blocked loop.
//
// The network is blocked unless a flow step has one of these to do: an edge delivery into a port
// with room (judged per edge), a waiting node with an input salvo condition whose term holds,
// pending requests, or start-up requests not yet made. The OnNoSalvoTriggered trigger is not
// considered.
//
// The loop ends when the network is blocked, and also after a step that moved no packet when the
// network is still not blocked afterwards: then only firings that take no packets are left, the
// packet counts can no longer change, and those nodes fire again in every later step, so the
// network can never block.
#include "graph/term.h"
#include "net/state.h"

namespace vantle {

bool NetState::is_blocked() const {
  auto has_room = [this](LocId edge) { return input_probe(locs()[edge].edge_target).has_room(); };
  for (uint32_t edge = occupied_edges().next(0); edge != kNone;
       edge = occupied_edges().next(edge + 1)) {
    if (has_room(edge_locs()[edge])) return false;
  }
  for (LocId edge : occupied_foreign_edges()) {
    if (has_room(edge)) return false;
  }
  for (uint32_t node = waiting_nodes().next(0); node != kNone;
       node = waiting_nodes().next(node + 1)) {
    const NodeInfo& info = nodes()[NodeId(node)];
    auto probe = [&](const std::string& port) { return input_probe(info, port); };
    for (const auto& [name, condition] : info.node->in_salvo_conditions) {
      if (evaluate_term_with(condition.term, probe)) return false;
    }
  }
  if (!pending().empty()) return false;
  if (!startup_done() && !startup_nodes().empty()) return false;
  return true;
}

RunUntilBlockedResult NetState::run_until_blocked(const InterruptCheck& interrupt_check,
                                                  const StepEvents& step_events) {
  RunUntilBlockedResult result;
  EventList& events = scratch_events_;
  while (!is_blocked()) {
    if (interrupt_check && result.steps > 0 && result.steps % kInterruptCheckInterval == 0 &&
        interrupt_check()) {
      result.interrupted = true;
      break;
    }
    StepReport report;
    events.clear();
    (void)step_into(events, &report);  // a failed step leaves no events
    ++result.steps;
    if (step_events) {
      if (!events.empty() && !step_events(events)) {
        result.interrupted = true;
        break;
      }
    } else {
      reserve_room(result.events, result.events.size() + events.size());
      for (NetEvent& event : events) {
        event.adopt();
        result.events.push_back(std::move(event));
      }
    }
    if (report.packets_moved == 0 && !is_blocked()) {
      result.never_blocks = true;
      if (report.fired_node != kNone) result.firing_node = *nodes()[report.fired_node].name;
      break;
    }
  }
  events.clear();
  return result;
}

}  // namespace vantle
