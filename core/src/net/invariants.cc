// The invariant check of the simulator's tables: one check per table, each naming every problem
// it finds. The checks read the tables only and trust nothing: every walk is bounded, so a broken
// list is reported, not followed forever.
// fail() runs only on a broken engine (a planted fault), never on any input.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/state.h"

namespace vantle {
namespace {

class InvariantCheck {
 public:
  explicit InvariantCheck(const NetState& state) : s_(state) {}

  std::vector<std::string> run() && {
    packet_table();
    locations();
    flow_bookkeeping();
    epoch_table();
    epoch_lists();
    return std::move(problems_);
  }

 private:
  void fail(std::string text) { problems_.push_back(std::move(text)); }

  // The packet table: its index and its records agree, and every packet records a live location.
  void packet_table() {
    if (!s_.packets().consistent()) fail("packet table index disagrees with its records");
    s_.packets().for_each([&](PacketSlot, const PacketRecord& r) {
      if (r.loc.n() >= s_.locs().size() || !s_.locs()[r.loc].live) {
        fail("packet " + r.id.to_string() + " records a location without an entry");
      }
    });
  }

  // The location table and the packet index: every live slot's list, position tree, size and
  // lookup; the foreign index; every packet listed once.
  void locations() {
    size_t listed = 0;
    for (LocId loc{0}; loc.n() < s_.locs().size(); ++loc) {
      if (s_.locs()[loc].live) listed += location(loc);
    }
    if (listed != s_.packets().size())
      fail("packet index lists " + std::to_string(listed) + " packets, table holds " +
           std::to_string(s_.packets().size()));
    for (const auto& [location, loc] : s_.foreign_locs()) {
      if (loc.n() >= s_.locs().size() || !s_.locs()[loc].live || !s_.locs()[loc].foreign) {
        fail("foreign index names a dead entry for " + location.debug_string());
      }
    }
  }

  // One live slot; returns the packets its list holds.
  uint64_t location(LocId loc) {
    const LocSlot& s = s_.locs()[loc];
    const PacketLocation location = s_.loc_value(loc);
    const std::string where = location.debug_string();
    if (location.kind() != s.kind) fail("kind of " + where + " is wrong");
    uint64_t n = 0;
    PacketSlot prev = kNone;
    for (PacketSlot p = s.head; p != kNone && n <= s_.packets().size(); p = s_.packets()[p].next) {
      const PacketRecord& r = s_.packets()[p];
      if (r.loc != loc)
        fail("packet " + r.id.to_string() + " listed at " + where + " records another location");
      if (r.prev != prev) fail("broken back link at " + where);
      prev = p;
      ++n;
    }
    if (prev != s.tail) fail("wrong tail at " + where);
    if (!tree_matches_list(loc)) fail("position tree of " + where + " disagrees with its list");
    if (n != s.size)
      fail("size of " + where + " is " + std::to_string(s.size) + ", list holds " +
           std::to_string(n));
    if (s_.find_loc(location) != loc) fail("lookup of " + where + " does not find its entry");
    if ((s.stored == kNone) != (s.owner_node != kNone))
      fail("entry " + where + " has no owner and no value");
    if (s.foreign) {
      auto it = s_.foreign_locs().find(location);
      if (it == s_.foreign_locs().end() || it->second != loc)
        fail("foreign entry " + where + " not indexed");
    }
    if (s.edge != kNone &&
        (s.edge >= s_.edge_locs().size() || s_.edge_locs()[s.edge] != loc || s.foreign)) {
      fail("edge number of " + where + " is wrong");
    }
    return n;
  }

  // Whether the slot's position tree holds its list, in order, with the right counts and links.
  bool tree_matches_list(LocId loc) const { return s_.packets().tree_matches(s_.locs()[loc], loc); }

  // The flow step's bookkeeping: the occupied edges and the waiting nodes, in their orders, and
  // the waiting counts, against the location table.
  void flow_bookkeeping() {
    std::vector<uint64_t> waiting(s_.nodes().size(), 0);
    std::vector<uint32_t> occupied;  // graph edge numbers
    std::vector<LocId> occupied_foreign;
    size_t foreign_targets = 0;
    for (LocId loc{0}; loc.n() < s_.locs().size(); ++loc) {
      const LocSlot& s = s_.locs()[loc];
      if (!s.live) continue;
      if (s.waiting_node != kNone) waiting[s.waiting_node.n()] += s.size;
      if (s.edge_target == kNone) continue;
      foreign_targets += s.edge == kNone;
      if (s.size == 0) continue;
      if (s.edge != kNone) {
        occupied.push_back(s.edge);
      } else {
        occupied_foreign.push_back(loc);
      }
    }
    if (foreign_targets != s_.foreign_target_edge_slots())
      fail("count of foreign edge entries with a target is wrong");
    std::sort(occupied.begin(), occupied.end());
    if (members(s_.occupied_edges()) != occupied)
      fail("occupied-edge set disagrees with the edges");
    const std::vector<LocId>& marked = s_.occupied_foreign_edges();
    if (std::set<LocId>(marked.begin(), marked.end()) !=
            std::set<LocId>(occupied_foreign.begin(), occupied_foreign.end()) ||
        marked.size() != occupied_foreign.size()) {
      fail("occupied foreign edges disagree with the edge entries");
    }
    for (size_t i = 1; i < marked.size(); ++i) {
      if (!foreign_edge_before(foreign_edge(marked[i - 1]), foreign_edge(marked[i])))
        fail("occupied foreign edges are out of order");
    }
    std::vector<uint32_t> expected_waiting;  // node numbers
    for (NodeId n{0}; n.n() < s_.nodes().size(); ++n) {
      const NodeInfo& info = s_.nodes()[n];
      if (info.waiting != waiting[n.n()]) fail("waiting count of node " + *info.name + " is wrong");
      if (waiting[n.n()] > 0) expected_waiting.push_back(n.n());
    }
    if (members(s_.waiting_nodes()) != expected_waiting)
      fail("waiting-node set disagrees with the input ports");
  }

