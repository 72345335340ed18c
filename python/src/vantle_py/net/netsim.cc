// class NetSim:                              # not subclassable, compares by identity
//     def __new__(cls, graph: Graph) -> NetSim
//     def do_action(self, action: NetAction) -> tuple[NetActionResponseData, list[NetEvent]]
//     def is_blocked(self) -> bool
//     def run_until_blocked(self) -> list[NetEvent]
//     def run_step(self) -> tuple[bool, list[NetEvent]]
//     def undo_action(self, action: NetAction, events: list[NetEvent]) -> None
//     def packet_count_at(self, location: PacketLocation) -> int
//     def get_packets_at_location(self, location: PacketLocation) -> list[ulid.ULID]
//     def get_epoch(self, epoch_id) -> Epoch | None
//     def get_startable_epochs(self) -> list[ulid.ULID]
//     def get_packet(self, packet_id) -> Packet | None
//     graph: Graph                           # read-only, a new object on every read
//     __repr__: "Net(graph=Graph(nodes={n}, edges={m}))"
//
// do_action, run_step, run_until_blocked and undo_action hold the simulator exclusively; every
// other member holds it shared. Arguments are parsed before the hold is taken; the hold covers the
// conversions of the arguments (which may run Python code: str() of an id, the ulid import) and
// the building of the results. run_until_blocked emits its never-blocks warning under a shared
// hold instead, so that warning filters and hooks may read the simulator (but not change it).
//
// Failure atomicity: each of the four changing members either returns its result or raises with
// the simulator as it was before the call. The engine keeps a log of the call's changes until
// commit(); a CommitOrRevert guard commits once every Python object of the result is made, and
// reverts the engine when the call ends otherwise: an error while making the results (memory),
// an exception unwinding (a forced unwind included), a signal handler's exception during
// run_until_blocked, or a warnings filter that turns the never-blocks warning into an error. The
// documented errors that keep their partial effects (a failed flow step, an undo that stopped part
// way) commit them and raise; their exception object is made before the commit, so the raising
// cannot fail afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantle_py/binding/convert.h"
#include "vantle_py/binding/hold.h"
#include "vantle_py/errors/exceptions.h"
#include "vantle_py/graph/graph.h"
#include "vantle_py/net/epoch.h"
#include "vantle_py/net/ids.h"
#include "vantle_py/net/net_action.h"
#include "vantle_py/net/net_event.h"
#include "vantle_py/net/netsim.h"
#include "vantle_py/net/packet_location.h"
#include "vantle_py/net/response.h"

namespace vantle::py {
namespace {

// --- lifecycle ---------------------------------------------------------------------------------

// Takes the graph under a shared hold on the Graph object and builds the simulator on it (the
// graph never changes, so the simulator shares it). An invalid graph raises GraphValidationError
// with the message that lists every validation error.
Result<vantle::NetSim, Error> netsim_new(const Args& args) {
  ASSIGN_OR_RETURN(GraphPtr graph, args.get(0, graph_from_python));
  Result<vantle::NetSim, vantle::InvalidGraph> sim = vantle::NetSim::create(std::move(graph));
  if (!sim.ok()) return Err(graph_validation_exception(std::move(sim).error().message));
  return *std::move(sim);
}

// --- actions -----------------------------------------------------------------------------------

// The engine's change of one call, kept revertible until the call's results are made: reverted
// when the guard is destroyed without commit() (an error returned, or an exception unwinding).
// Made right after the engine call returns; an engine call that throws has reverted itself.
class CommitOrRevert {
 public:
  explicit CommitOrRevert(vantle::NetSim& sim) : sim_(sim) {}
  CommitOrRevert(const CommitOrRevert&) = delete;
  CommitOrRevert& operator=(const CommitOrRevert&) = delete;
  ~CommitOrRevert() {
    if (!committed_) sim_.revert();
  }
  void commit() {
    sim_.commit();
    committed_ = true;
  }

 private:
  vantle::NetSim& sim_;
  bool committed_ = false;
};

// Raises `error`, an engine error whose effects stay: its exception object is made first, and
// only then is the change committed. When making it fails (memory), that failure is raised and
// the change reverted.
Result<Ref, Error> fail_keeping_effects(CommitOrRevert& change, Error error) {
  RETURN_IF_ERROR(error.materialize());
  change.commit();
  return Err(std::move(error));
}

// The list the engine records one call's events in: the objects take them over, a chunk at a
// time while the call runs once it has made a chunk (a cancel of an epoch holding many packets, a
// step taking many), so that the engine's events never fill fresh memory of their own. A chunk's
// objects are made while the simulator is mid-call, under the call's exclusive hold, as those of
// run_until_blocked's steps are; when making them fails (memory), the rest are dropped and the
// call's result is that error. They count only when the call succeeds. Making them may run
// Python code (a garbage collection that the allocation starts runs finalizers), which may end
// the thread with a forced unwind: nothing between the engine's append and take_chunk is
// noexcept, so the unwind passes through the engine, which reverts the call on its way out.
class CallEvents {
 public:
  static constexpr size_t kChunk = 1024;  // 90 KB of engine events

