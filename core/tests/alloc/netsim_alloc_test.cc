// Allocation failures in every changing call of the simulator.
//
// The contract: do_action (every kind), run_step, run_until_blocked and undo_action either return
// or throw std::bad_alloc and leave the simulator exactly as it was before the call; after a call
// returns, revert() takes the simulator back to its state before the call, until commit() or the
// next changing call. NetSim::create and the copies throw cleanly: the source stays as it was and
// nothing leaks.
//
// Each case of the table prepares a simulator and names one call on it. The driver first runs the
// call with nothing failing, counting its allocations; then, for n = 0, 1, 2, ... until the call
// no longer reaches allocation n, it runs the call on a fresh copy of the prepared simulator with
// allocation n failing: only that one, or (the second mode) every one from it on, so that a
// rollback that needs memory fails too.
//   - When the call throws std::bad_alloc, every query that shows the state must read as before
//     and the invariant check must pass; revert() must change nothing (the failed call has
//     dropped the log); the same call, with nothing failing, must then give the same kind of
//     result as without failures (and revert() must take that back, where it works at all).
//   - When the call returns although an allocation failed, its result must be of the same kind
//     and the state consistent (unchanged, for a refusal, a create or a copy).
//   - No trial may leak: once its simulator is gone, the live allocations are what they were.
// The first faulty trial of a case is reported in full at once (a later trial may crash on the
// broken state), the others as a list of allocation numbers at the end.
//
// RevertTest checks revert() and commit() after each call made without failures, on its own, so
// that a revert() that does not work does not hide what the failures do.
//
// The big cases hold thousands of packets or epochs, so that the call under test is the one that
// makes a table grow.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "alloc/failing_allocator.h"
#include "support/net_fixture.h"

namespace vantle {
namespace testing_alloc {

void PrintTo(FailureMode mode, std::ostream* out) {
  *out << (mode == FailureMode::kOnce ? "one allocation fails" : "every allocation from n fails");
}

namespace {

using namespace fixture;
using A = NetAction;
using R = NetActionResponseData;
using E = NetEvent;
using T = DependencyRequestTrigger;

// --- texts

std::string short_id(const Ulid& id) { return id.to_string().substr(20); }

std::string port_text(const PortRef& p) { return p.node_name + "." + p.port_name; }

std::string where(const PacketLocation& l) {
  switch (l.kind()) {
    case LocationKind::Node:
      return "Node(" + short_id(l.get_if<PacketLocation::Node>()->epoch_id) + ")";
    case LocationKind::InputPort: {
      const auto* p = l.get_if<PacketLocation::InputPort>();
      return "InputPort(" + p->node_name + "." + p->port_name + ")";
    }
    case LocationKind::OutputPort: {
      const auto* p = l.get_if<PacketLocation::OutputPort>();
      return "OutputPort(" + short_id(p->epoch_id) + "." + p->port_name + ")";
    }
    case LocationKind::Edge: {
      const Edge& e = l.get_if<PacketLocation::Edge>()->edge;
      return "Edge(" + port_text(e.source) + "->" + port_text(e.target) + ")";
    }
    case LocationKind::OutsideNet:
      return "OutsideNet";
  }
  return "?";
}

std::string ids_text(const std::vector<Ulid>& ids) {
  std::string out;
  for (const Ulid& id : ids) out += (out.empty() ? "" : " ") + short_id(id);
  return out;
}

std::string salvo_text(const Salvo& s) {
  std::string out = s.salvo_condition + "(";
  for (size_t i = 0; i < s.packets.size(); ++i) {
    out += (i ? " " : "") + s.packets[i].first + "=" + short_id(s.packets[i].second);
  }
  return out + ")";
}

std::string epoch_text(const Epoch& e) {
  std::string out = "epoch " + short_id(e.id) + " of " + e.node_name + " " +
                    epoch_state_name(e.state) + " in " + salvo_text(e.in_salvo) + " out [";
  for (size_t i = 0; i < e.out_salvos.size(); ++i) {
    out += (i ? " " : "") + salvo_text(e.out_salvos[i]);
  }
  out += "] orphans [";
  for (size_t i = 0; i < e.orphaned_packets.size(); ++i) {
    const OrphanedPacketInfo& o = e.orphaned_packets[i];
    out += (i ? " " : "") + short_id(o.packet_id) + " " + o.from_port + " " + o.salvo_condition;
  }
  return out + "]";
}

// "[EpochCreated PacketMoved*2]": the kinds of the events with their counts, by kind. Within one
// flow step the order of deliveries and firings is unspecified, so only the counts are compared.
std::string event_counts(const std::vector<NetEvent>& events) {
  std::map<int, int> counts;
  for (const NetEvent& e : events) ++counts[static_cast<int>(e.kind())];
  std::string out = "[";
  for (const auto& [kind, count] : counts) {
    if (out.size() > 1) out += " ";
    out += net_event_kind_name(static_cast<NetEventKind>(kind));
    if (count > 1) out += "*" + std::to_string(count);
  }
  return out + "]";
}

// --- what a call gave: its result reduced to what two runs of it must agree on

using Outcome = std::string;

Outcome describe(const Result<ActionOutcome, NetActionError>& result) {
  if (!result.ok()) return std::string("error ") + result.error().kind_name();
  const ActionOutcome& o = result.value();
  std::string out = net_action_response_kind_name(o.response.kind());
  if (const auto* s = o.response.get_if<R::StepResult>()) {
    out += s->made_progress ? " progress" : " no progress";
  }
  if (const auto* c = o.response.get_if<R::CancelledEpoch>()) {
    out += " destroying " + std::to_string(c->destroyed_packets.size());
  }
  return out + " " + event_counts(o.events);
}

Outcome describe(const RunUntilBlockedResult& r) {
  std::string out = "steps " + std::to_string(r.steps);
  if (r.never_blocks) out += " never blocks at " + r.firing_node;
  if (r.interrupted) out += " interrupted";
  return out + " " + event_counts(r.events);
}

Outcome describe(const Status<UndoActionError>& s) {
  if (s.ok()) return "undone";
  return std::string("undo stopped ") + undo_action_error_kind_name(s.error().kind);
}

// --- one run of a call

// One run of the call under test: with allocation `fail_at` failing, or with nothing failing.
class Trial {
 public:
  Trial(std::optional<uint64_t> fail_at, FailureMode mode) : fail_at_(fail_at), mode_(mode) {}

