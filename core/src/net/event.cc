#include "net/event.h"

#include <time.h>

#include <tuple>

namespace vantle {
namespace {

using E = NetEvent;

auto fields(const E::PacketCreated& e) { return std::tie(e.packet_id); }
auto fields(const E::PacketConsumed& e) { return std::tie(e.packet_id, e.location); }
auto fields(const E::PacketDestroyed& e) { return std::tie(e.packet_id, e.location); }
auto fields(const E::EpochCreated& e) { return std::tie(e.epoch_id); }
auto fields(const E::EpochStarted& e) { return std::tie(e.epoch_id); }
auto fields(const E::EpochFinished& e) { return std::tie(e.epoch); }
auto fields(const E::EpochCancelled& e) { return std::tie(e.epoch); }
auto fields(const E::PacketMoved& e) {
  return std::tie(e.packet_id, e.from_location, e.to_location, e.from_index);
}
auto fields(const E::InputSalvoTriggered& e) { return std::tie(e.epoch_id, e.salvo_condition); }
auto fields(const E::OutputSalvoTriggered& e) { return std::tie(e.epoch_id, e.salvo_condition); }
auto fields(const E::PacketOrphaned& e) {
  return std::tie(e.packet_id, e.epoch_id, e.node_name, e.orphaned_port_name, e.salvo_condition);
}
auto fields(const E::RequestCreated& e) { return std::tie(e.node_name, e.label, e.request_source); }
auto fields(const E::RequestCascadeResolved& e) { return std::tie(e.source_nodes, e.label); }
auto fields(const E::RequestEpochCreated& e) {
  return std::tie(e.epoch_id, e.source_node, e.label);
}

}  // namespace

Timestamp timestamp_from(int64_t seconds, int64_t nanoseconds) {
  // Normalise so that 0 <= nanoseconds < 1e9; then both parts round down.
  int64_t carry = nanoseconds / 1000000000;
  nanoseconds -= carry * 1000000000;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    carry -= 1;
  }
  return (static_cast<Timestamp>(seconds) + carry) * 1000 + nanoseconds / 1000000;
}

Timestamp current_timestamp() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return timestamp_from(static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec));
}

const char* request_created_source_name(RequestCreatedSource source) {
  switch (source) {
    case RequestCreatedSource::External:
      return "External";
    case RequestCreatedSource::OnStartup:
      return "OnStartup";
    case RequestCreatedSource::OnNoSalvoTriggered:
      return "OnNoSalvoTriggered";
  }
  return "Unknown";
}

std::optional<RequestCreatedSource> request_created_source_from_name(std::string_view name) {
  if (name == "External") return RequestCreatedSource::External;
  if (name == "OnStartup") return RequestCreatedSource::OnStartup;
  if (name == "OnNoSalvoTriggered") return RequestCreatedSource::OnNoSalvoTriggered;
  return std::nullopt;
}

const char* net_event_kind_name(NetEventKind kind) {
  static constexpr const char* kNames[] = {
      "PacketCreated",          "PacketConsumed",       "PacketDestroyed", "EpochCreated",
      "EpochStarted",           "EpochFinished",        "EpochCancelled",  "PacketMoved",
      "InputSalvoTriggered",    "OutputSalvoTriggered", "PacketOrphaned",  "RequestCreated",
      "RequestCascadeResolved", "RequestEpochCreated",
  };
  auto i = static_cast<size_t>(kind);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "Unknown";
}

bool operator==(const NetEvent& a, const NetEvent& b) {
  if (a.timestamp != b.timestamp || a.value.index() != b.value.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return fields(x) == fields(std::get<T>(b.value));
      },
      a.value);
}
bool operator!=(const NetEvent& a, const NetEvent& b) { return !(a == b); }

}  // namespace vantle
