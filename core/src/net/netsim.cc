// NetSim: construction, the operations (forwarded to the state), and the queries.
#include "net/netsim.h"

#include "base/fault.h"
#include "net/state.h"

namespace vantle {

// Every field must match; one differing field, such as a single pending request, makes two
// snapshots unequal.
bool operator==(const NetSimSnapshot& a, const NetSimSnapshot& b) {
  return a.packets_by_location == b.packets_by_location && a.packets == b.packets &&
         a.epochs == b.epochs && a.startable_epochs == b.startable_epochs &&
         a.node_epochs == b.node_epochs && a.pending_requests == b.pending_requests &&
         a.no_salvo_request_armed == b.no_salvo_request_armed &&
         a.startup_requests_done == b.startup_requests_done;
}
bool operator!=(const NetSimSnapshot& a, const NetSimSnapshot& b) { return !(a == b); }

NetSim::NetSim(std::unique_ptr<NetState> state) : state_(std::move(state)) {}

// The new sim owns its own NetState, built from a copy of other's, and restore_room runs on that
// copy only.
NetSim::NetSim(const NetSim& other) : state_(std::make_unique<NetState>(*other.state_)) {
  state_->restore_room();
}

NetSim& NetSim::operator=(const NetSim& other) {
  if (this != &other) {
    // The copy is finished before state_ is replaced, so if copying throws, this sim keeps its old
    // state.
    auto copy = std::make_unique<NetState>(*other.state_);
    copy->restore_room();
    state_ = std::move(copy);
  }
  return *this;
}

// A move hands over the state pointer and leaves the source with none, so a moved-from NetSim is
// only fit to be assigned to or destroyed.
NetSim::NetSim(NetSim&& other) noexcept = default;
NetSim& NetSim::operator=(NetSim&& other) noexcept = default;
NetSim::~NetSim() = default;

Result<NetSim, InvalidGraph> NetSim::create(Graph graph) {
  return create(std::make_shared<const Graph>(std::move(graph)));
}

Result<NetSim, InvalidGraph> NetSim::create(std::shared_ptr<const Graph> graph) {
  // Validation comes first and no state is built on failure. With two errors the message reads
  // "Cannot create NetSim with invalid graph:" followed by "\n  - " and each error's text, and the
  // errors themselves travel alongside it.
  std::vector<ValidationError> errors = graph->validate();
  if (!errors.empty()) {
    std::string message = "Cannot create NetSim with invalid graph:";
    for (const ValidationError& error : errors) {
      message += "\n  - ";
      message += error.to_string();
    }
    return Err(InvalidGraph{std::move(message), std::move(errors)});
  }
  return NetSim(std::make_unique<NetState>(std::move(graph)));
}

namespace {

// Takes `events` back to the size it had, unless the call succeeded.
class EventsKept {
 public:
  // Records the list's size on entry. kept_ starts false, so the destructor cuts the list back on
  // a failed result and also when the call throws before keep_if_ok runs.
  explicit EventsKept(EventList& events) noexcept : events_(events), size_(events.size()) {}
  EventsKept(const EventsKept&) = delete;
  EventsKept& operator=(const EventsKept&) = delete;
  ~EventsKept() {
    if (!kept_) events_.truncate(size_);
  }
  // Keeps the events when `result` is a success.
  template <typename R>
  void keep_if_ok(const R& result) noexcept {
    kept_ = result.ok();
  }