  // Runs the call under test, the only code that runs armed.
  template <typename F>
  decltype(auto) armed(F&& call) {
    ++armed_runs_;
    Armed guard(fail_at_, mode_);
    return call();
  }
  int armed_runs() const { return armed_runs_; }

 private:
  std::optional<uint64_t> fail_at_;
  FailureMode mode_;
  int armed_runs_ = 0;
};

// An operation on a simulator: it makes the call under test through Trial::armed and describes
// its result (checks of the result itself come after, unarmed).
using Op = std::function<Outcome(NetSim&, Trial&)>;

// The action through the form that appends to the caller's list, which holds an earlier event:
// that event stays first, and a refusal or a failure leaves the list as it was.
Op act(A action) {
  return [action](NetSim& sim, Trial& t) {
    const NetEvent earlier{1, NetEvent::EpochStarted{Ulid(7, 7)}};
    EventList events{earlier};
    auto as_before = [&] { return events.size() == 1 && events[0] == earlier; };
    std::optional<Result<NetActionResponseData, NetActionError>> response;
    try {
      response.emplace(t.armed([&] { return sim.do_action(action, events); }));
    } catch (...) {
      EXPECT_TRUE(as_before()) << "a failed call changed the caller's events";
      throw;
    }
    if (!response->ok()) {
      EXPECT_TRUE(as_before()) << "a refused call changed the caller's events";
      return describe(Result<ActionOutcome, NetActionError>(Err(std::move(*response).error())));
    }
    EXPECT_EQ(events[0], earlier);
    EventList own;
    for (size_t i = 1; i < events.size(); ++i) own.push_back(std::move(events[i]));
    return describe(ActionOutcome{std::move(*response).value(), std::move(own)});
  };
}

Op step() {
  return [](NetSim& sim, Trial& t) { return describe(t.armed([&] { return sim.run_step(); })); };
}

Op run_until_blocked() {
  return [](NetSim& sim, Trial& t) {
    return describe(t.armed([&] { return sim.run_until_blocked(); }));
  };
}

Op undo(A action, std::vector<NetEvent> events) {
  return [action, events](NetSim& sim, Trial& t) {
    return describe(t.armed([&] { return sim.undo_action(action, events); }));
  };
}

// Whether `made` is a consistent simulator with the state of `model`.
std::string same_state_text(const NetSim& made, const NetSim& model) {
  if (!verify_state(made)) return "an inconsistent simulator";
  return made.snapshot() == model.snapshot() ? "an equal simulator" : "a different simulator";
}

Op copy() {
  return [](NetSim& sim, Trial& t) {
    std::optional<NetSim> made;
    t.armed([&] { made.emplace(sim); });
    return "copy gives " + same_state_text(*made, sim);
  };
}

// Assigns a copy of `source` to the simulator.
Op assign_from(NetSim source) {
  return [source](NetSim& sim, Trial& t) {
    t.armed([&] { sim = source; });
    return "assignment gives " + same_state_text(sim, source);
  };
}

Op create(const Graph& graph) {
  return [graph](NetSim&, Trial& t) {
    Graph taken = graph;
    auto made = t.armed([&] { return NetSim::create(std::move(taken)); });
    if (!made.ok()) return "refused with " + std::to_string(made.error().errors.size()) + " errors";
    return std::string(made.value().check_invariants().empty() ? "created" : "created broken");
  };
}

// --- the state as every query shows it

// A fixed order of locations (by kind, then field by field), for comparing unordered listings.
bool location_less(const PacketLocation& a, const PacketLocation& b) {
  if (a.kind() != b.kind()) return a.kind() < b.kind();
  using L = PacketLocation;
  auto port_key = [](const PortRef& p) { return std::tie(p.node_name, p.port_name); };
  switch (a.kind()) {
    case LocationKind::Node:
      return a.get_if<L::Node>()->epoch_id < b.get_if<L::Node>()->epoch_id;
    case LocationKind::InputPort: {
      const auto *x = a.get_if<L::InputPort>(), *y = b.get_if<L::InputPort>();
      return std::tie(x->node_name, x->port_name) < std::tie(y->node_name, y->port_name);
    }
    case LocationKind::OutputPort: {
      const auto *x = a.get_if<L::OutputPort>(), *y = b.get_if<L::OutputPort>();
      return std::tie(x->epoch_id, x->port_name) < std::tie(y->epoch_id, y->port_name);
    }
    case LocationKind::Edge: {
      const Edge &x = a.get_if<L::Edge>()->edge, &y = b.get_if<L::Edge>()->edge;
      if (port_key(x.source) != port_key(y.source)) return port_key(x.source) < port_key(y.source);
      return port_key(x.target) < port_key(y.target);
    }
    case LocationKind::OutsideNet:
      return false;
  }
  return false;
}

// What the queries show of a simulator: its snapshot, and what the snapshot leaves out (empty
// entries of the packet index, the counts its lookup gives, the startable list as listed).
struct Observed {
  NetSimSnapshot snapshot;
  struct Entry {
    PacketLocation location;
    std::vector<Ulid> ids;
    uint64_t count;  // packet_count_at(location)
  };
  std::vector<Entry> entries;   // by location_less
  std::vector<Ulid> startable;  // sorted
  size_t packets = 0;
  size_t epochs = 0;
  bool blocked = false;
};

Observed observe(const NetSim& sim) {
  Observed o;
  o.snapshot = sim.snapshot();
  auto index = sim.packet_index();
  std::vector<size_t> order(index.size());  // sorting positions, not the locations: cheaper
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return location_less(index[x].first, index[y].first); });
  o.entries.reserve(index.size());
  for (size_t i : order) {
    uint64_t count = sim.packet_count_at(index[i].first);
    o.entries.push_back(
        Observed::Entry{std::move(index[i].first), std::move(index[i].second), count});
  }
  o.startable = sim.get_startable_epochs();
  std::sort(o.startable.begin(), o.startable.end());
  o.packets = sim.packet_count();
  o.epochs = sim.epoch_count();
  o.blocked = sim.is_blocked();
  return o;
}

bool operator==(const Observed::Entry& a, const Observed::Entry& b) {
  return a.location == b.location && a.ids == b.ids && a.count == b.count;
}

bool same(const Observed& a, const Observed& b) {
  return a.snapshot == b.snapshot && a.entries == b.entries && a.startable == b.startable &&
         a.packets == b.packets && a.epochs == b.epochs && a.blocked == b.blocked;
}

// The observation as sorted lines of text, for showing differences.
std::vector<std::string> facts(const Observed& o) {
  const NetSimSnapshot& s = o.snapshot;
  std::vector<std::string> f;
  for (const auto& [location, ids] : s.packets_by_location) {
    f.push_back("at " + where(location) + ": " + ids_text(ids));
  }
  for (const Packet& p : s.packets)
    f.push_back("packet " + short_id(p.id) + " " + where(p.location));
  for (const Epoch& e : s.epochs) f.push_back(epoch_text(e));
  for (const Ulid& id : s.startable_epochs) f.push_back("startable " + short_id(id));
  for (const Ulid& id : o.startable) f.push_back("listed as startable " + short_id(id));
  for (const auto& [node, ids] : s.node_epochs)
    f.push_back("epochs of " + node + ": " + ids_text(ids));
  for (size_t i = 0; i < s.pending_requests.size(); ++i) {
    f.push_back("request " + std::to_string(i) + ": " + s.pending_requests[i].first + " " +
                s.pending_requests[i].second);
  }
  for (const auto& [node, armed] : s.no_salvo_request_armed) {
    f.push_back("no-salvo request of " + node + (armed ? " armed" : " disarmed"));
  }
  f.push_back(std::string("start-up requests ") + (s.startup_requests_done ? "done" : "not done"));
  for (const Observed::Entry& e : o.entries) {
    f.push_back("entry " + where(e.location) + " counting " + std::to_string(e.count) +
                (e.ids.empty() ? "" : ": " + ids_text(e.ids)));
  }
  f.push_back("packets " + std::to_string(o.packets));
  f.push_back("epochs " + std::to_string(o.epochs));
  f.push_back(o.blocked ? "blocked" : "not blocked");
  std::sort(f.begin(), f.end());
  return f;
}

// The facts only `before` holds (-) and only `after` holds (+); empty when the two agree.
std::string differences(const Observed& before, const Observed& after) {
  if (same(before, after)) return "";
  std::vector<std::string> was = facts(before), is = facts(after), gone, added;
  std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
  std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(added));
  if (gone.empty() && added.empty()) return "\n    (a difference the facts do not show)";
  constexpr size_t kShown = 16;   // of each side
  constexpr size_t kWidth = 160;  // long id lists are cut: the packet facts name each id
  std::string out;
  for (const auto* list : {&gone, &added}) {
    const char* sign = list == &gone ? "\n    - " : "\n    + ";
    for (size_t i = 0; i < list->size() && i < kShown; ++i) {
      const std::string& fact = (*list)[i];
      out += sign + fact.substr(0, kWidth) + (fact.size() > kWidth ? " ..." : "");
    }
    if (list->size() > kShown) {
      out += sign + std::string("... and ") + std::to_string(list->size() - kShown) + " more";
    }
  }
  return out;
}

