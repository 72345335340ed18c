// Python classes Salvo, OrphanedPacketInfo and Epoch: read-only copies of an epoch and its parts.
//
// An Epoch or OrphanedPacketInfo object holds the engine value itself (only the engine makes
// them), its id texts written when an attribute is read. A Salvo holds identifier texts
// unchecked; they are parsed only when a create_epoch action is built from it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/values.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

// The value of a Salvo object: the condition's name and (port name, packet id text) pairs, as
// given (ids unchecked until a create_epoch action is built from the salvo).
struct SalvoValue {
  std::string salvo_condition;
  std::vector<std::pair<std::string, std::string>> packets;
};

struct SalvoClass : HeldClass<SalvoValue> {
  static constexpr char kName[] = "Salvo";
  static void describe(ClassBuilder<SalvoClass>& c);
};

struct OrphanedPacketInfoClass : HeldClass<vantle::OrphanedPacketInfo> {
  static constexpr char kName[] = "OrphanedPacketInfo";
  static void describe(ClassBuilder<OrphanedPacketInfoClass>& c);
};

struct EpochClass : HeldClass<vantle::Epoch> {
  static constexpr char kName[] = "Epoch";
  static void describe(ClassBuilder<EpochClass>& c);
};

// A new Epoch object holding `epoch` (a copy of the engine epoch).
Result<Ref, Error> epoch_to_python(vantle::Epoch epoch);
// "Epoch(id='{id}', node_name=\"{name}\", state=EpochState.{state})", appended to `out`.
void append_epoch_repr(const vantle::Epoch& epoch, std::string& out);

}  // namespace vantle::py
