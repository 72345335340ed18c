// Python class NetActionResponseData and its seven variant classes: the response of a successful
// action. The variant classes are reached as class attributes of the base class.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "net/action.h"
#include "net/values.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

// The values of the variant classes. Ids from the engine are kept as ids (read as their
// 26-character texts), ids from a caller as whatever str it gave.
struct ResponseBase {};
struct PacketResponse {
  std::variant<vantle::Ulid, std::string> packet_id;
};
struct EpochResponse {
  vantle::Epoch epoch;
};
struct CancelledEpochResponse {
  vantle::Epoch epoch;
  std::variant<std::vector<vantle::Ulid>, std::vector<std::string>> destroyed_packets;
};
struct StepResultResponse {
  bool made_progress = false;
};
struct EmptyResponse {};

// How many dead objects of each variant class are kept for reuse: the results of a few calls.
inline constexpr size_t kKeptResults = 64;

// Subclassable, no constructor; class attributes Packet ... Empty are the variant classes.
struct NetActionResponseDataClass : ImmutableClass<ResponseBase> {
  static constexpr char kName[] = "NetActionResponseData";
  static void describe(ClassBuilder<NetActionResponseDataClass>& c);
};

struct PacketResponseClass : ImmutableClass<PacketResponse> {
  static constexpr char kName[] = "NetActionResponseData_Packet";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<PacketResponseClass>& c);
};
struct CreatedEpochResponseClass : ImmutableClass<EpochResponse> {
  static constexpr char kName[] = "NetActionResponseData_CreatedEpoch";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<CreatedEpochResponseClass>& c);
};
struct StartedEpochResponseClass : ImmutableClass<EpochResponse> {
  static constexpr char kName[] = "NetActionResponseData_StartedEpoch";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<StartedEpochResponseClass>& c);
};
struct FinishedEpochResponseClass : ImmutableClass<EpochResponse> {
  static constexpr char kName[] = "NetActionResponseData_FinishedEpoch";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<FinishedEpochResponseClass>& c);
};
struct CancelledEpochResponseClass : ImmutableClass<CancelledEpochResponse> {
  static constexpr char kName[] = "NetActionResponseData_CancelledEpoch";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<CancelledEpochResponseClass>& c);
};
struct StepResultResponseClass : ImmutableClass<StepResultResponse> {
  static constexpr char kName[] = "NetActionResponseData_StepResult";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<StepResultResponseClass>& c);
};
struct EmptyResponseClass : ImmutableClass<EmptyResponse> {
  static constexpr char kName[] = "NetActionResponseData_Empty";
  static constexpr size_t kKeptObjects = kKeptResults;
  static void describe(ClassBuilder<EmptyResponseClass>& c);
};

// A new object of the variant class matching `response`: StepResult, Packet, CreatedEpoch,
// StartedEpoch, FinishedEpoch, CancelledEpoch (the destroyed ids in engine order) or Empty; ids
// are read as their texts.
Result<Ref, Error> response_to_python(vantle::NetActionResponseData&& response);

}  // namespace vantle::py