// The broken invariants of the simulator, one per line.
std::string broken_invariants(const NetSim& sim) {
  std::string out;
  for (const std::string& text : sim.check_invariants()) out += "\n    " + text;
  return out.empty() ? "" : "\n  broken invariants:" + out;
}

// The simulator's problems: broken invariants and differences from `before`.
std::string state_problems(const NetSim& sim, const Observed& before) {
  std::string out = broken_invariants(sim);
  std::string diff = differences(before, observe(sim));
  if (!diff.empty()) out += "\n  state differs (- before, + after):" + diff;
  return out;
}

// --- the cases

// What a case's call must do besides returning or throwing cleanly.
enum class Contract : uint8_t {
  kChange,    // a changing call: after it returns, revert() gives back the state before it
  kRefusal,   // an action refused by its checks: it changes nothing, and revert() keeps that
  kReadOnly,  // create or copy: the simulator it reads stays as it was
  kReplace,   // copy assignment: the simulator assigned to stays as it was when the copy throws
};

// A prepared simulator and helpers that must succeed.
class Bench {
 public:
  void build(std::vector<Node> nodes, std::vector<Edge> edges = {},
             const std::vector<Edge>& dependency_edges = {}) {
    auto made = NetSim::create(make_graph(std::move(nodes), std::move(edges), dependency_edges));
    if (!made.ok()) {
      ADD_FAILURE() << made.error().message;
      return;
    }
    sim_.emplace(std::move(made).value());
  }
  NetSim& sim() { return *sim_; }
  bool built() const { return sim_.has_value(); }

