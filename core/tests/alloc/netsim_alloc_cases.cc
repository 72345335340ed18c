/*
 * Builds the table of allocation-failure cases for the network simulator. Each Case pairs a name
 * and a Contract with a setup lambda and an expected outcome string, and some cases also carry
 * kMayNotAllocate. The setup lambda prepares a Bench (graph, packets, epochs, earlier actions) and
 * returns an Op. An Op performs one simulator call through Trial::armed and reduces its result to
 * a string. The describe overloads and event_counts make that reduction, keeping only what two
 * runs of the same call must agree on. netsim_alloc_cases() exposes the table as a vector built on
 * first use.
 */
#include "alloc/netsim_alloc_cases.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantle {
namespace testing_alloc {
namespace {

using namespace fixture;
using A = NetAction;
using R = NetActionResponseData;
using E = NetEvent;
using T = DependencyRequestTrigger;

// --- what a call gave

// "[EpochCreated PacketMoved*2]": the kinds of the events with their counts, by kind. Within one
// flow step the order of deliveries and firings is unspecified, so only the counts are compared.
std::string event_counts(const std::vector<NetEvent>& events) {
  // Keyed by the kind's integer value, so the text follows the enum's order and not the order in
  // which the events arrived.
  std::map<int, int> counts;
  for (const NetEvent& e : events) ++counts[static_cast<int>(e.kind())];
  std::string out = "[";
  for (const auto& [kind, count] : counts) {
    // A separator goes in only once something follows the opening bracket.
    if (out.size() > 1) out += " ";
    out += net_event_kind_name(static_cast<NetEventKind>(kind));
    // A kind seen once carries no count suffix, so a single PacketCreated reads "[PacketCreated]".
    if (count > 1) out += "*" + std::to_string(count);
  }
  return out + "]";
}

// --- what a call gave: its result reduced to what two runs of it must agree on

using Outcome = std::string;

Outcome describe(const Result<ActionOutcome, NetActionError>& result) {
  // A refusal or failure is reduced to its kind name alone, so two runs agree whenever they fail
  // for the same reason.
  if (!result.ok()) return std::string("error ") + result.error().kind_name();
  const ActionOutcome& o = result.value();
  std::string out = net_action_response_kind_name(o.response.kind());
  // Only step results and cancellations add detail past the response kind; every other response is
  // its kind name plus the event counts.
  if (const auto* s = o.response.get_if<R::StepResult>()) {
    out += s->made_progress ? " progress" : " no progress";
  }
  if (const auto* c = o.response.get_if<R::CancelledEpoch>()) {
    // Example: cancelling an epoch with two packets inside, one at o and two at kLoose gives
    // "CancelledEpoch destroying 5 [...]".
    out += " destroying " + std::to_string(c->destroyed_packets.size());
  }
  return out + " " + event_counts(o.events);
}

Outcome describe(const RunUntilBlockedResult& r) {
  std::string out = "steps " + std::to_string(r.steps);
  // The firing node is named only when the run reports it never blocks.
  if (r.never_blocks) out += " never blocks at " + r.firing_node;
  if (r.interrupted) out += " interrupted";
  return out + " " + event_counts(r.events);
}

Outcome describe(const Status<UndoActionError>& s) {
  // A stopped undo reports only its error kind, as in "undo stopped NotFound".
  if (s.ok()) return "undone";
  return std::string("undo stopped ") + undo_action_error_kind_name(s.error().kind);
}

// --- the calls

// The action through the form that appends to the caller's list, which holds an earlier event:
// that event stays first, and a refusal or a failure leaves the list as it was.
Op act(A action) {
  // The action is captured by value, so each run of the Op starts from the same action with a
  // fresh one-event list.
  return [action](NetSim& sim, Trial& t) {
    // A fixed event standing for what the caller's list held before the call.
    const NetEvent earlier{1, NetEvent::EpochStarted{Ulid(7, 7)}};
    EventList events{earlier};
    auto as_before = [&] { return events.size() == 1 && events[0] == earlier; };
    // The response is filled only if the call returns, so the catch below runs with nothing
    // assigned.
    std::optional<Result<NetActionResponseData, NetActionError>> response;
    try {
      response.emplace(t.armed([&] { return sim.do_action(action, events); }));
    } catch (...) {
      EXPECT_TRUE(as_before()) << "a failed call changed the caller's events";
      throw;
    }
    if (!response->ok()) {
      EXPECT_TRUE(as_before()) << "a refused call changed the caller's events";
      // A refusal is wrapped as an error Result so that it goes through the same describe overload
      // as a success.
      return describe(Result<ActionOutcome, NetActionError>(Err(std::move(*response).error())));
    }
    // On success the earlier event must still be first; the call may only append.
    EXPECT_EQ(events[0], earlier);
    EventList own;
    // The events past index 0 are the call's own; moving them into a separate list keeps the
    // earlier event out of the counts.
    for (size_t i = 1; i < events.size(); ++i) own.push_back(std::move(events[i]));
    return describe(ActionOutcome{std::move(*response).value(), std::move(own)});
  };
}

// Calls run_step directly, with no caller list, unlike the RunStep action through act.
Op step() {
  return [](NetSim& sim, Trial& t) { return describe(t.armed([&] { return sim.run_step(); })); };
}

Op run_until_blocked() {
  return [](NetSim& sim, Trial& t) {
    return describe(t.armed([&] { return sim.run_until_blocked(); }));
  };
}

// The events are captured by value, so every run of the Op undoes the same list.
Op undo(A action, std::vector<NetEvent> events) {
  return [action, events](NetSim& sim, Trial& t) {
    return describe(t.armed([&] { return sim.undo_action(action, events); }));
  };
}

// Whether `made` is a consistent simulator with the state of `model`.
std::string same_state_text(const NetSim& made, const NetSim& model) {
  // Consistency is checked first, so a broken result is never reported as equal.
  if (!verify_state(made)) return "an inconsistent simulator";
  return made.snapshot() == model.snapshot() ? "an equal simulator" : "a different simulator";
}

Op copy() {
  return [](NetSim& sim, Trial& t) {
    std::optional<NetSim> made;
    // Only the copy construction goes through t.armed; the comparison afterwards runs outside it.
    t.armed([&] { made.emplace(sim); });
    return "copy gives " + same_state_text(*made, sim);
  };
}

// Assigns a copy of `source` to the simulator.
Op assign_from(NetSim source) {
  return [source](NetSim& sim, Trial& t) {
    // The assignment replaces the simulator's own state, then the result is compared with the
    // captured source.
    t.armed([&] { sim = source; });
    return "assignment gives " + same_state_text(sim, source);
  };
}

Op create(const Graph& graph) {
  return [graph](NetSim&, Trial& t) {
    // The graph is copied on each run before t.armed, so the copy is not part of the armed call;
    // create then takes it by move.
    Graph taken = graph;
    auto made = t.armed([&] { return NetSim::create(std::move(taken)); });
    // A refusal is reduced to its error count; the two dangling edges of
    // CreateRefusingAnInvalidGraph give "refused with 2 errors".
    if (!made.ok()) return "refused with " + std::to_string(made.error().errors.size()) + " errors";
    return std::string(made.value().check_invariants().empty() ? "created" : "created broken");
  };
}

// --- the networks

// The output port of b without an edge. Its name is too long to be stored inline, so that every
// location and event naming it allocates.
const char kLoose[] = "port_without_an_edge";

// src.o -> b.x, src.p -> b.y and b.o -> c.i; b's kLoose port has no edge. c asks upstream
// (reaching src) when packets wait there without firing.
void build_shop(Bench& b) {
  // b's conditions serve particular cases: "fwd" sends all of o; "send" sends o and kLoose,
  // orphaning kLoose's packets; "never" has a false term for the unmet-condition refusal; and
  // "once" allows one salvo for RefuseSendOnceMore. y holds 2 and o holds 1, which gives the
  // full-port refusals.
  b.build(
      {node("src").out("o").out("p"),
       node("b")
           .in("x")
           .in("y", 2)
           .out("o", 1)
           .out(kLoose)
           .out_condition("fwd", SalvoConditionTerm::make_true(), {{"o", PacketCount::all()}})
           .out_condition("send", SalvoConditionTerm::make_true(),
                          {{"o", PacketCount::all()}, {kLoose, PacketCount::all()}})
           .out_condition("never", SalvoConditionTerm::make_false(), {{kLoose, PacketCount::all()}})
           .out_condition("once", SalvoConditionTerm::make_true(), {}, MaxSalvos::finite(1)),
       node("c").in("i").requests({T::OnNoSalvoTriggered}, "L")},
      {edge("src.o", "b.x"), edge("src.p", "b.y"), edge("b.o", "c.i")}, {edge("b.o", "c.i")});
}

// A step does all five phases: a.o -> b.x delivers and b fires; r asks on start-up and, as its
// packet waits without firing, when no salvo fires; every request resolves to an epoch of s.
void build_flow(Bench& b) {
  b.build({node("a").out("o"), node("b").in("x").fire_on("x"), node("s").out("o"),
           node("r").in("i").requests({T::OnStartup, T::OnNoSalvoTriggered}, "L")},
          {edge("a.o", "b.x"), edge("s.o", "r.i")}, {edge("s.o", "r.i")});
  // This packet is delivered to b.x during the step, and b fires on it.
  b.packet_at(on_edge("a.o", "b.x"));
  // This packet waits at r.i without firing, which triggers r's no-salvo request.
  b.packet_at(at_input("r.i"));
  b.act(A{A::CreateRequest{"r", "X"}});
}

// As build_flow, but r's start-up request walks up to m.p2, an input port without an edge: the
// step fails with RequestUnconnectedPort after delivering and firing.
void build_failing_step(Bench& b, size_t packets) {
  // m.p2 is an input port with no edge; r's request walks up through m and reaches it.
  b.build({node("a").out("o"), node("b").in("x").fire_on("x"), node("s").out("o"),
           node("m").in("p1").in("p2").out("o"), node("r").in("i").requests({T::OnStartup}, "L")},
          {edge("a.o", "b.x"), edge("s.o", "m.p1"), edge("m.o", "r.i")}, {edge("m.o", "r.i")});
  // RunUntilBlockedThroughAFailingStep passes two packets here, FlowStepFailingAtAnUnconnectedPort
  // one.
  b.packets_at(on_edge("a.o", "b.x"), packets);
}

// src.o -> mid.i (room for 2) -> mid fires one packet at a time; sink asks upstream on start-up.
void build_pipeline(Bench& b) {
  // mid's input holds 2 and its condition takes one packet per salvo, so the three packets on the
  // edge need several steps.
  b.build({node("src").out("o"),
           node("mid").in("i", 2).out("o").in_condition("one", port_is("i", PortState::non_empty()),
                                                        {{"i", PacketCount::count(1)}}),
           node("sink").in("i").fire_on("i").requests({T::OnStartup}, "L")},
          {edge("src.o", "mid.i"), edge("mid.o", "sink.i")}, {edge("mid.o", "sink.i")});
  b.packets_at(on_edge("src.o", "mid.i"), 3);
}

// kFanWidth sources s<i>.o, each with an edge to t<i>.x; no t fires, so delivered packets wait.
constexpr size_t kFanWidth = 33;  // one past a power of two
// Each of the 33 edges carries one packet, so a single step moves 33 packets, as
// FlowStepDeliveringOnManyEdges expects.
void build_fan(Bench& b) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (size_t i = 0; i < kFanWidth; ++i) {
    // Node names run s0..s32 and t0..t32, pairing each source with its own target.
    std::string s = "s" + std::to_string(i), t = "t" + std::to_string(i);
    nodes.push_back(node(s).out("o"));
    nodes.push_back(node(t).in("x"));
    edges.push_back(edge(s + ".o", t + ".x"));
  }
  b.build(std::move(nodes), std::move(edges));
  for (size_t i = 0; i < kFanWidth; ++i) {
    b.packet_at(on_edge("s" + std::to_string(i) + ".o", "t" + std::to_string(i) + ".x"));
  }
}

// a.o -> b.x; b fires on x taking every packet there. `waiting` packets wait at b.x and
// `travelling` ones are on the edge.
void build_crowd(Bench& b, size_t waiting, size_t travelling) {
  // b's only condition fires on x, taking every packet there.
  b.build({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
  b.packets_at(at_input("b.x"), waiting);
  b.packets_at(on_edge("a.o", "b.x"), travelling);
}

// One node e that fires on e.x, with three output ports: with the outside and e.x, each epoch
// adds four locations, so the 1024th epoch opens location number 4097 (a new block of 4096), the
// 1025th needs a new block of epoch records, and the 1537th makes the epoch id index (2048 cells,
// at most three quarters full) grow. The tables start with small blocks that double (eight
// location slots, two epoch records): the second epoch opens location number 9, the ninth needs
// the fifth block of epoch records.
void build_farm(Bench& b, size_t epochs) {
  // The output ports p, q and w have no edges; they only add locations to each epoch.
  b.build({node("e").in("x").out("p").out("q").out("w").fire_on("x")});
  for (size_t i = 0; i < epochs; ++i) b.create_epoch("e");
}

// The events of an action performed while preparing, for the undo cases.
Op undo_of(Bench& b, const A& action) { return undo(action, b.act(action).events); }

// Passed as a Case's last field, on cases whose call may complete without allocating; the other
// cases leave it out.
constexpr bool kMayNotAllocate = true;

// Each entry is a name, a Contract, a setup lambda returning the Op under test, and the expected
// outcome text; the setup runs on the Bench before the Op does.
const Case kCases[] = {
    // --- every action kind where it succeeds
    {"CreatePacketOutside", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::CreatePacket{}});
     },
     "Packet [PacketCreated]"},
    {"CreatePacketInsideARunningEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::CreatePacket{b.running_epoch("b")}});
     },
     "Packet [PacketCreated]"},
    {"ConsumeTheOnlyPacketOnAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::ConsumePacket{b.packet_at(on_edge("src.o", "b.x"))}});
     },
     "Empty [PacketConsumed]"},
    {"DestroyAPacketWaitingAmongOthers", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       // The middle of three waiting packets, so the packets before and after it remain.
       std::vector<Ulid> ids = b.packets_at(at_input("b.x"), 3);
       return act(A{A::DestroyPacket{ids[1]}});
     },
     "Empty [PacketDestroyed]"},
    {"StartEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       // A second startable epoch of b exists alongside the one being started.
       b.create_epoch("b");
       return act(A{A::StartEpoch{b.create_epoch("b")}});
     },
     "StartedEpoch [EpochStarted]"},
    {"FinishEpochRearmingItsNode", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       b.packet_at(at_input("c.i"));
       b.act(A{A::RunStep{}});  // c's no-salvo request: disarmed until an epoch of c ends
       return act(A{A::FinishEpoch{b.running_epoch("c")}});
     },
     "FinishedEpoch [EpochFinished]"},
    {"CancelEpochHoldingPacketsInsideAndAtOutputPorts", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid p = b.packet_at(at_input("b.x")), q = b.packet_at(at_input("b.x"));
       // The cancelled epoch holds p and q inside, plus one packet at o and two at kLoose: 2 + 1 +
       // 2 = 5 destroyed.
       Ulid e = b.create_epoch("b", {{"x", p}, {"x", q}});
       b.packet_at(at_output(e, "o"));
       b.packets_at(at_output(e, kLoose), 2);
       b.packet_at(at_input("b.x"));  // elsewhere: untouched
       return act(A{A::CancelEpoch{e}});
     },
     "CancelledEpoch destroying 5 [PacketDestroyed*5 EpochCancelled]"},
    {"CreateEpochWithASalvoOfSeveralPackets", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       std::vector<Ulid> x = b.packets_at(at_input("b.x"), 4);
       Ulid y = b.packet_at(at_input("b.y"));
       // The salvo names packets out of their order at b.x and mixes ports; three packets move,
       // giving PacketMoved*3.
       return act(A{A::CreateEpoch{"b", Salvo{"manual", {{"x", x[2]}, {"y", y}, {"x", x[0]}}}}});
     },
     "CreatedEpoch [EpochCreated PacketMoved*3]"},
    {"LoadPacketIntoOutputPort", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.running_epoch("b");
       // An extra packet inside the epoch, so the one loaded is not its only packet.
       b.act(A{A::CreatePacket{e}});
       Ulid p = b.act(A{A::CreatePacket{e}}).response.get_if<R::Packet>()->packet_id;
       return act(A{A::LoadPacketIntoOutputPort{p, kLoose}});
     },
     "Empty [PacketMoved]"},
    {"SendOutputSalvoAlongAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       b.packet_at(at_output(e, "o"));
       return act(A{A::SendOutputSalvo{e, "fwd"}});
     },
     "Empty [PacketMoved OutputSalvoTriggered]"},
    {"SendOutputSalvoOrphaningPackets", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       b.packet_at(at_output(e, "o"));
       // The "send" condition moves o's packet along b.o and orphans the three at kLoose, which
       // has no edge.
       b.packets_at(at_output(e, kLoose), 3);
       return act(A{A::SendOutputSalvo{e, "send"}});
     },
     "Empty [PacketMoved OutputSalvoTriggered PacketOrphaned*3]"},
    {"TransportIntoAStartableEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       return act(A{A::TransportPacketToLocation{b.create_packet(), inside(e)}});
     },
     "Empty [PacketMoved]"},
    {"TransportFromAnEdgeToAnInputPort", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(
           A{A::TransportPacketToLocation{b.packet_at(on_edge("b.o", "c.i")), at_input("b.x")}});
     },
     "Empty [PacketMoved]"},
    {"TransportFromAnInputPortToAnOutputPort", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       return act(
           A{A::TransportPacketToLocation{b.packet_at(at_input("c.i")), at_output(e, kLoose)}});
     },
     "Empty [PacketMoved]"},
    {"TransportWithinOneLocation", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       std::vector<Ulid> ids = b.packets_at(at_input("b.x"), 3);
       // The middle packet is moved to the location it is already in.
       return act(A{A::TransportPacketToLocation{ids[1], at_input("b.x")}});
     },
     "Empty [PacketMoved]"},
    {"TransportOntoAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::TransportPacketToLocation{b.create_packet(), on_edge("src.o", "b.x")}});
     },
     "Empty [PacketMoved]"},
    {"TransportOutOfAStartableEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       return act(A{A::TransportPacketToLocation{b.packet_at(inside(e)), outside()}});
     },
     "Empty [PacketMoved]"},
    {"CreateRequest", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::CreateRequest{"c", "a label too long to be stored inline"}});
     },
     "Empty [RequestCreated]"},

    // --- every action kind where its checks refuse it
    {"RefuseCreatePacketInAStartableEpoch", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       // A newly created epoch is startable, not running, hence EpochNotRunning.
       return act(A{A::CreatePacket{b.create_epoch("b")}});
     },
     "error EpochNotRunning", kMayNotAllocate},
    {"RefuseConsumeOfAnUnknownPacket", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::ConsumePacket{Ulid(1, 1)}});
     },
     "error PacketNotFound", kMayNotAllocate},
    {"RefuseDestroyOfAnUnknownPacket", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::DestroyPacket{Ulid(1, 1)}});
     },
     "error PacketNotFound", kMayNotAllocate},
    {"RefuseStartOfARunningEpoch", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::StartEpoch{b.running_epoch("b")}});
     },
     "error EpochNotStartable", kMayNotAllocate},
    {"RefuseFinishWithUnsentOutput", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.running_epoch("b");
       Ulid p = b.act(A{A::CreatePacket{e}}).response.get_if<R::Packet>()->packet_id;
       // A packet is left at kLoose with no salvo sent, so finishing is refused with
       // UnsentOutputSalvo.
       b.act(A{A::LoadPacketIntoOutputPort{p, kLoose}});
       return act(A{A::FinishEpoch{e}});
     },
     "error UnsentOutputSalvo"},
    {"RefuseCancelOfAnUnknownEpoch", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::CancelEpoch{Ulid(1, 1)}});
     },
     "error EpochNotFound", kMayNotAllocate},
    {"RefuseCreateEpochWhoseLastOfManyPacketsRepeats", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       std::vector<std::pair<std::string, Ulid>> salvo;
       for (const Ulid& id : b.packets_at(at_input("b.x"), 20)) salvo.emplace_back("x", id);
       salvo.push_back(salvo[7]);  // past the linear scan: the repeat is found through a set
       return act(A{A::CreateEpoch{"b", Salvo{"manual", salvo}}});
     },
     "error PacketNotAtInputPort"},
    {"RefuseLoadIntoAFullOutputPort", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       b.packet_at(at_output(e, "o"));  // b.o holds one
       return act(A{A::LoadPacketIntoOutputPort{b.packet_at(inside(e)), "o"}});
     },
     "error OutputPortFull", kMayNotAllocate},
    {"RefuseSendOnceMore", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.running_epoch("b");
       // The first send uses up the single salvo "once" allows.
       b.act(A{A::SendOutputSalvo{e, "once"}});
       return act(A{A::SendOutputSalvo{e, "once"}});
     },
     "error MaxSalvosExceeded", kMayNotAllocate},
    {"RefuseSendOfAnUnmetCondition", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::SendOutputSalvo{b.running_epoch("b"), "never"}});
     },
     "error SalvoConditionNotMet", kMayNotAllocate},
    {"RefuseTransportIntoAFullInputPort", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       // b.y now holds 2, its capacity.
       b.packets_at(at_input("b.y"), 2);
       return act(A{A::TransportPacketToLocation{b.create_packet(), at_input("b.y")}});
     },
     "error InputPortFull", kMayNotAllocate},
    {"RefuseTransportOntoAnUnknownEdge", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       // The edge names a source node the graph lacks.
       return act(A{A::TransportPacketToLocation{
           b.create_packet(), on_edge("a_source_node_with_a_long_name.o", "b.x")}});
     },
     "error EdgeNotFound"},
    {"RefuseRequestOfAnUnknownNode", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::CreateRequest{"a node name too long to be stored inline", "L"}});
     },
     "error RequestNodeNotFound"},

    // --- flow steps and runs
    {"FlowStepDoingEveryPhase", Contract::kChange,
     [](Bench& b) {
       build_flow(b);
       return step();
     },
     "StepResult progress [EpochCreated*3 PacketMoved*2 InputSalvoTriggered RequestCreated*2 "
     "RequestCascadeResolved*3 RequestEpochCreated*2]"},
    {"FlowStepThroughDoAction", Contract::kChange,
     [](Bench& b) {
       build_flow(b);
       return act(A{A::RunStep{}});
     },
     "StepResult progress [EpochCreated*3 PacketMoved*2 InputSalvoTriggered RequestCreated*2 "
     "RequestCascadeResolved*3 RequestEpochCreated*2]"},
    {"FlowStepFailingAtAnUnconnectedPort", Contract::kChange,
     [](Bench& b) {
       // The step delivers and fires before the unconnected port makes it fail.
       build_failing_step(b, 1);
       return step();
     },
     "error RequestUnconnectedPort"},
    {"FlowStepDeliveringOnManyEdges", Contract::kChange,
     [](Bench& b) {
       build_fan(b);
       return step();
     },
     "StepResult progress [PacketMoved*33]"},
    {"RunUntilBlockedOverAPipeline", Contract::kChange,
     [](Bench& b) {
       build_pipeline(b);
       return run_until_blocked();
     },
     "steps 3 [EpochCreated*4 PacketMoved*6 InputSalvoTriggered*3 RequestCreated "
     "RequestCascadeResolved RequestEpochCreated]"},
    {"RunUntilBlockedThroughAFailingStep", Contract::kChange,
     [](Bench& b) {
       build_failing_step(b, 2);
       return run_until_blocked();
     },
     "steps 2 [EpochCreated PacketMoved*2 InputSalvoTriggered]"},

    // --- undo, reverting every kind of event
    {"UndoCreatePacket", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo_of(b, A{A::CreatePacket{}});
     },
     "undone", kMayNotAllocate},
    {"UndoConsumeOfTheOnlyPacketOnAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo_of(b, A{A::ConsumePacket{b.packet_at(on_edge("src.o", "b.x"))}});
     },
     "undone"},
    {"UndoDestroyOfAWaitingPacket", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo_of(b, A{A::DestroyPacket{b.packet_at(at_input("b.x"))}});
     },
     "undone"},
    {"UndoStartEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo_of(b, A{A::StartEpoch{b.create_epoch("b")}});
     },
     "undone"},
    {"UndoFinishEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo_of(b, A{A::FinishEpoch{b.running_epoch("c")}});
     },
     "undone"},
    {"UndoCancelOfAnEpochHoldingPackets", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid p = b.packet_at(at_input("b.x"));
       Ulid e = b.create_epoch("b", {{"x", p}});
       b.packet_at(at_output(e, kLoose));
       return undo_of(b, A{A::CancelEpoch{e}});
     },
     "undone"},
    {"UndoCreateEpochWithASalvo", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       std::vector<Ulid> x = b.packets_at(at_input("b.x"), 3);
       return undo_of(b, A{A::CreateEpoch{"b", Salvo{"manual", {{"x", x[2]}, {"x", x[0]}}}}});
     },
     "undone"},
    {"UndoLoadPacketIntoOutputPort", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       b.packet_at(inside(e));
       return undo_of(b, A{A::LoadPacketIntoOutputPort{b.packet_at(inside(e)), kLoose}});
     },
     "undone", kMayNotAllocate},
    {"UndoSendOutputSalvoWithOrphans", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.create_epoch("b");
       b.packet_at(at_output(e, "o"));
       b.packets_at(at_output(e, kLoose), 2);
       return undo_of(b, A{A::SendOutputSalvo{e, "send"}});
     },
     "undone"},
    {"UndoTransportOffAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       std::vector<Ulid> ids = b.packets_at(on_edge("src.o", "b.x"), 3);
       // The middle of three packets on the edge is moved off it, so undo must restore it between
       // the other two.
       return undo_of(b, A{A::TransportPacketToLocation{ids[1], outside()}});
     },
     "undone", kMayNotAllocate},
    {"UndoTransportWithinOneLocation", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       std::vector<Ulid> ids = b.packets_at(at_input("b.x"), 3);
       return undo_of(b, A{A::TransportPacketToLocation{ids[0], at_input("b.x")}});
     },
     "undone"},
    {"UndoCreateRequest", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo_of(b, A{A::CreateRequest{"c", "L"}});
     },
     "undone", kMayNotAllocate},
    {"UndoFlowStepOfEveryPhase", Contract::kChange,
     [](Bench& b) {
       build_flow(b);
       return undo_of(b, A{A::RunStep{}});
     },
     "undone"},
    {"UndoFlowStepRefillingManyEdges", Contract::kChange,
     [](Bench& b) {
       build_fan(b);
       return undo_of(b, A{A::RunStep{}});
     },
     "undone"},
    {"UndoIntoLocationsTheSimulatorDoesNotKnow", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       // The events name locations outside the graph; the undo is still expected to report
       // "undone".
       return undo(A{A::ConsumePacket{}},
                   {E{0, E::PacketConsumed{Ulid(1, 1), at_input("elsewhere.q")}},
                    E{0, E::PacketConsumed{Ulid(1, 2), on_edge("c.o", "b.x")}},
                    E{0, E::PacketConsumed{Ulid(1, 3), at_input("b.nowhere")}}});
     },
     "undone"},
    {"UndoArmingTheNoSalvoRequestOfANodeTheGraphLacks", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return undo(
           A{A::RunStep{}},
           {E{0, E::RequestCreated{"elsewhere", "L", RequestCreatedSource::OnNoSalvoTriggered}}});
     },
     "undone"},
    {"UndoStoppingPartWay", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid p = b.create_packet();
       // The packet's real move event goes after an event for a packet the simulator does not
       // have; the undo reports NotFound.
       ActionOutcome moved = b.act(A{A::TransportPacketToLocation{p, at_input("c.i")}});
       return undo(A{A::TransportPacketToLocation{}},
                   {E{0, E::PacketCreated{Ulid(9, 9)}}, moved.events[0]});
     },
     "undo stopped NotFound"},

    // --- construction and copies
    {"CreateSimulator", Contract::kReadOnly,
     [](Bench& b) {
       build_shop(b);
       // Creates a second simulator from the bench's own graph.
       return create(b.sim().graph());
     },
     "created"},
    {"CreateRefusingAnInvalidGraph", Contract::kReadOnly,
     [](Bench& b) {
       build_shop(b);
       return create(make_graph({node("a").out("o"), node("b").in("x")},
                                {edge("a.o", "b.nowhere"), edge("a.nowhere", "b.x")}));
     },
     "refused with 2 errors"},
    {"CopySimulator", Contract::kReadOnly,
     [](Bench& b) {
       build_flow(b);
       Ulid e = b.running_epoch("b");
       b.act(A{A::CreatePacket{e}});
       b.act(A{A::RunStep{}});
       b.packets_at(at_input("b.x"), 3);
       b.act(A{A::CreateRequest{"r", "Y"}});
       return copy();
     },
     "copy gives an equal simulator"},
    {"CopyAssignSimulator", Contract::kReplace,
     [](Bench& b) {
       build_flow(b);
       // The flow simulator is saved before the bench is rebuilt as the shop, so the assignment
       // replaces one network with another.
       NetSim source = b.sim();
       build_shop(b);
       b.packets_at(at_input("b.x"), 2);
       b.running_epoch("b");
       return assign_from(std::move(source));
     },
     "assignment gives an equal simulator"},

    // --- big tables: the call under test makes one of them grow
    {"CreatePacketGrowingTheIdIndex", Contract::kChange,
     [](Bench& b) {
       build_crowd(b, 1536, 1536);  // 3072 packets fill 4096 cells to three quarters
       return act(A{A::CreatePacket{}});
     },
     "Packet [PacketCreated]"},
    {"CreatePacketNumber4097", Contract::kChange,
     [](Bench& b) {
       // 4096 packets already exist, so the created packet is number 4097.
       build_crowd(b, 2048, 2048);
       return act(A{A::CreatePacket{}});
     },
     "Packet [PacketCreated]"},
    {"FlowStepFiringThousandsOfPackets", Contract::kChange,
     [](Bench& b) {
       build_crowd(b, 2048, 2048);
       return step();
     },
     "StepResult progress [EpochCreated PacketMoved*2050 InputSalvoTriggered]"},
    {"UndoFlowStepOfThousandsOfPackets", Contract::kChange,
     [](Bench& b) {
       build_crowd(b, 2048, 2048);
       return undo_of(b, A{A::RunStep{}});
     },
     "undone"},
    {"CancelEpochHoldingThousandsOfPackets", Contract::kChange,
     [](Bench& b) {
       build_crowd(b, 2048, 0);
       b.act(A{A::RunStep{}});  // b takes them all into one epoch
       // The step made b's only epoch, so the first startable epoch is that one.
       return act(A{A::CancelEpoch{b.sim().get_startable_epochs().at(0)}});
     },
     "CancelledEpoch destroying 2048 [PacketDestroyed*2048 EpochCancelled]"},
    {"UndoCancelOfThousandsOfPackets", Contract::kChange,
     [](Bench& b) {
       build_crowd(b, 2048, 0);
       b.act(A{A::RunStep{}});
       return undo_of(b, A{A::CancelEpoch{b.sim().get_startable_epochs().at(0)}});
     },
     "undone"},
    {"CreateEpochOpeningLocationNumber4097", Contract::kChange,
     [](Bench& b) {
       // With 2 + 4n locations, 1023 epochs occupy 4094; the epoch created here adds locations
       // 4095 to 4098, among them number 4097.
       build_farm(b, 1023);
       Ulid p = b.packet_at(at_input("e.x")), q = b.packet_at(at_input("e.x"));
       return act(A{A::CreateEpoch{"e", Salvo{"manual", {{"x", p}, {"x", q}}}}});
     },
     "CreatedEpoch [EpochCreated PacketMoved*2]"},
    {"FlowStepMakingEpochNumber1025", Contract::kChange,
     [](Bench& b) {
       // 1024 epochs already exist, so the epoch the step creates is number 1025.
       build_farm(b, 1024);
       b.packet_at(at_input("e.x"));
       return step();
     },
     "StepResult progress [EpochCreated PacketMoved InputSalvoTriggered]"},
    {"CreateEpochOpeningLocationNumber9", Contract::kChange,
     [](Bench& b) {
       build_farm(b, 1);  // six locations of the first eight; the next epoch needs a new block
       Ulid p = b.packet_at(at_input("e.x"));
       return act(A{A::CreateEpoch{"e", Salvo{"manual", {{"x", p}}}}});
     },
     "CreatedEpoch [EpochCreated PacketMoved]"},
    {"FlowStepMakingEpochNumber9", Contract::kChange,
     [](Bench& b) {
       // The epoch the step creates is the ninth.
       build_farm(b, 8);  // the first four blocks of epoch records hold eight
       b.packet_at(at_input("e.x"));
       return step();
     },
     "StepResult progress [EpochCreated PacketMoved InputSalvoTriggered]"},
    {"StartEpochAmongThousandsStartable", Contract::kChange,
     [](Bench& b) {
       build_farm(b, 1024);
       // One epoch in the middle of the 1024 startable ones, neither the first nor the last.
       return act(A{A::StartEpoch{b.sim().node_epochs("e")->at(100)}});
     },
     "StartedEpoch [EpochStarted]"},
    {"UndoCancelRestoringEpochNumber1537", Contract::kChange,
     [](Bench& b) {
       // 1536 epochs fill the index to three quarters only once the cancelled one is gone.
       build_farm(b, 1535);
       // This epoch is number 1536, and the packet at q gives the cancel something to destroy.
       Ulid p = b.packet_at(at_input("e.x"));
       Ulid e = b.create_epoch("e", {{"x", p}});
       b.packet_at(at_output(e, "q"));
       A cancel{A::CancelEpoch{e}};
       std::vector<NetEvent> events = b.act(cancel).events;
       // After the cancel 1535 epochs remain; this one brings them back to 1536, so the undo
       // restores number 1537.
       b.create_epoch("e");
       return undo(cancel, events);
     },
     "undone"},
};

}  // namespace

// The array is copied into a function-local static on the first call; later calls return that same
// vector.
const std::vector<Case>& netsim_alloc_cases() {
  static const std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  return cases;
}

}  // namespace testing_alloc
}  // namespace vantle
