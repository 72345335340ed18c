// The simulator's state, NetState (internal to the engine): its tables (tables.h), with the
// actions, the flow step, blocking and undo that change them only through the tables' logged
// operations, and the epochs and the snapshot as callers see them. It does not include netsim.h:
// what it shares with NetSim's interface is in netsim_types.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/span.h"
#include "graph/graph.h"
#include "net/action.h"
#include "net/errors.h"
#include "net/event.h"
#include "net/location.h"
#include "net/netsim_types.h"
#include "net/tables.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

// What one flow step did, beyond its result.
struct StepReport {
  uint64_t packets_moved = 0;
  NodeId fired_node = kNone;  // some node that fired in phase 2
};
struct NetState : Tables {
  // --- construction (state.cc)
  explicit NetState(std::shared_ptr<const Graph> graph);
  // A copy shares the graph, so the NodeInfo pointers into it hold for the copy too; every other
  // link between the tables is a number.
  NetState(const NetState& other) = default;
  NetState& operator=(const NetState&) = delete;

  // --- actions (actions.cc)
  // Each action appends its events to `events` in recording order and returns its response; an
  // action that fails its checks appends nothing.
  using Response = Result<NetActionResponseData, NetActionError>;
  Response do_action(const NetAction& action, EventList& events);
  Response create_packet(const NetAction::CreatePacket& a, EventList& events);
  Response remove_packet(const Ulid& packet_id, bool consume, EventList& events);
  Response start_epoch(const NetAction::StartEpoch& a, EventList& events);
  Response finish_epoch(const NetAction::FinishEpoch& a, EventList& events);
  Response cancel_epoch(const NetAction::CancelEpoch& a, EventList& events);
  Response create_epoch(const NetAction::CreateEpoch& a, EventList& events);
  Response load_packet(const NetAction::LoadPacketIntoOutputPort& a, EventList& events);
  Response send_output_salvo(const NetAction::SendOutputSalvo& a, EventList& events);
  Response transport_packet(const NetAction::TransportPacketToLocation& a, EventList& events);
  // The slot of the transport's destination, after its checks in order (the epoch exists and is
  // not running, the node and port exist, an input port has room), or the first that fails. An
  // input port or an edge found by name is remembered in the action's cache.
  Result<LocId, NetActionError> destination_loc(
      const NetAction::TransportPacketToLocation& a) const;
  Response create_request(const NetAction::CreateRequest& a, EventList& events);

  // --- flow step (flow_step.cc)
  // One step: its events appended to `events` (none when it fails), and its StepResult.
  Response run_step(StepReport* report, EventList& events);
  // The step itself: appends its events to `events` and returns made_progress. On failure the
  // events it appended are removed again.
  Result<bool, NetActionError> step_into(EventList& events, StepReport* report);
  // Its phases, in order. Each appends its events and returns whether it made progress.
  bool deliver_from_edges(EventList& events, StepReport& step);
  bool fire_waiting_nodes(EventList& events, StepReport& step);
  void make_startup_requests(EventList& events);
  void make_no_salvo_requests(EventList& events);
  Result<bool, NetActionError> resolve_requests(EventList& events, size_t first_event);
  // Delivers the oldest packet of the edge slot into its target port, if the port has room.
  bool deliver_from_edge(LocId edge, EventList& events, StepReport& step);
  // Fires the node's first input salvo condition that holds, if one does.
  bool fire_node(NodeId node, EventList& events, StepReport& step);

  // --- blocking (blocking.cc)
  bool is_blocked() const;
  RunUntilBlockedResult run_until_blocked(const InterruptCheck& interrupt_check,
                                          const StepEvents& step_events);

  // --- undo (undo.cc)
  Status<UndoActionError> undo_action(const NetAction& action, EventSpan events);
  // Undoes one event: its kind's undo() below.
  Status<UndoActionError> undo_event(NetActionKind action_kind, EventRef event);
  // One undo per event kind: its checks, then the changes that take the event back. The action
  // kind is that of the action whose events are undone.
#define VANTLE_KIND(name, storage) \
  Status<UndoActionError> undo(const NetEvent::name& event, NetActionKind action_kind);
  VANTLE_NET_EVENT_KINDS(VANTLE_KIND)
#undef VANTLE_KIND
  // An epoch that finished or was cancelled, brought back.
  Status<UndoActionError> restore_epoch(const Epoch& epoch);
  Status<UndoActionError> restore_packet(const Ulid& packet_id, const PacketLocation& location);
  // Undoes, at once, the run of events that ends before `end` when they refill one location:
  // packets destroyed or consumed at one location, or every packet of a location moved there from
  // the front of one other. Returns how many of the events it undid (0: none form such a run, or
  // the first of them fails a check, which undo_event() then reports).
  size_t undo_run(EventSpan events, size_t end);

  // --- epochs (state.cc)
  // Makes a Startable epoch of node `node` with `in_salvo`. Returns the record.
  const EpochRecord& make_epoch(NodeId node, InSalvo in_salvo);
  // The same with a salvo given by name (kept in the node's terms when it is in them).
  const EpochRecord& make_epoch(NodeId node, const Salvo& in_salvo);
  // Adds `epoch` of node `node` (in its state) with empty location entries, at the end of its
  // node's list; a Startable one joins the startable set. Returns the record.
  const EpochRecord& add_epoch(const Epoch& epoch, NodeId node);
  // The salvo in the terms of node `node`, or an InSalvo of condition kNone when it names a
  // condition or a port the node lacks.
  InSalvo compact_salvo(NodeId node, const Salvo& salvo) const;
  // The epoch as callers see it.
  Epoch epoch_value(const EpochRecord& record) const;
  Salvo in_salvo_value(const EpochRecord& record) const;
  // The output salvos sent so far, in order.
  Span<Salvo> out_salvos(const EpochRecord& record) const {
    if (!record.extra) return Span<Salvo>();
    return Span<Salvo>(record.extra->out_salvos.data(), record.extra->out_salvos.size());
  }

  // Appends an event of one kind's fields, stamped now, made in place. On failure nothing
  // changes.
  template <typename Fields>
  static void emit(EventList& events, Fields&& fields) {
    events.emplace_back(current_timestamp(), std::forward<Fields>(fields));
  }

  // --- queries (state.cc; the invariant check in invariants.cc)
  NetSimSnapshot snapshot() const;
  // The ids of the packets at the location, in arrival order.
  std::vector<Ulid> packet_ids(LocId loc) const;
  // The ids of the node's epochs, in its list's order.
  std::vector<Ulid> epoch_ids(const NodeInfo& info) const;
  // A description of every broken invariant of the tables; empty when they hold.
  std::vector<std::string> check_invariants() const;

 private:
  // Scratch buffers of the flow step, kept to avoid allocating in every step.
  EventList scratch_events_;             // one step's events in run_until_blocked
  std::vector<NodeId> scratch_waiting_;  // phase 2's waiting nodes, for phase 4
  std::vector<char> scratch_fired_;      // by scratch_waiting_: whether the node fired
};

}  // namespace vantle