  ActionOutcome act(const A& action) {
    auto result = sim_->do_action(action);
    if (!result.ok()) {
      ADD_FAILURE() << net_action_kind_name(action.kind())
                    << " failed while preparing: " << result.error().message();
      return ActionOutcome{};
    }
    return std::move(result).value();
  }
  Ulid packet() { return act(A{A::CreatePacket{}}).response.get_if<R::Packet>()->packet_id; }
  Ulid packet_at(const PacketLocation& location) {
    Ulid id = packet();
    act(A{A::TransportPacketToLocation{id, location}});
    return id;
  }
  std::vector<Ulid> packets_at(const PacketLocation& location, size_t n) {
    std::vector<Ulid> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(packet_at(location));
    return ids;
  }
  Ulid epoch(const std::string& node, std::vector<std::pair<std::string, Ulid>> packets = {}) {
    ActionOutcome o = act(A{A::CreateEpoch{node, Salvo{"manual", std::move(packets)}}});
    const auto* made = o.response.get_if<R::CreatedEpoch>();
    return made ? made->epoch.id : Ulid();
  }
  Ulid running_epoch(const std::string& node) {
    Ulid e = epoch(node);
    act(A{A::StartEpoch{e}});
    return e;
  }

 private:
  std::optional<NetSim> sim_;
};

// The output port of b without an edge. Its name is too long to be stored inline, so that every
// location and event naming it allocates.
const char kLoose[] = "port_without_an_edge";

// src.o -> b.x, src.p -> b.y and b.o -> c.i; b's kLoose port has no edge. c asks upstream
// (reaching src) when packets wait there without firing.
void build_shop(Bench& b) {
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
  b.packet_at(on_edge("a.o", "b.x"));
  b.packet_at(at_input("r.i"));
  b.act(A{A::CreateRequest{"r", "X"}});
}

// As build_flow, but r's start-up request walks up to m.p2, an input port without an edge: the
// step fails with RequestUnconnectedPort after delivering and firing.
void build_failing_step(Bench& b, size_t packets) {
  b.build({node("a").out("o"), node("b").in("x").fire_on("x"), node("s").out("o"),
           node("m").in("p1").in("p2").out("o"), node("r").in("i").requests({T::OnStartup}, "L")},
          {edge("a.o", "b.x"), edge("s.o", "m.p1"), edge("m.o", "r.i")}, {edge("m.o", "r.i")});
  b.packets_at(on_edge("a.o", "b.x"), packets);
}

// src.o -> mid.i (room for 2) -> mid fires one packet at a time; sink asks upstream on start-up.
void build_pipeline(Bench& b) {
  b.build({node("src").out("o"),
           node("mid").in("i", 2).out("o").in_condition("one", port_is("i", PortState::non_empty()),
                                                        {{"i", PacketCount::count(1)}}),
           node("sink").in("i").fire_on("i").requests({T::OnStartup}, "L")},
          {edge("src.o", "mid.i"), edge("mid.o", "sink.i")}, {edge("mid.o", "sink.i")});
  b.packets_at(on_edge("src.o", "mid.i"), 3);
}

