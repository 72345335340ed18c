// NetSim: the runtime state of one flow-based network and the operations on it.
//
// A simulator holds a valid graph, which it shares (the graph never changes, so sharing it is
// as good as a copy), every packet and where it is, every epoch and its state, the pending
// dependency requests and the trigger bookkeeping. It is driven through
// do_action(): every action but RunStep makes all of its checks before its first change, so an
// action that returns an error leaves the simulator unchanged and yields no events. RunStep (one
// automatic flow step) can fail after changing the state; see run_step().
//
// Every value handed out is a copy. get_startable_epochs() comes in an unspecified order. A flow
// step follows orders that the state alone decides (edges and nodes in the graph's order, ports
// by name; see flow_step.cc), so two simulators whose states read the same take the same steps.
//
// A simulator is used by one caller at a time: changes need exclusive access, the const
// operations shared access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "graph/graph.h"
#include "net/action.h"
#include "net/errors.h"
#include "net/event.h"
#include "net/location.h"
#include "net/netsim_types.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

struct NetState;  // the tables and what changes them; defined in net/state.h

class NetSim {
 public:
  // Builds a simulator on `graph` (taken over). Returns InvalidGraph, carrying every validation
  // error and the message listing them, when the graph does not validate.
  static Result<NetSim, InvalidGraph> create(Graph graph);
  // The same on a graph that the simulator shares. Requires: `graph` is not null.
  static Result<NetSim, InvalidGraph> create(std::shared_ptr<const Graph> graph);

  NetSim(const NetSim& other);  // an independent copy (sharing the graph)
  NetSim& operator=(const NetSim& other);
  NetSim(NetSim&& other) noexcept;
  NetSim& operator=(NetSim&& other) noexcept;
  ~NetSim();

  // Performs one action. Returns its response and events in recording order, or the first
  // error its checks meet (before any change, except for RunStep).
  Result<ActionOutcome, NetActionError> do_action(const NetAction& action);
  // The same, appending the events to `events` (the caller's list, so that they are made in
  // place); on an error or an exception `events` is left as it was. These events borrow the
  // names and edges of the simulator's tables (event.h): they are valid while the simulator
  // lives, unless copied or adopted. The events of every other result here are independent.
  Result<NetActionResponseData, NetActionError> do_action(const NetAction& action,
                                                          EventList& events);

  // One automatic flow step (the same as do_action with RunStep): edge deliveries, input salvos,
  // start-up requests, no-salvo requests, then all pending requests resolved into epochs.
  // Returns StepResult(made_progress) and the events, or RequestUnconnectedPort; on that error
  // the changes made before it stay, every request the step had taken is gone and its events are
  // dropped.
  Result<ActionOutcome, NetActionError> run_step();
  // The same, appending the events to `events` as do_action(action, events) does.
  Result<NetActionResponseData, NetActionError> run_step(EventList& events);

  // Whether a flow step has no edge delivery, no firing condition, no pending request and no due
  // start-up request to do (the OnNoSalvoTriggered trigger is not considered).
  bool is_blocked() const;

  // Performs flow steps while the network is not blocked and returns the events of every
  // successful step. Step errors are discarded (their changes stay). Always ends: see
  // RunUntilBlockedResult for the ways it can stop early. With `step_events`, each successful
  // step's events go to it as the step ends, instead of into the result: a long run then never
  // holds more than one step's events.
  RunUntilBlockedResult run_until_blocked(const InterruptCheck& interrupt_check = nullptr,
                                          const StepEvents& step_events = nullptr);

  // Reverts `events` (those of the most recent action, in the state it left) from the last to
  // the first. Only the kind of `action` is read. Returns the first event that cannot be
  // reverted as an UndoActionError; the events after it stay reverted.
  Status<UndoActionError> undo_action(const NetAction& action, EventSpan events);

  // Failure atomicity. Each changing call above (do_action, run_step, run_until_blocked,
  // undo_action) keeps a log of its changes. When it throws (std::bad_alloc, or an exception
  // from the interrupt check or the StepEvents function), it first takes the simulator back to
  // its state before the call.
  // After it returns, revert() takes the simulator back to that state as well (for a caller whose
  // own work on the result failed), until commit() or the next changing call drops the log.
  // Neither of the two can fail. Documented partial effects of a returned error (a failed flow
  // step, an undo that stopped part way) are changes like any other: revert() undoes them too.
  void commit() noexcept;
  void revert() noexcept;

  // Queries. Locations never seen hold nothing.
  std::optional<Packet> get_packet(const Ulid& packet_id) const;
  // The epoch, or none.
  std::optional<Epoch> get_epoch(const Ulid& epoch_id) const;
  uint64_t packet_count_at(const PacketLocation& location) const;
  // The packet ids at `location`, oldest arrival first.
  std::vector<Ulid> get_packets_at_location(const PacketLocation& location) const;
  // The ids of the epochs in state Startable, in unspecified order.
  std::vector<Ulid> get_startable_epochs() const;
  const Graph& graph() const;
  const std::shared_ptr<const Graph>& shared_graph() const;

  // Introspection, for tests and tools.
  size_t packet_count() const;
  size_t epoch_count() const;
  // Every location that has an entry in the packet index, with its ids in arrival order
  // (unspecified order of locations).
  std::vector<std::pair<PacketLocation, std::vector<Ulid>>> packet_index() const;
  // The node's epochs in creation order, or none when the node has no entry.
  std::optional<std::vector<Ulid>> node_epochs(const std::string& node_name) const;
  // (node name, label) of the pending requests, in the order made.
  std::vector<std::pair<std::string, std::string>> pending_requests() const;
  bool startup_requests_done() const;
  // The armed flag of the node's OnNoSalvoTriggered request, or none when it has no entry.
  std::optional<bool> no_salvo_request_armed(const std::string& node_name) const;
  NetSimSnapshot snapshot() const;
  // Checks every internal invariant of the state (packet table, packet index and its links,
  // bookkeeping of occupied edges and waiting nodes, epoch tables). Returns one text per broken
  // invariant; empty when the state is consistent.
  std::vector<std::string> check_invariants() const;

 private:
  explicit NetSim(std::unique_ptr<NetState> state);

  std::unique_ptr<NetState> state_;
};

}  // namespace vantle
