// Temporary bodies: the simulator operations are being implemented.
#include "net/netsim.h"

#include "base/fault.h"

namespace vantle {

struct NetSim::State {
  Graph graph;
};

bool operator==(const NetSimSnapshot& a, const NetSimSnapshot& b) {
  return a.packets_by_location == b.packets_by_location && a.packets == b.packets &&
         a.epochs == b.epochs && a.startable_epochs == b.startable_epochs &&
         a.node_epochs == b.node_epochs && a.pending_requests == b.pending_requests &&
         a.no_salvo_request_armed == b.no_salvo_request_armed &&
         a.startup_requests_done == b.startup_requests_done;
}
bool operator!=(const NetSimSnapshot& a, const NetSimSnapshot& b) { return !(a == b); }

NetSim::NetSim(std::unique_ptr<State> state) : state_(std::move(state)) {}
NetSim::NetSim(const NetSim& other) : state_(std::make_unique<State>(*other.state_)) {}
NetSim& NetSim::operator=(const NetSim& other) {
  if (this != &other) state_ = std::make_unique<State>(*other.state_);
  return *this;
}
NetSim::NetSim(NetSim&& other) noexcept = default;
NetSim& NetSim::operator=(NetSim&& other) noexcept = default;
NetSim::~NetSim() = default;

Result<NetSim, InvalidGraph> NetSim::create(Graph graph) {
  auto state = std::make_unique<State>();
  state->graph = std::move(graph);
  return NetSim(std::move(state));
}

Result<ActionOutcome, NetActionError> NetSim::do_action(const NetAction&) {
  fault("not implemented");
}
Result<ActionOutcome, NetActionError> NetSim::run_step() { fault("not implemented"); }
bool NetSim::is_blocked() const { return true; }
RunUntilBlockedResult NetSim::run_until_blocked(const InterruptCheck&) { return {}; }
Status<UndoActionError> NetSim::undo_action(const NetAction&, const std::vector<NetEvent>&) {
  fault("not implemented");
}
std::optional<Packet> NetSim::get_packet(const Ulid&) const { return std::nullopt; }
const Epoch* NetSim::get_epoch(const Ulid&) const { return nullptr; }
uint64_t NetSim::packet_count_at(const PacketLocation&) const { return 0; }
std::vector<Ulid> NetSim::get_packets_at_location(const PacketLocation&) const { return {}; }
std::vector<Ulid> NetSim::get_startable_epochs() const { return {}; }
const Graph& NetSim::graph() const { return state_->graph; }
size_t NetSim::packet_count() const { return 0; }
size_t NetSim::epoch_count() const { return 0; }
std::vector<std::pair<PacketLocation, std::vector<Ulid>>> NetSim::packet_index() const {
  return {};
}
std::optional<std::vector<Ulid>> NetSim::node_epochs(const std::string&) const {
  return std::nullopt;
}
std::vector<std::pair<std::string, std::string>> NetSim::pending_requests() const { return {}; }
bool NetSim::startup_requests_done() const { return false; }
std::optional<bool> NetSim::no_salvo_request_armed(const std::string&) const {
  return std::nullopt;
}
NetSimSnapshot NetSim::snapshot() const { return {}; }
std::vector<std::string> NetSim::check_invariants() const { return {}; }

}  // namespace vantle