// kFanWidth sources s<i>.o, each with an edge to t<i>.x; no t fires, so delivered packets wait.
constexpr size_t kFanWidth = 33;  // one past a power of two
void build_fan(Bench& b) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (size_t i = 0; i < kFanWidth; ++i) {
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
  b.build({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
  b.packets_at(at_input("b.x"), waiting);
  b.packets_at(on_edge("a.o", "b.x"), travelling);
}

// One node e that fires on e.x, with three output ports: with the outside and e.x, each epoch
// adds four locations, so the 1024th epoch opens location number 4097 (a new block of 4096), the
// 1025th needs a new block of epoch records, and the 1537th makes the epoch id index (2048 cells,
// at most three quarters full) grow.
void build_farm(Bench& b, size_t epochs) {
  b.build({node("e").in("x").out("p").out("q").out("w").fire_on("x")});
  for (size_t i = 0; i < epochs; ++i) b.epoch("e");
}

// The events of an action performed while preparing, for the undo cases.
Op undo_of(Bench& b, const A& action) { return undo(action, b.act(action).events); }

using Setup = std::function<Op(Bench&)>;

struct Case {
  const char* name;
  Contract contract;
  Setup setup;
  // The result without failures (see describe()).
  const char* expected;
  // The call may make no allocation at all (today's engine needs none for it).
  bool may_not_allocate = false;
};

constexpr bool kMayNotAllocate = true;

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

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
       std::vector<Ulid> ids = b.packets_at(at_input("b.x"), 3);
       return act(A{A::DestroyPacket{ids[1]}});
     },
     "Empty [PacketDestroyed]"},
    {"StartEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       b.epoch("b");
       return act(A{A::StartEpoch{b.epoch("b")}});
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
       Ulid e = b.epoch("b", {{"x", p}, {"x", q}});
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
       return act(A{A::CreateEpoch{"b", Salvo{"manual", {{"x", x[2]}, {"y", y}, {"x", x[0]}}}}});
     },
     "CreatedEpoch [EpochCreated PacketMoved*3]"},
    {"LoadPacketIntoOutputPort", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.running_epoch("b");
       b.act(A{A::CreatePacket{e}});
       Ulid p = b.act(A{A::CreatePacket{e}}).response.get_if<R::Packet>()->packet_id;
       return act(A{A::LoadPacketIntoOutputPort{p, kLoose}});
     },
     "Empty [PacketMoved]"},
    {"SendOutputSalvoAlongAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.epoch("b");
       b.packet_at(at_output(e, "o"));
       return act(A{A::SendOutputSalvo{e, "fwd"}});
     },
     "Empty [PacketMoved OutputSalvoTriggered]"},
    {"SendOutputSalvoOrphaningPackets", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.epoch("b");
       b.packet_at(at_output(e, "o"));
       b.packets_at(at_output(e, kLoose), 3);
       return act(A{A::SendOutputSalvo{e, "send"}});
     },
     "Empty [PacketMoved OutputSalvoTriggered PacketOrphaned*3]"},
    {"TransportIntoAStartableEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.epoch("b");
       return act(A{A::TransportPacketToLocation{b.packet(), inside(e)}});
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
       Ulid e = b.epoch("b");
       return act(
           A{A::TransportPacketToLocation{b.packet_at(at_input("c.i")), at_output(e, kLoose)}});
     },
     "Empty [PacketMoved]"},
    {"TransportOntoAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::TransportPacketToLocation{b.packet(), on_edge("src.o", "b.x")}});
     },
     "Empty [PacketMoved]"},
    {"TransportOutOfAStartableEpoch", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.epoch("b");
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
       return act(A{A::CreatePacket{b.epoch("b")}});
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
       Ulid e = b.epoch("b");
       b.packet_at(at_output(e, "o"));  // b.o holds one
       return act(A{A::LoadPacketIntoOutputPort{b.packet_at(inside(e)), "o"}});
     },
     "error OutputPortFull", kMayNotAllocate},
    {"RefuseSendOnceMore", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.running_epoch("b");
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
       b.packets_at(at_input("b.y"), 2);
       return act(A{A::TransportPacketToLocation{b.packet(), at_input("b.y")}});
     },
     "error InputPortFull", kMayNotAllocate},
    {"RefuseTransportOntoAnUnknownEdge", Contract::kRefusal,
     [](Bench& b) {
       build_shop(b);
       return act(A{A::TransportPacketToLocation{
           b.packet(), on_edge("a_source_node_with_a_long_name.o", "b.x")}});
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
       return undo_of(b, A{A::StartEpoch{b.epoch("b")}});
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
       Ulid e = b.epoch("b", {{"x", p}});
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
       Ulid e = b.epoch("b");
       b.packet_at(inside(e));
       return undo_of(b, A{A::LoadPacketIntoOutputPort{b.packet_at(inside(e)), kLoose}});
     },
     "undone", kMayNotAllocate},
    {"UndoSendOutputSalvoWithOrphans", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid e = b.epoch("b");
       b.packet_at(at_output(e, "o"));
       b.packets_at(at_output(e, kLoose), 2);
       return undo_of(b, A{A::SendOutputSalvo{e, "send"}});
     },
     "undone"},
    {"UndoTransportOffAnEdge", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       std::vector<Ulid> ids = b.packets_at(on_edge("src.o", "b.x"), 3);
       return undo_of(b, A{A::TransportPacketToLocation{ids[1], outside()}});
     },
     "undone", kMayNotAllocate},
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
       return undo(A{A::ConsumePacket{}},
                   {E{0, E::PacketConsumed{Ulid(1, 1), at_input("elsewhere.q")}},
                    E{0, E::PacketConsumed{Ulid(1, 2), on_edge("c.o", "b.x")}},
                    E{0, E::PacketConsumed{Ulid(1, 3), at_input("b.nowhere")}}});
     },
     "undone"},
    {"UndoStoppingPartWay", Contract::kChange,
     [](Bench& b) {
       build_shop(b);
       Ulid p = b.packet();
       ActionOutcome moved = b.act(A{A::TransportPacketToLocation{p, at_input("c.i")}});
       return undo(A{A::TransportPacketToLocation{}},
                   {E{0, E::PacketCreated{Ulid(9, 9)}}, moved.events[0]});
     },
     "undo stopped NotFound"},

    // --- construction and copies
    {"CreateSimulator", Contract::kReadOnly,
     [](Bench& b) {
       build_shop(b);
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
    {"CreateEpochOpeningLocationNumber4097", Contract::kChange,
     [](Bench& b) {
       build_farm(b, 1023);
       Ulid p = b.packet_at(at_input("e.x")), q = b.packet_at(at_input("e.x"));
       return act(A{A::CreateEpoch{"e", Salvo{"manual", {{"x", p}, {"x", q}}}}});
     },
     "CreatedEpoch [EpochCreated PacketMoved*2]"},
    {"FlowStepMakingEpochNumber1025", Contract::kChange,
     [](Bench& b) {
       build_farm(b, 1024);
       b.packet_at(at_input("e.x"));
       return step();
     },
     "StepResult progress [EpochCreated PacketMoved InputSalvoTriggered]"},
    {"StartEpochAmongThousandsStartable", Contract::kChange,
     [](Bench& b) {
       build_farm(b, 1024);
       return act(A{A::StartEpoch{b.sim().node_epochs("e")->at(100)}});
     },
     "StartedEpoch [EpochStarted]"},
    {"UndoCancelRestoringEpochNumber1537", Contract::kChange,
     [](Bench& b) {
       // 1536 epochs fill the index to three quarters only once the cancelled one is gone.
       build_farm(b, 1535);
       Ulid p = b.packet_at(at_input("e.x"));
       Ulid e = b.epoch("e", {{"x", p}});
       b.packet_at(at_output(e, "q"));
       A cancel{A::CancelEpoch{e}};
       std::vector<NetEvent> events = b.act(cancel).events;
       b.epoch("e");
       return undo(cancel, events);
     },
     "undone"},
};

// --- the driver

// A note of the trial running now, printed when the process dies in it: a broken state can make
// the checks themselves crash, and the report of the sanitizer or the signal does not say where
// in the loop that was. Written without allocating, printed with write(2) only.
char running_trial[512] = "";

void note_trial(const std::string& trial, const char* phase) {
  std::snprintf(running_trial, sizeof running_trial, "%s, %s", trial.c_str(), phase);
}

void print_running_trial() {
  if (running_trial[0] == '\0') return;
  const char head[] = "\n*** the process stops during ";
  ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
  ignored = write(STDERR_FILENO, running_trial, std::strlen(running_trial));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  running_trial[0] = '\0';
}

extern "C" void on_fatal_signal(int signal_number) {
  print_running_trial();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the note printer once: through the sanitizer's death callback when it handles the
// crash signals itself, else as a handler of them.
void install_trial_note() {
  static bool installed = false;
  if (installed) return;
  installed = true;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(print_running_trial);
  std::signal(SIGABRT, on_fatal_signal);
#else
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, on_fatal_signal);
#endif
}

// What one trial found wrong.
struct Finding {
  uint64_t n;           // the allocation that failed
  std::string summary;  // one line
  std::string details;
};

// Prepares a case's simulator and runs its call, with and without failures.
class Driver {
 public:
  Driver(const Case& c, FailureMode mode) : c_(c), mode_(mode) { install_trial_note(); }
  ~Driver() { running_trial[0] = '\0'; }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Prepares the simulator; false (with the failure recorded) when that does not work.
  bool prepare() {
    op_ = c_.setup(bench_);
    if (::testing::Test::HasFailure() || !bench_.built()) return false;
    base().commit();  // copies of the prepared simulator start with nothing to revert
    ::testing::AssertionResult consistent = verify_state(base());
    if (!consistent) {
      ADD_FAILURE() << "the prepared simulator is inconsistent: " << consistent.message();
      return false;
    }
    before_ = observe(base());
    std::string copied = state_problems(NetSim(base()), before_);
    if (!copied.empty()) {
      ADD_FAILURE() << "a copy of the prepared simulator differs from it:" << copied;
      return false;
    }
    return true;
  }

  NetSim& base() { return bench_.sim(); }

  // Runs the call on `sim` with allocation `fail_at` failing (or none): its result, or none when
  // it threw std::bad_alloc. Other exceptions pass.
  std::optional<Outcome> run(NetSim& sim, std::optional<uint64_t> fail_at) {
    Trial t(fail_at, mode_);
    std::optional<Outcome> outcome;
    try {
      outcome = op_(sim, t);
    } catch (const std::bad_alloc&) {
    }
    if (t.armed_runs() != 1) ADD_FAILURE() << c_.name << " must make exactly one call under test";
    return outcome;
  }

  // Runs the call with nothing failing: the reference result and allocation count, and whether
  // revert() works for this call (when not, the failure trials leave it out; RevertTest reports
  // it).
  void run_reference() {
    NetSim sim(base());
    std::optional<Outcome> outcome = run(sim, std::nullopt);
    allocations_ = allocations_since_arm();
    ASSERT_TRUE(outcome) << c_.name << " throws std::bad_alloc with nothing failing";
    reference_ = *outcome;
    EXPECT_EQ(reference_, c_.expected) << c_.name << " does not do what the case says";
    EXPECT_TRUE(verify_state(sim)) << "without failures";
    if (c_.contract == Contract::kChange) {
      sim.revert();
      revert_works_ = state_problems(sim, before_).empty();
    }
  }

  // The problems of a simulator after the call returned `outcome`: a result of another kind, an
  // inconsistent state, a changed state where the contract wants none.
  std::string after_return(const NetSim& sim, const Observed& before, const Outcome& outcome) {
    std::string out;
    if (outcome != reference_) {
      out += "\n  the call gives \"" + outcome + "\" instead of \"" + reference_ + "\"";
    }
    if (c_.contract == Contract::kRefusal || c_.contract == Contract::kReadOnly) {
      out += state_problems(sim, before);
    } else {
      out += broken_invariants(sim);
    }
    return out;
  }

  // One trial with allocation n failing, on a fresh copy. Adds what it finds to `findings`;
  // returns whether the call reached allocation n.
  bool run_trial(uint64_t n, std::vector<Finding>& findings) {
    const Observed& before = before_;  // every copy of the prepared simulator reads like it
    const std::string trial = trial_name(n);
    note_trial(trial, "making the call");
    NetSim sim(base());
    std::optional<Outcome> outcome;
    try {
      outcome = run(sim, n);
    } catch (const std::exception& e) {
      std::string what = std::string("throws ") + typeid(e).name() + ": " + e.what();
      findings.push_back(Finding{n, what, ""});
      stopped_ = true;
      return true;
    }
    bool reached = failure_happened();
    if (!reached) {
      if (!outcome) findings.push_back(Finding{n, "std::bad_alloc, yet no allocation failed", ""});
      return false;
    }
    note_trial(trial, outcome ? "checking the state after the call returned"
                              : "checking the state after std::bad_alloc");
    if (outcome) {
      // The failure was absorbed: the call must still have done its work.
      std::string problems = after_return(sim, before, *outcome);
      if (!problems.empty())
        findings.push_back(Finding{n, "returns despite the failure, but", problems});
      return true;
    }
    std::string left = state_problems(sim, before);
    if (!left.empty()) {
      findings.push_back(Finding{n, "after std::bad_alloc the state is not the one before", left});
      return true;
    }
    sim.revert();  // the failed call dropped the log: nothing to take back
    std::string reverted = state_problems(sim, before);
    if (!reverted.empty()) {
      findings.push_back(Finding{n, "revert() after std::bad_alloc changes the state", reverted});
      return true;
    }
    note_trial(trial, "making the call again after std::bad_alloc");
    std::optional<Outcome> retry = run(sim, std::nullopt);
    std::string problems = retry ? after_return(sim, before, *retry)
                                 : "\n  it throws std::bad_alloc with nothing failing";
    if (retry && revert_works_ && problems.empty()) {
      sim.revert();
      std::string back = state_problems(sim, before);
      if (!back.empty()) problems += "\n  after revert() of the retry:" + back;
    }
    if (!problems.empty()) {
      findings.push_back(Finding{n, "after std::bad_alloc the call, retried, fails", problems});
    }
    return true;
  }

  // The allocations that a trial with allocation n failing leaves behind once its simulator and
  // everything the call returned are gone.
  int64_t leaked(uint64_t n) {
    note_trial(trial_name(n), "counting what the trial leaves allocated");
    uint64_t live = live_allocations();
    {
      NetSim sim(base());
      (void)run(sim, n);
    }
    return static_cast<int64_t>(live_allocations()) - static_cast<int64_t>(live);
  }

  std::string trial_name(uint64_t n) const {
    return std::string(c_.name) + ", allocation " + std::to_string(n) + " of " +
           std::to_string(allocations_) + " failing" +
           (mode_ == FailureMode::kOnce ? "" : " and every later one");
  }

  const Case& c_;
  const FailureMode mode_;
  Bench bench_;
  Op op_;
  Observed before_;  // the prepared simulator
  Outcome reference_;
  uint64_t allocations_ = 0;
  bool revert_works_ = false;
  bool stopped_ = false;
};

// Runs of one summary over consecutive n, as "n = 3..7: summary".
std::string summarize(const std::vector<Finding>& findings) {
  std::string out;
  for (size_t i = 0; i < findings.size();) {
    size_t j = i;
    while (j + 1 < findings.size() && findings[j + 1].summary == findings[i].summary &&
           findings[j + 1].n == findings[j].n + 1) {
      ++j;
    }
    out += "\n  n = " + std::to_string(findings[i].n);
    if (j > i) out += ".." + std::to_string(findings[j].n);
    out += ": " + findings[i].summary;
    i = j + 1;
  }
  return out;
}

using Param = std::tuple<Case, FailureMode>;

class AllocationFailureTest : public ::testing::TestWithParam<Param> {};

TEST_P(AllocationFailureTest, LeavesTheSimulatorAsItWas) {
  // More allocations than any case makes: a loop that gets here is not ending.
  constexpr uint64_t kMaxAllocations = 20000;
  Driver d(std::get<0>(GetParam()), std::get<1>(GetParam()));
  if (!d.prepare()) return;
  d.run_reference();
  if (HasFailure()) return;

  std::vector<Finding> findings;
  std::string leaks;
  uint64_t n = 0;
  for (; n < kMaxAllocations && !d.stopped_; ++n) {
    bool first = findings.empty();
    bool reached = d.run_trial(n, findings);
    if (first && !findings.empty()) {
      // The first fault in full, at once: a later trial may crash.
      ADD_FAILURE() << d.trial_name(n) << ": " << findings[0].summary << findings[0].details;
    }
    if (!d.stopped_) {
      int64_t left = d.leaked(n);
      if (left != 0) leaks += "\n  n = " + std::to_string(n) + ": " + std::to_string(left);
    }
    if (!reached) break;
  }
  const char* name = d.c_.name;
  ASSERT_LT(n, kMaxAllocations) << name << " keeps reaching new allocations";
  if (!d.c_.may_not_allocate) {
    EXPECT_GT(n, 0u) << name << " makes no allocation: the failing allocator is not in place";
  }
  if (findings.size() > 1) {
    ADD_FAILURE() << name << " (" << d.allocations_
                  << " allocations) fails at:" << summarize(findings);
  }
  EXPECT_EQ(leaks, "") << name << " leaks allocations when an allocation fails:" << leaks;
  RecordProperty("allocations", std::to_string(d.allocations_));
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == FailureMode::kOnce ? "_OneFails" : "_AllFailFromN");
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailureTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(FailureMode::kOnce,
                                                              FailureMode::kFromThenOn)),
                         param_name);

