// Python classes for counts, capacities, salvo limits and request triggers: the simple
// enumerations PacketCount, MaxSalvos, PortSlotSpec and DependencyRequestTrigger, and the
// companions PacketCountN, MaxSalvosFinite and PortSlotSpecFinite that carry a number.
//
// Other graph classes convert their arguments into engine values with the *_from_python
// functions and hand engine values back with the *_to_python functions (each call makes a new
// object).
#pragma once

#include <cstdint>
#include <string>

#include "graph/types.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct PacketCountClass : HeldClass<vantle::PacketCount::Kind> {  // always All
  static constexpr char kName[] = "PacketCount";
  static void describe(ClassBuilder<PacketCountClass>& c);
};

struct PacketCountNClass : HeldClass<uint64_t> {  // the count
  static constexpr char kName[] = "PacketCountN";
  static void describe(ClassBuilder<PacketCountNClass>& c);
};

struct MaxSalvosClass : HeldClass<vantle::MaxSalvos::Kind> {  // always Infinite
  static constexpr char kName[] = "MaxSalvos";
  static void describe(ClassBuilder<MaxSalvosClass>& c);
};

struct MaxSalvosFiniteClass : HeldClass<uint64_t> {  // the limit
  static constexpr char kName[] = "MaxSalvosFinite";
  static void describe(ClassBuilder<MaxSalvosFiniteClass>& c);
};

struct PortSlotSpecClass : HeldClass<vantle::PortSlotSpec::Kind> {  // Infinite or Finite
  static constexpr char kName[] = "PortSlotSpec";
  static void describe(ClassBuilder<PortSlotSpecClass>& c);
};

struct PortSlotSpecFiniteClass : HeldClass<uint64_t> {  // the capacity
  static constexpr char kName[] = "PortSlotSpecFinite";
  static void describe(ClassBuilder<PortSlotSpecFiniteClass>& c);
};

struct DependencyRequestTriggerClass : HeldClass<vantle::DependencyRequestTrigger> {
  static constexpr char kName[] = "DependencyRequestTrigger";
  static void describe(ClassBuilder<DependencyRequestTriggerClass>& c);
};

// --- Python -> engine ---------------------------------------------------------------------------

// PacketCount -> All, PacketCountN -> Count(n). Errors: TypeError "Expected PacketCount or
// PacketCountN".
Result<vantle::PacketCount, Error> packet_count_from_python(Borrowed obj);
// MaxSalvos -> Infinite, MaxSalvosFinite -> Finite(max). Errors: TypeError "Expected MaxSalvos or
// MaxSalvosFinite".
Result<vantle::MaxSalvos, Error> max_salvos_from_python(Borrowed obj);
// Either PortSlotSpec constant -> Infinite (the Finite constant carries no capacity),
// PortSlotSpecFinite -> Finite(capacity). Errors: TypeError "Expected PortSlotSpec or
// PortSlotSpecFinite".
Result<vantle::PortSlotSpec, Error> port_slot_spec_from_python(Borrowed obj);
// Errors: the conversion error naming DependencyRequestTrigger.
Result<vantle::DependencyRequestTrigger, Error> trigger_from_python(Borrowed obj);

// --- engine -> Python ---------------------------------------------------------------------------

// All -> a new PacketCount, Count(n) -> a new PacketCountN.
Result<Ref, Error> packet_count_to_python(const vantle::PacketCount& count);
// Infinite -> a new MaxSalvos, Finite(max) -> a new MaxSalvosFinite.
Result<Ref, Error> max_salvos_to_python(const vantle::MaxSalvos& max_salvos);
// Infinite -> a new PortSlotSpec holding Infinite, Finite(c) -> a new PortSlotSpecFinite.
Result<Ref, Error> port_slot_spec_to_python(const vantle::PortSlotSpec& spec);
// A new DependencyRequestTrigger of the same ordinal.
Result<Ref, Error> trigger_to_python(vantle::DependencyRequestTrigger trigger);

// --- text forms (the static call or constant that makes the value) -----------------------------

// "PacketCount.All" or "PacketCount.count(3)".
std::string packet_count_text(const vantle::PacketCount& count);
// "MaxSalvos.Infinite" or "MaxSalvos.finite(3)".
std::string max_salvos_text(const vantle::MaxSalvos& max_salvos);
// "PortSlotSpec.Infinite" or "PortSlotSpec.finite(3)".
std::string port_slot_spec_text(const vantle::PortSlotSpec& spec);
// "DependencyRequestTrigger.OnStartup" or "DependencyRequestTrigger.OnNoSalvoTriggered".
std::string trigger_text(vantle::DependencyRequestTrigger trigger);

}  // namespace vantle::py