  CallEvents() { events_.set_sink(kChunk, &take_chunk, this); }
  CallEvents(const CallEvents&) = delete;
  CallEvents& operator=(const CallEvents&) = delete;

  vantle::EventList& events() noexcept { return events_; }
  // The list of every event's object, in order; the error of a chunk that failed first.
  Result<Ref, Error> to_python() && {
    if (error_) return Err(std::move(*error_));
    if (!objects_) return net_events_to_python(std::move(events_));
    RETURN_IF_ERROR(append_net_events(objects_, events_));
    return std::move(objects_);
  }

 private:
  static void take_chunk(void* context, vantle::EventList& events) {
    auto& self = *static_cast<CallEvents*>(context);
    if (self.error_) return;
    Result<vantle::Unit, Error> added = self.append(events);
    if (!added.ok()) self.error_.emplace(std::move(added).error());
  }
  Result<vantle::Unit, Error> append(vantle::EventList& events) {
    if (!objects_) {
      ASSIGN_OR_RETURN(objects_, Ref::new_ref(PyList_New(0)));
    }
    return append_net_events(objects_, events);
  }

  Ref objects_;  // null until the first chunk
  std::optional<Error> error_;
  vantle::EventList events_;  // last: it hands chunks to the members above
};

// (response data, events) of a successful action.
Result<Ref, Error> do_action(vantle::NetSim& sim, const Args& args) {
  ASSIGN_OR_RETURN(const vantle::NetAction* action, args.get(0, net_action_from_python));
  CallEvents events;
  Result<vantle::NetActionResponseData, vantle::NetActionError> response =
      sim.do_action(*action, events.events());
  CommitOrRevert change(sim);
  if (!response.ok()) {
    return fail_keeping_effects(change, net_action_error_to_exception(response.error()));
  }
  ASSIGN_OR_RETURN(Ref response_object, response_to_python(*std::move(response)));
  ASSIGN_OR_RETURN(Ref event_objects, std::move(events).to_python());
  ASSIGN_OR_RETURN(Ref result, tuple_of(std::move(response_object), std::move(event_objects)));
  change.commit();
  return result;
}

Result<Ref, Error> run_step(vantle::NetSim& sim) {
  CallEvents events;
  Result<vantle::NetActionResponseData, vantle::NetActionError> response =
      sim.run_step(events.events());
  CommitOrRevert change(sim);
  if (!response.ok()) {
    return fail_keeping_effects(change, net_action_error_to_exception(response.error()));
  }
  const auto* step = response->get_if<vantle::NetActionResponseData::StepResult>();
  const bool made_progress = step != nullptr && step->made_progress;
  ASSIGN_OR_RETURN(Ref event_objects, std::move(events).to_python());
  ASSIGN_OR_RETURN(Ref result, tuple_of(bool_to_python(made_progress), std::move(event_objects)));
  change.commit();
  return result;
}

// The warning for a run that stopped because the network can never block, as a str (a node name
// may hold any character, NUL included).
Result<Ref, Error> never_blocks_message(const vantle::RunUntilBlockedResult& run) {
  std::string text = "run_until_blocked: the network can never become blocked";
  if (!run.firing_node.empty()) {
    text += ": node '" + run.firing_node +
            "' fires again in every step without taking the packets that enable it";
  }
  text += "; stopped after " + std::to_string(run.steps);
  text += run.steps == 1 ? " step" : " steps";
  return str_to_python(text);
}

// Runs flow steps until the network is blocked. Pending signals are checked every few thousand
// steps: a handler's exception (KeyboardInterrupt for Ctrl-C) reverts every step of the call and
// is raised. Each step's events become NetEvent objects as the step ends, so the run never holds
// more than one step's events in the engine's form; when making them fails (memory), the run
// stops there, is reverted, and raises that error. A network that can never block is run until
// the engine has proven that; the call then emits a RuntimeWarning naming a node that keeps
// firing, under a shared hold (so warning hooks may read the simulator), and returns the events
// of every step; when the warning raises (a filter turned it into an error, or a hook raised),
// the steps are reverted and the error is raised.
Result<Ref, Error> run_until_blocked(ExclusiveAccess<vantle::NetSim>& access) {
  vantle::NetSim& sim = access.value();
  ASSIGN_OR_RETURN(Ref events, Ref::new_ref(PyList_New(0)));
  std::optional<Error> signal_error;
  std::optional<Error> event_error;
  vantle::RunUntilBlockedResult run = sim.run_until_blocked(
      [&signal_error] {
        if (PyErr_CheckSignals() == 0) return false;
        signal_error.emplace(Error::fetch());
        return true;
      },
      [&events, &event_error](vantle::EventList& step) {
        Result<vantle::Unit, Error> added = append_net_events(events, step);
        if (added.ok()) return true;
        event_error.emplace(std::move(added).error());
        return false;
      });
  CommitOrRevert change(sim);
  if (signal_error) return Err(std::move(*signal_error));
  if (event_error) return Err(std::move(*event_error));
  if (run.never_blocks) {
    ASSIGN_OR_RETURN(Ref message, never_blocks_message(run));
    const int warned = access.shared_during(
        [&] { return PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "%U", message.get()); });
    if (warned < 0) return Err(Error::fetch());
  }
  change.commit();
  return events;
}

// The order of checks: the action's class, then the events' class (a list), then the action's
// identifiers, then each event in list order.
Result<Ref, Error> undo_action(vantle::NetSim& sim, const Args& args) {
  Result<const vantle::NetAction*, Error> action = net_action_from_python(args[0]);
  if (!action.ok() && !action.error().matches(PyExc_ValueError)) {
    return Err(std::move(action).error().for_argument(args.name(0)));
  }
  RETURN_IF_ERROR(args.get(1, check_list));
  if (!action.ok()) return Err(std::move(action).error());
  // The engine reads the event objects in place: no Python code runs until it returns.
  ASSIGN_OR_RETURN(std::vector<const EventValue*> events, net_event_values(args[1]));
  vantle::Status<vantle::UndoActionError> undone =
      sim.undo_action(**action, net_event_span(events));
  CommitOrRevert change(sim);
  if (!undone.ok()) {
    return fail_keeping_effects(change, undo_action_error_to_exception(undone.error()));
  }
  change.commit();
  return none();
}

// --- queries -----------------------------------------------------------------------------------

Result<Ref, Error> is_blocked(const vantle::NetSim& sim) {
  return bool_to_python(sim.is_blocked());
}

Result<Ref, Error> packet_count_at(const vantle::NetSim& sim, const Args& args) {
  ASSIGN_OR_RETURN(vantle::PacketLocation location, args.get(0, packet_location_from_python));
  return int_to_python(sim.packet_count_at(location));
}

Result<Ref, Error> get_packets_at_location(const vantle::NetSim& sim, const Args& args) {
  ASSIGN_OR_RETURN(vantle::PacketLocation location, args.get(0, packet_location_from_python));
  return ulids_to_python(sim.get_packets_at_location(location));
}

// The id argument's errors (those of its str(), or the ULID's ValueError) pass without the
// argument prefix.
Result<Ref, Error> get_epoch(const vantle::NetSim& sim, const Args& args) {
  ASSIGN_OR_RETURN(vantle::Ulid id, ulid_from_python(args[0]));
  const std::optional<vantle::Epoch> epoch = sim.get_epoch(id);
  if (!epoch) return none();
  return epoch_to_python(*epoch);
}

Result<Ref, Error> get_startable_epochs(const vantle::NetSim& sim) {
  return ulids_to_python(sim.get_startable_epochs());
}

Result<Ref, Error> get_packet(const vantle::NetSim& sim, const Args& args) {
  ASSIGN_OR_RETURN(vantle::Ulid id, ulid_from_python(args[0]));
  std::optional<vantle::Packet> packet = sim.get_packet(id);
  if (!packet) return none();
  return packet_to_python(std::move(*packet));
}

// A new Graph object sharing the simulator's graph.
Result<Ref, Error> graph(const vantle::NetSim& sim) { return graph_to_python(sim.shared_graph()); }

std::string netsim_repr(const vantle::NetSim& sim) {
  return "Net(graph=Graph(nodes=" + std::to_string(sim.graph().node_count()) +
         ", edges=" + std::to_string(sim.graph().edges().size()) + "))";
}

}  // namespace