// After a changing call returns, revert() gives back the state before it, until commit() or the
// next changing call; a refused call leaves nothing to revert.
class RevertTest : public ::testing::TestWithParam<Case> {};

TEST_P(RevertTest, GivesBackTheStateBeforeTheCall) {
  Driver d(GetParam(), FailureMode::kOnce);
  if (!d.prepare()) return;
  NetSim& sim = d.base();
  const Observed& before = d.before_;
  std::optional<Outcome> outcome = d.run(sim, std::nullopt);
  ASSERT_TRUE(outcome);
  ASSERT_EQ(*outcome, d.c_.expected);
  d.reference_ = *outcome;
  Observed after = observe(sim);
  if (d.c_.contract == Contract::kRefusal) {
    std::string changed = differences(before, after);
    EXPECT_TRUE(changed.empty()) << "a refusal changed the state:" << changed;
  } else {
    EXPECT_FALSE(same(before, after)) << "the call changes nothing: the case is wrong";
  }

  sim.revert();
  std::string problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "after revert():" << problems;
  sim.revert();
  problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "after a second revert():" << problems;
  // Still working: the call again, kept this time.
  std::optional<Outcome> again = d.run(sim, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, d.reference_) << "the call after revert()";
  Observed kept = observe(sim);
  sim.commit();
  sim.revert();
  problems = state_problems(sim, kept);
  EXPECT_TRUE(problems.empty()) << "revert() after commit():" << problems;
}

