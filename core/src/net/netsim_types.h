// The types of NetSim's interface that its state (net/state.h) uses too: what run_until_blocked()
// takes and returns, and the snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/event.h"
#include "net/location.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

// Called by run_until_blocked() every kInterruptCheckInterval steps; returning true stops the
// loop at once.
using InterruptCheck = std::function<bool()>;
inline constexpr uint64_t kInterruptCheckInterval = 4096;
// Takes the events of one successful step of run_until_blocked() (it may move them out of the
// list; what it leaves is dropped). They borrow from the simulator as do_action(action, events)
// says. Returning false stops the loop at once.
using StepEvents = std::function<bool(EventList& events)>;

// What run_until_blocked() did.
struct RunUntilBlockedResult {
  // The events of every successful step, in order (failed steps contribute none); empty when the
  // events went to a StepEvents function instead.
  std::vector<NetEvent> events;
  // The loop stopped because a step moved no packet and the network was still not blocked
  // afterwards: it can never block (only firings that take no packets keep it going).
  bool never_blocks = false;
  // When never_blocks: a node that fired in that last step.
  std::string firing_node;
  // The loop stopped because the interrupt check returned true, or the StepEvents function false.
  bool interrupted = false;
  // The number of steps performed (failed ones included).
  uint64_t steps = 0;
};

// A comparable copy of the whole simulator state, with every unordered table sorted.
struct NetSimSnapshot {
  // Every location that holds packets (empty ones are left out), by debug form, with its packet
  // ids in arrival order.
  std::vector<std::pair<PacketLocation, std::vector<Ulid>>> packets_by_location;
  std::vector<Packet> packets;         // by id
  std::vector<Epoch> epochs;           // by id
  std::vector<Ulid> startable_epochs;  // sorted
  // Node name -> its epochs in creation order, for every node that has an entry; by name.
  std::vector<std::pair<std::string, std::vector<Ulid>>> node_epochs;
  // (node name, label) in the order made.
  std::vector<std::pair<std::string, std::string>> pending_requests;
  // Node name -> armed flag of its OnNoSalvoTriggered request, for every entry; by name.
  std::vector<std::pair<std::string, bool>> no_salvo_request_armed;
  bool startup_requests_done = false;
};

bool operator==(const NetSimSnapshot& a, const NetSimSnapshot& b);
bool operator!=(const NetSimSnapshot& a, const NetSimSnapshot& b);

}  // namespace vantle