void NetSimClass::describe(ClassBuilder<NetSimClass>& c) {
  c.doc("The runtime state of a flow-based network.")
      .constructor<&netsim_new>({"graph"})
      .method<&do_action>("do_action", {"action"},
                          "Perform an action on the network.\n"
                          "Returns (response_data, events) tuple on success.\n"
                          "Raises an exception on error.")
      .method<&is_blocked>("is_blocked",
                           "Check if the network is blocked (no progress can be made).")
      .method<&run_until_blocked>("run_until_blocked",
                                  "Run the network until blocked, returning all events.")
      .method<&run_step>("run_step",
                         "Run one step of automatic packet flow.\n\n"
                         "Convenience method equivalent to `do_action(NetAction.run_step())`.\n\n"
                         "Returns:\n"
                         "    A tuple of (made_progress, events) where made_progress indicates\n"
                         "    whether any packets were moved.")
      .method<&undo_action>("undo_action", {"action", "events"},
                            "Undo a previously executed action.\n\n"
                            "Args:\n"
                            "    action: The original action that was executed\n"
                            "    events: The events that were produced by the action\n\n"
                            "Raises:\n"
                            "    UndoError: If the undo operation fails")
      .method<&packet_count_at>("packet_count_at", {"location"},
                                "Get the number of packets at a location.")
      .method<&get_packets_at_location>("get_packets_at_location", {"location"},
                                        "Get all packet IDs at a location.")
      .method<&get_epoch>("get_epoch", {"epoch_id"}, "Get an epoch by ID.")
      .method<&get_startable_epochs>("get_startable_epochs", "Get all startable epoch IDs.")
      .method<&get_packet>("get_packet", {"packet_id"}, "Get a packet by ID.")
      .getter<&graph>("graph", "Get the underlying graph.")
      .repr<&netsim_repr>();
}

}  // namespace vantle::py
