// The value types of the simulator state that callers read: packets, salvos, orphaned-packet
// records, epoch states and epochs. All are plain values that own their contents.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/location.h"
#include "net/ulid.h"

namespace vantle {

// A packet of the network: its identity and its place. Packets carry no payload.
struct Packet {
  Ulid id;
  PacketLocation location;
};

// A group of packets that entered or left a node together: the salvo condition that fired or was
// sent ("__request__" for the epochs made from dependency requests) and the (port name, packet
// id) pairs in the order the packets were taken.
struct Salvo {
  std::string salvo_condition;
  std::vector<std::pair<std::string, Ulid>> packets;
};

// A packet that an epoch sent from an output port without an edge.
struct OrphanedPacketInfo {
  Ulid packet_id;
  std::string from_port;
  std::string salvo_condition;
};

enum class EpochState : uint8_t { Startable = 0, Running = 1, Finished = 2 };

// "Startable", "Running" or "Finished".
const char* epoch_state_name(EpochState state);

// One execution instance of a node. The time it was made is the timestamp part of its id.
struct Epoch {
  Ulid id;
  std::string node_name;
  Salvo in_salvo;                 // the salvo that created the epoch
  std::vector<Salvo> out_salvos;  // the output salvos sent so far, in order
  EpochState state = EpochState::Startable;
  std::vector<OrphanedPacketInfo> orphaned_packets;  // in sending order
};

// The name of the salvo of epochs made from dependency requests.
inline constexpr const char kRequestSalvoName[] = "__request__";

bool operator==(const Packet& a, const Packet& b);
bool operator!=(const Packet& a, const Packet& b);
bool operator==(const Salvo& a, const Salvo& b);
bool operator!=(const Salvo& a, const Salvo& b);
bool operator==(const OrphanedPacketInfo& a, const OrphanedPacketInfo& b);
bool operator!=(const OrphanedPacketInfo& a, const OrphanedPacketInfo& b);
bool operator==(const Epoch& a, const Epoch& b);
bool operator!=(const Epoch& a, const Epoch& b);

}  // namespace vantle
