// Python classes Salvo, OrphanedPacketInfo and Epoch: read-only copies of an epoch and its parts.
#pragma once

#include "vantle_py/binding/class.h"
#include "vantle_py/net/convert.h"
#include "net/values.h"

namespace vantle::py {

struct SalvoClass : ReadWriteClass<SalvoValue> {
  static constexpr char kName[] = "Salvo";
  static void describe(ClassBuilder<SalvoClass>& c);
};

struct OrphanedPacketInfoClass : ReadWriteClass<vantle::OrphanedPacketInfo> {
  static constexpr char kName[] = "OrphanedPacketInfo";
  static void describe(ClassBuilder<OrphanedPacketInfoClass>& c);
};

struct EpochClass : ReadWriteClass<vantle::Epoch> {
  static constexpr char kName[] = "Epoch";
  static void describe(ClassBuilder<EpochClass>& c);
};

// "Epoch(id='{id}', node_name=\"{name}\", state=EpochState.{state})", appended to `out`.
void append_epoch_repr(const vantle::Epoch& epoch, std::string& out);

}  // namespace vantle::py