std::vector<Case> revertible_cases() {
  std::vector<Case> out;
  for (const Case& c : kCases) {
    if (c.contract == Contract::kChange || c.contract == Contract::kRefusal) out.push_back(c);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Calls, RevertTest, ::testing::ValuesIn(revertible_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// The other exception run_until_blocked() lets through: one from the interrupt check, here at
// its first call, after kInterruptCheckInterval steps. The run must leave the simulator as it was.
TEST(RunUntilBlockedInterrupt, AnExceptionFromTheCheckLeavesTheSimulatorAsItWas) {
  struct CheckFailed {};
  Bench b;
  b.build({node("a").out("o"), node("b").in("x")}, {edge("a.o", "b.x")});
  b.packets_at(on_edge("a.o", "b.x"), NetSim::kInterruptCheckInterval + 2);  // one step each
  NetSim& sim = b.sim();
  sim.commit();
  Observed before = observe(sim);
  int calls = 0;
  bool thrown = false;
  try {
    (void)sim.run_until_blocked([&]() -> bool {
      ++calls;
      throw CheckFailed{};
    });
  } catch (const CheckFailed&) {
    thrown = true;
  }
  ASSERT_TRUE(thrown);
  EXPECT_EQ(calls, 1);
  std::string problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "after the exception:" << problems;
  sim.revert();
  problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "revert() after the exception:" << problems;
  // And the run still works.
  RunUntilBlockedResult run = sim.run_until_blocked();
  EXPECT_EQ(run.steps, NetSim::kInterruptCheckInterval + 2);
  EXPECT_TRUE(sim.is_blocked());
  EXPECT_EQ(broken_invariants(sim), "");
}

// The allocator itself: every form of operator new fails where armed, and only there.
TEST(FailingAllocator, FailsEveryFormOfNewWhereArmed) {
  struct Form {
    const char* name;
    std::function<bool()> allocates;  // whether it got memory (false: threw or returned null)
  };
  auto throws = [](auto allocate) {
    return [allocate]() -> bool {
      try {
        allocate();
        return true;
      } catch (const std::bad_alloc&) {
        return false;
      }
    };
  };
  const std::align_val_t wide{64};
  const Form forms[] = {
      {"new", throws([] { ::operator delete(::operator new(8)); })},
      {"new[]", throws([] { ::operator delete[](::operator new[](8)); })},
      {"aligned new", throws([&] { ::operator delete(::operator new(8, wide), wide); })},
      {"aligned new[]", throws([&] { ::operator delete[](::operator new[](8, wide), wide); })},
      {"nothrow new",
       [] {
         void* p = ::operator new(8, std::nothrow);
         ::operator delete(p, std::nothrow);
         return p != nullptr;
       }},
      {"nothrow new[]",
       [] {
         void* p = ::operator new[](8, std::nothrow);
         ::operator delete[](p, std::nothrow);
         return p != nullptr;
       }},
      {"nothrow aligned new",
       [&] {
         void* p = ::operator new(8, wide, std::nothrow);
         ::operator delete(p, wide, std::nothrow);
         return p != nullptr;
       }},
      {"nothrow aligned new[]",
       [&] {
         void* p = ::operator new[](8, wide, std::nothrow);
         ::operator delete[](p, wide, std::nothrow);
         return p != nullptr;
       }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    uint64_t live = live_allocations();
    bool got[4];
    {
      Armed armed(1, FailureMode::kOnce);
      for (bool& g : got) g = form.allocates();
      EXPECT_EQ(allocations_since_arm(), 4u);
      EXPECT_TRUE(failure_happened());
    }
    EXPECT_EQ(std::vector<bool>(got, got + 4), (std::vector<bool>{true, false, true, true}));
    {
      Armed armed(1, FailureMode::kFromThenOn);
      for (bool& g : got) g = form.allocates();
    }
    EXPECT_EQ(std::vector<bool>(got, got + 4), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(form.allocates());  // disarmed
    EXPECT_EQ(live_allocations(), live);
  }
  // An aligned block is aligned.
  void* p = ::operator new(1, wide);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  ::operator delete(p, wide);
}

}  // namespace
}  // namespace testing_alloc
}  // namespace vantle
