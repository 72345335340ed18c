/*
 * Gives the value types of values.h their state names and their equality. Each operator== compares
 * every field of its type, and lists are compared element by element in order. Each operator!= is
 * the negation of the matching operator==.
 */
#include "net/values.h"

#include <tuple>

namespace vantle {

const char* epoch_state_name(EpochState state) {
  switch (state) {
    case EpochState::Startable:
      return "Startable";
    case EpochState::Running:
      return "Running";
    case EpochState::Finished:
      return "Finished";
  }
  // Reached only for a value outside the three named states, such as a uint8_t cast to EpochState.
  return "Unknown";
}

bool operator==(const Packet& a, const Packet& b) {
  return a.id == b.id && a.location == b.location;
}
bool operator!=(const Packet& a, const Packet& b) { return !(a == b); }

bool operator==(const Salvo& a, const Salvo& b) {
  return a.salvo_condition == b.salvo_condition && a.packets == b.packets;
}
bool operator!=(const Salvo& a, const Salvo& b) { return !(a == b); }

bool operator==(const OrphanedPacketInfo& a, const OrphanedPacketInfo& b) {
  return a.packet_id == b.packet_id && a.from_port == b.from_port &&
         a.salvo_condition == b.salvo_condition;
}
bool operator!=(const OrphanedPacketInfo& a, const OrphanedPacketInfo& b) { return !(a == b); }

// Two epochs are equal only when their out_salvos and orphaned_packets hold equal entries in the
// same order.
bool operator==(const Epoch& a, const Epoch& b) {
  return a.id == b.id && a.node_name == b.node_name && a.in_salvo == b.in_salvo &&
         a.out_salvos == b.out_salvos && a.state == b.state &&
         a.orphaned_packets == b.orphaned_packets;
}
bool operator!=(const Epoch& a, const Epoch& b) { return !(a == b); }

}  // namespace vantle