  // The members of the set as it walks them, and as many as its size says.
  static std::vector<uint32_t> members(const IndexSet& set) {
    std::vector<uint32_t> out;
    set.for_each([&](uint32_t i) { out.push_back(i); });
    if (out.size() != set.size()) out.push_back(kNone);  // disagrees with any list
    return out;
  }

  const Edge& foreign_edge(LocId loc) const {
    return *s_.stored_locs()[s_.locs()[loc].stored].get_if<PacketLocation::Edge>()->edge;
  }

  // The epoch table: its index and records agree; every epoch names its node, is in the
  // startable set exactly when Startable, and has its node and output-port entries.
  void epoch_table() {
    if (!s_.epochs().consistent()) fail("epoch table index disagrees with its records");
    size_t startable = 0;
    s_.epochs().for_each([&](const EpochRecord& record) { startable += epoch(record); });
    if (startable != s_.startable_slots().size())
      fail("startable set holds epochs that are not Startable");
  }

  // One epoch; returns whether it counts as Startable (not when it names the wrong node).
  bool epoch(const EpochRecord& record) {
    const Ulid& id = record.id;
    const std::string name = "epoch " + id.to_string();
    if (record.node.n() >= s_.nodes().size()) {
      fail(name + " names the wrong node");
      return false;
    }
    in_salvo(record, name);
    const bool is_startable = record.state == EpochState::Startable;
    if (is_startable != (record.startable_pos != kNone)) {
      fail(name + " startable set disagrees with its state");
    }
    if (record.startable_pos != kNone &&
        (record.startable_pos >= s_.startable_slots().size() ||
         s_.startable_slots()[record.startable_pos] != record.slot)) {
      fail(name + " has the wrong startable position");
    }
    if (!live_entry(record.node_loc, PacketLocation::node(id))) fail(name + " has no node entry");
    const Span<Graph::PortEntry> ports = s_.out_ports(s_.nodes()[record.node]);
    if (record.out_locs.size() != ports.size()) fail(name + " has the wrong output-port entries");
    for (size_t i = 0; i < record.out_locs.size() && i < ports.size(); ++i) {
      if (!live_entry(record.out_locs[i], PacketLocation::output_port(id, ports[i].name))) {
        fail(name + " has no entry for output port " + ports[i].name);
      }
    }
    return is_startable;
  }

  // The input salvo is in its node's terms (a condition and ports it has), or kept whole.
  void in_salvo(const EpochRecord& record, const std::string& name) {
    const InSalvo& in = record.in_salvo;
    const NodeInfo& info = s_.nodes()[record.node];
    if (in.condition() == kNone) {
      if (!record.extra || !record.extra->in_salvo) fail(name + " has no input salvo");
      return;
    }
    if (in.condition() != InSalvo::kRequest &&
        in.condition() >= info.node->in_salvo_conditions.size()) {
      fail(name + " has an input salvo of a condition its node lacks");
    }
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i].port >= info.in_port_count) {
        fail(name + " has an input salvo from a port its node lacks");
      }
    }
  }

  // Whether `loc` is a live slot of `location`.
  bool live_entry(LocId loc, const PacketLocation& location) const {
    return loc.n() < s_.locs().size() && s_.locs()[loc].live && s_.loc_value(loc) == location;
  }

  // The epoch lists by node: each well linked, of its recorded size, and together holding every
  // epoch exactly once.
  void epoch_lists() {
    uint64_t in_lists = 0;
    for (NodeId n{0}; n.n() < s_.nodes().size(); ++n) {
      const NodeInfo& info = s_.nodes()[n];
      const std::string list = "epoch list of node " + *info.name;
      if (!info.has_epoch_list && info.epochs.size != 0) {
        fail("node " + *info.name + " lists epochs without an entry");
      }
      EpochSlot prev = kNone;
      uint64_t count = 0;
      for (EpochSlot slot = info.epochs.head; slot != kNone && count <= s_.epochs().size();
           slot = s_.epochs()[slot].next) {
        const EpochRecord& r = s_.epochs()[slot];
        if (!r.live || r.node != n) {
          fail(list + " is broken");
          break;
        }
        if (r.prev != prev) fail(list + " has a broken back link");
        prev = slot;
        ++count;
      }
      if (count != info.epochs.size) fail(list + " has the wrong size");
      if (prev != info.epochs.tail) fail(list + " has the wrong last epoch");
      in_lists += count;
    }
    if (in_lists != s_.epochs().size())
      fail("epoch lists by node do not hold every epoch exactly once");
  }

  const NetState& s_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> NetState::check_invariants() const { return InvariantCheck(*this).run(); }

}  // namespace vantle