 private:
  EventList& events_;
  size_t size_;
  bool kept_ = false;
};

Result<ActionOutcome, NetActionError> with_events(
    Result<NetActionResponseData, NetActionError> response, EventList&& events) {
  // On failure the events are dropped along with the moved-in list.
  if (!response.ok()) return Err(std::move(response).error());
  // Each event is adopted before it leaves in the outcome, which the caller may keep after the
  // call.
  for (NetEvent& event : events) event.adopt();
  return ActionOutcome{*std::move(response), std::move(events)};
}

}  // namespace

Result<NetActionResponseData, NetActionError> NetSim::do_action(const NetAction& action,
                                                                EventList& events) {
  // Events are appended to the caller's list. If the list held 3 and the action appended 2 and
  // then failed, it is back to 3 on return.
  EventsKept kept(events);
  auto response = state_->logged([&] { return state_->do_action(action, events); });
  kept.keep_if_ok(response);
  return response;  // named, so that it is made in place
}

Result<ActionOutcome, NetActionError> NetSim::do_action(const NetAction& action) {
  // A fresh list, so the outcome carries exactly this action's events.
  EventList events;
  auto response = do_action(action, events);
  return with_events(std::move(response), std::move(events));
}

Result<NetActionResponseData, NetActionError> NetSim::run_step(EventList& events) {
  EventsKept kept(events);
  auto response = state_->logged([&] { return state_->run_step(nullptr, events); });
  kept.keep_if_ok(response);
  return response;
}

Result<ActionOutcome, NetActionError> NetSim::run_step() {
  EventList events;
  auto response = run_step(events);
  return with_events(std::move(response), std::move(events));
}

bool NetSim::is_blocked() const { return state_->is_blocked(); }

RunUntilBlockedResult NetSim::run_until_blocked(const InterruptCheck& interrupt_check,
                                                const StepEvents& step_events) {
  // Events reach the caller only through step_events; no list is kept or cut back here.
  return state_->logged([&] { return state_->run_until_blocked(interrupt_check, step_events); });
}

Status<UndoActionError> NetSim::undo_action(const NetAction& action, EventSpan events) {
  return state_->logged([&] { return state_->undo_action(action, events); });
}

void NetSim::commit() noexcept { state_->commit(); }

void NetSim::revert() noexcept { state_->revert(); }

std::optional<Packet> NetSim::get_packet(const Ulid& packet_id) const {
  PacketSlot p = state_->packets().find(packet_id);
  if (p == kNone) return std::nullopt;
  // The location is rebuilt from the record's location slot, not stored with the packet.
  return Packet{packet_id, state_->loc_value(state_->packets()[p].loc)};
}

std::optional<Epoch> NetSim::get_epoch(const Ulid& epoch_id) const {
  const EpochRecord* r = state_->find_epoch(epoch_id);
  if (r == nullptr) return std::nullopt;
  return state_->epoch_value(*r);
}

uint64_t NetSim::packet_count_at(const PacketLocation& location) const {
  LocId loc = state_->find_loc(location);
  // A location with no entry in the table counts as holding 0 packets rather than being an error.
  return loc == kNone ? 0 : state_->locs()[loc].size;
}

std::vector<Ulid> NetSim::get_packets_at_location(const PacketLocation& location) const {
  LocId loc = state_->find_loc(location);
  if (loc == kNone) return {};
  return state_->packet_ids(loc);
}

std::vector<Ulid> NetSim::get_startable_epochs() const {
  std::vector<Ulid> ids;
  ids.reserve(state_->startable_slots().size());
  // Ids come in the order of the startable set.
  for (EpochSlot slot : state_->startable_slots()) ids.push_back(state_->epochs()[slot].id);
  return ids;
}

const Graph& NetSim::graph() const { return state_->graph(); }

const std::shared_ptr<const Graph>& NetSim::shared_graph() const { return state_->shared_graph(); }

size_t NetSim::packet_count() const { return state_->packets().size(); }

size_t NetSim::epoch_count() const { return state_->epochs().size(); }

std::vector<std::pair<PacketLocation, std::vector<Ulid>>> NetSim::packet_index() const {
  const NetState& s = *state_;
  std::vector<std::pair<PacketLocation, std::vector<Ulid>>> entries;
  // Only live slots give entries, in slot order, each with the ids of the packets it lists.
  for (LocId loc{0}; loc.n() < s.locs().size(); ++loc) {
    if (!s.locs()[loc].live) continue;
    entries.emplace_back(s.loc_value(loc), s.packet_ids(loc));
  }
  return entries;
}

std::optional<std::vector<Ulid>> NetSim::node_epochs(const std::string& node_name) const {
  const NetState& s = *state_;
  NodeId n = s.find_node(node_name);
  // An unknown node and a node with no epoch list both give nullopt, which callers can tell apart
  // from an empty list.
  if (n == kNone || !s.nodes()[n].has_epoch_list) return std::nullopt;
  return s.epoch_ids(s.nodes()[n]);
}

std::vector<std::pair<std::string, std::string>> NetSim::pending_requests() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [node, label] : state_->pending()) {
    out.emplace_back(*state_->nodes()[node].name, label);
  }
  return out;
}

bool NetSim::startup_requests_done() const { return state_->startup_done(); }

std::optional<bool> NetSim::no_salvo_request_armed(const std::string& node_name) const {
  const NetState& s = *state_;
  NodeId n = s.find_node(node_name);
  // Nodes of the graph are looked up first; only names the graph lacks are looked up in the
  // foreign table, and a name neither knows gives nullopt.
  if (n != kNone) return s.nodes()[n].armed;
  auto it = s.foreign_armed().find(node_name);
  if (it == s.foreign_armed().end()) return std::nullopt;
  return it->second;
}

NetSimSnapshot NetSim::snapshot() const { return state_->snapshot(); }

std::vector<std::string> NetSim::check_invariants() const { return state_->check_invariants(); }

}  // namespace vantle
