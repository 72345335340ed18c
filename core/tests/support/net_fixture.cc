/*
 * Supports the simulator tests with location shorthands, texts of events and snapshots for failure
 * reports and run comparisons, and verify_state, which compares the simulator's queries with its
 * snapshot. NetDriver sends actions to the simulator through act, which checks the state after
 * each change when asked and turns a refusal into a test failure. The driver's other shorthands
 * are built on act. NetTest adds refusal and undo helpers that always check the state afterwards.
 */
#include "support/net_fixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

namespace vantle {
namespace fixture {

PacketLocation at_input(const std::string& dotted) {
  auto [n, p] = split(dotted);
  return PacketLocation::input_port(n, p);
}
PacketLocation on_edge(const std::string& from, const std::string& to) {
  return PacketLocation::edge(edge(from, to));
}
PacketLocation inside(const Ulid& epoch) { return PacketLocation::node(epoch); }
PacketLocation at_output(const Ulid& epoch, const std::string& port) {
  return PacketLocation::output_port(epoch, port);
}
PacketLocation outside() { return PacketLocation::outside_net(); }

std::vector<NetEventKind> kinds(const std::vector<NetEvent>& events) {
  std::vector<NetEventKind> out;
  for (const NetEvent& e : events) out.push_back(e.kind());
  return out;
}

namespace {

std::string field_text(const Ulid& id) { return id.to_string(); }
std::string field_text(const PacketLocation& location) { return location.debug_string(); }
std::string field_text(const std::string& text) { return text; }
std::string field_text(uint64_t n) { return std::to_string(n); }
std::string field_text(RequestCreatedSource source) { return request_created_source_name(source); }
std::string field_text(const std::vector<std::string>& texts) {
  std::string text = "[";
  // A text longer than one character already holds an element after the "[", so the separator goes
  // before every element but the first: {"a", "b"} gives "[a, b]".
  for (const std::string& t : texts) text += (text.size() > 1 ? ", " : "") + t;
  return text + "]";
}
std::string field_text(const Salvo& salvo) {
  std::string text = salvo.salvo_condition + "{";
  for (const auto& [port, id] : salvo.packets) text += " " + port + "=" + id.to_string();
  return text + " }";
}
std::string field_text(const Epoch& e) {
  std::string text = e.id.to_string() + " of " + e.node_name + " " + epoch_state_name(e.state) +
                     " in " + field_text(e.in_salvo) + " out";
  for (const Salvo& salvo : e.out_salvos) text += " " + field_text(salvo);
  for (const OrphanedPacketInfo& o : e.orphaned_packets) {
    text += " orphaned " + o.packet_id.to_string() + "@" + o.from_port + "/" + o.salvo_condition;
  }
  return text;
}

std::string event_text(const NetEvent& event) {
  std::string text = net_event_kind_name(event.kind());
  // The fold appends each field in argument order, with a space before it, and the field's type
  // picks the field_text overload.
  auto add = [&](const auto&... fields) { ((text += " " + field_text(fields)), ...); };
  // Event kinds not named in this chain add no fields, so their text is the kind name alone. No
  // branch writes a timestamp.
  event.visit([&](const auto& e) {
    using V = std::decay_t<decltype(e)>;
    using Ev = NetEvent;
    if constexpr (std::is_same_v<V, Ev::PacketCreated>) {
      add(e.packet_id);
    } else if constexpr (std::is_same_v<V, Ev::PacketConsumed> ||
                         std::is_same_v<V, Ev::PacketDestroyed>) {
      add(e.packet_id, e.location);
    } else if constexpr (std::is_same_v<V, Ev::EpochCreated> ||
                         std::is_same_v<V, Ev::EpochStarted>) {
      add(e.epoch_id);
    } else if constexpr (std::is_same_v<V, Ev::EpochFinished> ||
                         std::is_same_v<V, Ev::EpochCancelled>) {
      add(e.epoch);
    } else if constexpr (std::is_same_v<V, Ev::PacketMoved>) {
      add(e.packet_id, e.from_location, e.to_location, e.from_index);
    } else if constexpr (std::is_same_v<V, Ev::InputSalvoTriggered> ||
                         std::is_same_v<V, Ev::OutputSalvoTriggered>) {
      add(e.epoch_id, e.salvo_condition.str());
    } else if constexpr (std::is_same_v<V, Ev::PacketOrphaned>) {
      add(e.packet_id, e.epoch_id, e.node_name.str(), e.orphaned_port_name.str(),
          e.salvo_condition.str());
    } else if constexpr (std::is_same_v<V, Ev::RequestCreated>) {
      add(e.node_name.str(), e.label.str(), e.request_source);
    } else if constexpr (std::is_same_v<V, Ev::RequestCascadeResolved>) {
      add(e.source_nodes, e.label.str());
    } else if constexpr (std::is_same_v<V, Ev::RequestEpochCreated>) {
      add(e.epoch_id, e.source_node.str(), e.label.str());
    }
  });
  return text;
}

}  // namespace

std::vector<std::string> event_texts(const std::vector<NetEvent>& events) {
  // Both forms of each created id (locations write the debug form), with its name.
  std::vector<std::pair<std::string, std::string>> created;
  for (const NetEvent& e : events) {
    if (const auto* c = e.get_if<NetEvent::EpochCreated>()) {
      // created gets two entries for each epoch, so half its size is the number of epochs seen so
      // far: the first epoch is named "epoch#0", the second "epoch#1".
      const std::string name = "epoch#" + std::to_string(created.size() / 2);
      created.emplace_back(c->epoch_id.to_string(), name);
      // Both forms are kept because id fields are written with to_string while location texts use
      // the debug form. Both forms must be replaced for the text to be the same across runs.
      created.emplace_back(c->epoch_id.debug_string(), name);
    }
  }
  std::vector<std::string> texts;
  for (const NetEvent& e : events) {
    std::string text = event_text(e);
    for (const auto& [id, name] : created) {
      // The search resumes at the replaced position, so every occurrence in the text is renamed,
      // not just the first.
      for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at)) {
        text.replace(at, id.size(), name);
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

::testing::AssertionResult verify_state(const NetSim& sim) {
  // The simulator's own invariant check comes first. The checks below add problems found by
  // comparing its queries with its snapshot.
  std::vector<std::string> problems = sim.check_invariants();
  auto entries = sim.packet_index();
  NetSimSnapshot snap = sim.snapshot();

  std::map<Ulid, PacketLocation> records;
  for (const Packet& p : snap.packets) records.emplace(p.id, p.location);
  // records is keyed by id, so two snapshot packets sharing an id collapse into one record and
  // show up here as a count mismatch.
  if (records.size() != sim.packet_count()) problems.push_back("packet count disagrees");

  // Every packet listed exactly once, at its own location; every listed id a packet.
  std::map<Ulid, int> listed;
  std::set<std::string> entry_names;
  for (const auto& [location, ids] : entries) {
    std::string where = location.debug_string();
    // Entries are told apart by their debug text, so two locations that print alike are reported
    // as two entries for one location.
    if (!entry_names.insert(where).second) problems.push_back("two entries for " + where);
    if (sim.packet_count_at(location) != ids.size()) problems.push_back("count at " + where);
    // The vectors are compared element by element, so the same ids in another order also count as
    // a mismatch.
    if (sim.get_packets_at_location(location) != ids) problems.push_back("ids at " + where);
    for (const Ulid& id : ids) {
      ++listed[id];
      auto it = records.find(id);
      if (it == records.end()) {
        problems.push_back(id.to_string() + " listed at " + where + " is no packet");
      } else if (it->second != location) {
        problems.push_back(id.to_string() + " listed at " + where + " records " +
                           it->second.debug_string());
      }
    }
  }
  for (const auto& [id, location] : records) {
    // operator[] inserts 0 for a packet that no entry lists, so such a packet is reported as
    // "listed 0 times".
    if (listed[id] != 1)
      problems.push_back(id.to_string() + " listed " + std::to_string(listed[id]) + " times");
    auto packet = sim.get_packet(id);
    if (!packet || packet->location != location)
      problems.push_back("get_packet of " + id.to_string());
  }

  // Entries that must exist.
  auto require = [&](const PacketLocation& location) {
    if (entry_names.count(location.debug_string()) == 0) {
      problems.push_back("no entry for " + location.debug_string());
    }
  };
  // These entries must exist even when empty: the outside, each edge, each node's input ports, and
  // for each epoch its node location and one entry per output port of its node.
  require(PacketLocation::outside_net());
  for (const Edge& e : sim.graph().edges()) require(PacketLocation::edge(e));
  for (const Node& n : sim.graph().nodes()) {
    for (const auto& [port, spec] : n.in_ports) require(PacketLocation::input_port(n.name, port));
  }
  std::set<Ulid> startable;
  for (const Epoch& e : snap.epochs) {
    if (!sim.get_epoch(e.id)) problems.push_back("get_epoch of " + e.id.to_string());
    require(PacketLocation::node(e.id));
    const Node* n = sim.graph().find_node(e.node_name);
    if (n == nullptr) {
      problems.push_back("epoch of unknown node " + e.node_name);
      // Without the node, its output ports are unknown, so this epoch's port entries and startable
      // state are not checked.
      continue;
    }
    for (const auto& [port, spec] : n->out_ports) require(PacketLocation::output_port(e.id, port));
    if (e.state == EpochState::Startable) startable.insert(e.id);
  }
  std::vector<Ulid> listed_startable = sim.get_startable_epochs();
  // The set comparison catches different members. The size comparison catches an epoch listed
  // twice, which the set alone would hide.
  if (std::set<Ulid>(listed_startable.begin(), listed_startable.end()) != startable ||
      listed_startable.size() != startable.size()) {
    problems.push_back("startable epochs disagree with the epoch states");
  }

  if (problems.empty()) return ::testing::AssertionSuccess();
  std::ostringstream out;
  for (const std::string& p : problems) out << "\n  " << p;
  // All problems are reported together, each on its own indented line under one heading.
  return ::testing::AssertionFailure() << "inconsistent state:" << out.str();
}

// The text from index 20 on is the last six characters of the 26-character ULID text.
std::string short_id(const Ulid& id) { return id.to_string().substr(20); }

std::string location_text(const PacketLocation& l) {
  auto port = [](const PortRef& p) { return p.node_name + "." + p.port_name; };
  // Input ports are written by node name, while node and output-port locations are written by
  // epoch, since the epoch id is what those locations hold.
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
      return "Edge(" + port(e.source) + "->" + port(e.target) + ")";
    }
    case LocationKind::OutsideNet:
      return "OutsideNet";
  }
  // Reached only for a kind outside the five cases above.
  return "?";
}

std::string salvo_text(const Salvo& s) {
  std::string out = s.salvo_condition + "(";
  for (size_t i = 0; i < s.packets.size(); ++i) {
    // A space goes before every packet but the first, giving "cond(x=abc123 y=def456)".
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

std::vector<std::string> snapshot_lines(const NetSimSnapshot& s) {
  auto ids_text = [](const std::vector<Ulid>& ids) {
    std::string out;
    for (const Ulid& id : ids) out += " " + short_id(id);
    return out;
  };
  std::vector<std::string> lines;
  // Lines follow the snapshot's own order: locations, packets, epochs, startable ids, node epochs,
  // requests, armed flags, then the start-up flag.
  for (const auto& [location, ids] : s.packets_by_location) {
    lines.push_back("at " + location_text(location) + ":" + ids_text(ids));
  }
  for (const Packet& p : s.packets) {
    lines.push_back("packet " + short_id(p.id) + " at " + location_text(p.location));
  }
  for (const Epoch& e : s.epochs) lines.push_back(epoch_text(e));
  for (const Ulid& id : s.startable_epochs) lines.push_back("startable " + short_id(id));
  for (const auto& [node, ids] : s.node_epochs) {
    lines.push_back("epochs of " + node + ":" + ids_text(ids));
  }
  for (size_t i = 0; i < s.pending_requests.size(); ++i) {
    lines.push_back("request " + std::to_string(i) + ": " + s.pending_requests[i].first + " " +
                    s.pending_requests[i].second);
  }
  for (const auto& [node, armed] : s.no_salvo_request_armed) {
    lines.push_back("no-salvo request of " + node + (armed ? " armed" : " disarmed"));
  }
  lines.push_back(std::string("start-up requests ") +
                  (s.startup_requests_done ? "done" : "not done"));
  return lines;
}

void NetDriver::build(std::vector<Node> nodes, std::vector<Edge> edges,
                      const std::vector<Edge>& dependency_edges) {
  // make_graph aborts on a graph that does not build, so only a refusal by NetSim::create reaches
  // the check below. In that case sim_ stays as it was.
  auto made = NetSim::create(make_graph(std::move(nodes), std::move(edges), dependency_edges));
  if (!made.ok()) {
    ADD_FAILURE() << made.error().message;
    return;
  }
  // emplace replaces any simulator that an earlier build made.
  sim_.emplace(std::move(made).value());
  if (check_each_change_) {
    EXPECT_TRUE(verify_state(sim()));
  }
}

ActionOutcome NetDriver::act(const NetAction& action) {
  auto result = sim().do_action(action);
  // The state is checked before the result is looked at, so a refused action is still shown to
  // have left a consistent state.
  if (check_each_change_) {
    EXPECT_TRUE(verify_state(sim()));
  }
  if (!result.ok()) {
    ADD_FAILURE() << net_action_kind_name(action.kind()) << " failed: " << result.error().message();
    // The empty outcome carries no response, so create_packet and create_epoch find a null
    // response and return a default Ulid.
    return ActionOutcome{};
  }
  return std::move(result).value();
}

Ulid NetDriver::create_packet(std::optional<Ulid> epoch) {
  ActionOutcome o = act(NetAction{NetAction::CreatePacket{epoch}});
  const auto* r = o.response.get_if<NetActionResponseData::Packet>();
  EXPECT_NE(r, nullptr);
  // After the failure is recorded, a missing packet response gives a default Ulid instead of
  // reading through a null pointer.
  return r ? r->packet_id : Ulid();
}

Ulid NetDriver::packet_at(const PacketLocation& location) {
  Ulid id = create_packet();
  // New packets start outside, so a packet meant for the outside needs only one action, while any
  // other location takes a transport as well.
  if (location != PacketLocation::outside_net()) {
    act(NetAction{NetAction::TransportPacketToLocation{id, location}});
  }
  return id;
}

std::vector<Ulid> NetDriver::packets_at(const PacketLocation& location, size_t n) {
  std::vector<Ulid> ids;
  // Each packet is created and moved before the next, so the ids come back in the order they
  // arrived at the location.
  for (size_t i = 0; i < n; ++i) ids.push_back(packet_at(location));
  return ids;
}

Ulid NetDriver::create_epoch(const std::string& node,
                             std::vector<std::pair<std::string, Ulid>> packets,
                             const std::string& condition) {
  ActionOutcome o =
      act(NetAction{NetAction::CreateEpoch{node, Salvo{condition, std::move(packets)}}});
  const auto* r = o.response.get_if<NetActionResponseData::CreatedEpoch>();
  EXPECT_NE(r, nullptr);
  return r ? r->epoch.id : Ulid();
}

void NetDriver::start(const Ulid& epoch) { act(NetAction{NetAction::StartEpoch{epoch}}); }

Ulid NetDriver::running_epoch(const std::string& node) {
  // create_epoch's defaults give the epoch no packets and the condition "manual".
  Ulid e = create_epoch(node);
  start(e);
  return e;
}

NetActionError NetTest::refuse(const NetAction& action) {
  // The whole snapshot is taken before the action, so the state after a refusal can be compared
  // with it as a whole.
  NetSimSnapshot before = sim().snapshot();
  auto result = sim().do_action(action);
  // The state is checked even if the action wrongly succeeded, before that success is reported.
  EXPECT_TRUE(verify_state(sim()));
  if (result.ok()) {
    ADD_FAILURE() << net_action_kind_name(action.kind()) << " succeeded";
    return NetActionError{};
  }
  // The comparison is made only when the action was refused, since a success may change the state.
  EXPECT_TRUE(sim().snapshot() == before) << "a refused action changed the state";
  return std::move(result).error();
}

void NetTest::undo(const NetAction& action, const std::vector<NetEvent>& events) {
  auto result = sim().undo_action(action, events);
  // The ternary reads the error text only when there is an error.
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text);
  EXPECT_TRUE(verify_state(sim()));
}

UndoActionError NetTest::undo_fails(const NetAction& action, const std::vector<NetEvent>& events) {
  auto result = sim().undo_action(action, events);
  // The state is checked before the result is examined, so an undo that wrongly succeeded is still
  // checked for consistency.
  EXPECT_TRUE(verify_state(sim()));
  if (result.ok()) {
    ADD_FAILURE() << "undo succeeded";
    return UndoActionError{};
  }
  return std::move(result).error();
}

}  // namespace fixture
}  // namespace vantle
