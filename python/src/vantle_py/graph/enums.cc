// class PacketCount:                     # no constructor; unhashable
//     All: PacketCount                   # ordinal 0
//     @staticmethod all() -> PacketCount; @staticmethod count(n) -> PacketCountN
// class PacketCountN:    count: int      # no constructor; identity equality and hash
// class MaxSalvos:                       # no constructor; unhashable
//     Infinite: MaxSalvos                # ordinal 0
//     @staticmethod infinite() -> MaxSalvos; @staticmethod finite(n) -> MaxSalvosFinite
// class MaxSalvosFinite: max: int
// class PortSlotSpec:                    # no constructor; unhashable
//     Infinite, Finite: PortSlotSpec     # ordinals 0, 1
//     @staticmethod infinite() -> PortSlotSpec; @staticmethod finite(n) -> PortSlotSpecFinite
// class PortSlotSpecFinite: capacity: int
// class DependencyRequestTrigger:        # no constructor; unhashable
//     OnStartup, OnNoSalvoTriggered      # ordinals 0, 1
//     @staticmethod on_startup(); @staticmethod on_no_salvo_triggered()
//
// The enumerations convert to int and compare (== and != only) with their own class and with
// integers; repr() == str() is "Class.Variant". A companion prints as the call that makes it.
// `n` is an unsigned 64-bit integer (int or __index__; OverflowError when out of range).
#include "vantle_py/graph/enums.h"

#include <string>

#include "vantle_py/binding/args.h"

namespace vantle::py {
namespace {

// --- PacketCount / PacketCountN ----------------------------------------------------------------

int64_t packet_count_ordinal(const vantle::PacketCount::Kind& kind) {
  // The enumerator's underlying value is the ordinal that `simple_enumeration` uses for int
  // conversion and for comparison with integers.
  return static_cast<int64_t>(kind);
}
// The kind is not read. In this file PacketCountClass objects are only made holding All.
std::string packet_count_repr(const vantle::PacketCount::Kind&) { return "PacketCount.All"; }
Result<Ref, Error> packet_count_all() {
  // This function also serves as the factory of the `All` class attribute. Each call here makes a
  // new object.
  return make_object<PacketCountClass>(vantle::PacketCount::Kind::All);
}
Result<Ref, Error> packet_count_count(const Args& args) {
  // The first argument goes through `u64_from_python`, and its error is returned unchanged. For
  // example, count(3) makes a PacketCountN holding 3.
  ASSIGN_OR_RETURN(uint64_t n, args.get(0, u64_from_python));
  return make_object<PacketCountNClass>(n);
}

Result<Ref, Error> packet_count_n_count(const uint64_t& n) { return int_to_python(n); }
// The text is built from the engine value, so it matches `packet_count_text`. A held 3 prints as
// "PacketCount.count(3)", the call that makes it, not as the companion's class name.
std::string packet_count_n_repr(const uint64_t& n) {
  return packet_count_text(vantle::PacketCount::count(n));
}

// --- MaxSalvos / MaxSalvosFinite ---------------------------------------------------------------

int64_t max_salvos_ordinal(const vantle::MaxSalvos::Kind& kind) {
  return static_cast<int64_t>(kind);
}
// The kind is not read. MaxSalvosClass objects here only hold Infinite.
std::string max_salvos_repr(const vantle::MaxSalvos::Kind&) { return "MaxSalvos.Infinite"; }
Result<Ref, Error> max_salvos_infinite() {
  return make_object<MaxSalvosClass>(vantle::MaxSalvos::Kind::Infinite);
}
Result<Ref, Error> max_salvos_finite(const Args& args) {
  // For example, finite(5) makes a MaxSalvosFinite holding 5, which prints as
  // "MaxSalvos.finite(5)".
  ASSIGN_OR_RETURN(uint64_t n, args.get(0, u64_from_python));
  return make_object<MaxSalvosFiniteClass>(n);
}

Result<Ref, Error> max_salvos_finite_max(const uint64_t& max) { return int_to_python(max); }
std::string max_salvos_finite_repr(const uint64_t& max) {
  return max_salvos_text(vantle::MaxSalvos::finite(max));
}

// --- PortSlotSpec / PortSlotSpecFinite ---------------------------------------------------------

int64_t port_slot_spec_ordinal(const vantle::PortSlotSpec::Kind& kind) {
  return static_cast<int64_t>(kind);
}
std::string port_slot_spec_repr(const vantle::PortSlotSpec::Kind& kind) {
  // This class is made holding either kind: Infinite from `infinite()` and Finite from the inline
  // factory of the `Finite` attribute. Any value other than Finite prints as Infinite.
  return kind == vantle::PortSlotSpec::Kind::Finite ? "PortSlotSpec.Finite"
                                                    : "PortSlotSpec.Infinite";
}
Result<Ref, Error> port_slot_spec_infinite() {
  return make_object<PortSlotSpecClass>(vantle::PortSlotSpec::Kind::Infinite);
}
Result<Ref, Error> port_slot_spec_finite(const Args& args) {
  // finite(n) makes the companion PortSlotSpecFinite, not the `Finite` constant, which is a
  // PortSlotSpec.
  ASSIGN_OR_RETURN(uint64_t n, args.get(0, u64_from_python));
  return make_object<PortSlotSpecFiniteClass>(n);
}

Result<Ref, Error> port_slot_spec_finite_capacity(const uint64_t& capacity) {
  return int_to_python(capacity);
}
std::string port_slot_spec_finite_repr(const uint64_t& capacity) {
  return port_slot_spec_text(vantle::PortSlotSpec::finite(capacity));
}

// --- DependencyRequestTrigger ------------------------------------------------------------------

int64_t trigger_ordinal(const vantle::DependencyRequestTrigger& trigger) {
  return static_cast<int64_t>(trigger);
}
// Shares `trigger_text` with the engine-side text, so repr, str and any other printing of a
// trigger read the same.
std::string trigger_repr(const vantle::DependencyRequestTrigger& trigger) {
  return trigger_text(trigger);
}
Result<Ref, Error> trigger_on_startup() {
  // Both factories go through `trigger_to_python`, so the static methods and the class attributes
  // make their objects the same way.
  return trigger_to_python(vantle::DependencyRequestTrigger::OnStartup);
}
Result<Ref, Error> trigger_on_no_salvo_triggered() {
  return trigger_to_python(vantle::DependencyRequestTrigger::OnNoSalvoTriggered);
}

}  // namespace

// --- conversions -------------------------------------------------------------------------------

Result<vantle::PacketCount, Error> packet_count_from_python(Borrowed obj) {
  // The held kind is not consulted: any PacketCount instance means All.
  if (is_instance<PacketCountClass>(obj)) return vantle::PacketCount::all();
  if (is_instance<PacketCountNClass>(obj)) {
    // Reading the held count can still fail. Its error is returned as it is.
    ASSIGN_OR_RETURN(View<PacketCountNClass> n, view<PacketCountNClass>(obj));
    return vantle::PacketCount::count(*n);
  }
  return Err(Error::type_error("Expected PacketCount or PacketCountN"));
}

Result<vantle::MaxSalvos, Error> max_salvos_from_python(Borrowed obj) {
  if (is_instance<MaxSalvosClass>(obj)) return vantle::MaxSalvos::infinite();
  if (is_instance<MaxSalvosFiniteClass>(obj)) {
    ASSIGN_OR_RETURN(View<MaxSalvosFiniteClass> max, view<MaxSalvosFiniteClass>(obj));
    return vantle::MaxSalvos::finite(*max);
  }
  return Err(Error::type_error("Expected MaxSalvos or MaxSalvosFinite"));
}

Result<vantle::PortSlotSpec, Error> port_slot_spec_from_python(Borrowed obj) {
  // Both the Infinite and Finite constants pass this test and give `infinite()`.
  if (is_instance<PortSlotSpecClass>(obj)) return vantle::PortSlotSpec::infinite();
  if (is_instance<PortSlotSpecFiniteClass>(obj)) {
    ASSIGN_OR_RETURN(View<PortSlotSpecFiniteClass> capacity, view<PortSlotSpecFiniteClass>(obj));
    return vantle::PortSlotSpec::finite(*capacity);
  }
  return Err(Error::type_error("Expected PortSlotSpec or PortSlotSpecFinite"));
}

Result<vantle::DependencyRequestTrigger, Error> trigger_from_python(Borrowed obj) {
  // A DependencyRequestTrigger instance yields a copy of its held enumerator. Any other object
  // gives the conversion error.
  return copy_value<DependencyRequestTriggerClass>(obj);
}

Result<Ref, Error> packet_count_to_python(const vantle::PacketCount& count) {
  // A new object is made on every call. Two conversions of Count(3) give two PacketCountN objects,
  // which compare unequal under the identity equality the companion has.
  if (count.is_count()) return make_object<PacketCountNClass>(count.n);
  return make_object<PacketCountClass>(vantle::PacketCount::Kind::All);
}

Result<Ref, Error> max_salvos_to_python(const vantle::MaxSalvos& max_salvos) {
  if (max_salvos.is_finite()) return make_object<MaxSalvosFiniteClass>(max_salvos.max);
  return make_object<MaxSalvosClass>(vantle::MaxSalvos::Kind::Infinite);
}

Result<Ref, Error> port_slot_spec_to_python(const vantle::PortSlotSpec& spec) {
  // A finite spec always becomes the companion carrying the capacity. This path never makes the
  // `Finite` constant.
  if (spec.is_finite()) return make_object<PortSlotSpecFiniteClass>(spec.capacity);
  return make_object<PortSlotSpecClass>(vantle::PortSlotSpec::Kind::Infinite);
}

Result<Ref, Error> trigger_to_python(vantle::DependencyRequestTrigger trigger) {
  return make_object<DependencyRequestTriggerClass>(trigger);
}

std::string packet_count_text(const vantle::PacketCount& count) {
  if (!count.is_count()) return "PacketCount.All";
  // `std::to_string` prints the full unsigned range. Count 0 gives "PacketCount.count(0)", and the
  // largest value gives "PacketCount.count(18446744073709551615)".
  return "PacketCount.count(" + std::to_string(count.n) + ")";
}

std::string max_salvos_text(const vantle::MaxSalvos& max_salvos) {
  if (!max_salvos.is_finite()) return "MaxSalvos.Infinite";
  return "MaxSalvos.finite(" + std::to_string(max_salvos.max) + ")";
}

std::string port_slot_spec_text(const vantle::PortSlotSpec& spec) {
  if (!spec.is_finite()) return "PortSlotSpec.Infinite";
  return "PortSlotSpec.finite(" + std::to_string(spec.capacity) + ")";
}

std::string trigger_text(vantle::DependencyRequestTrigger trigger) {
  // Only OnNoSalvoTriggered is tested. Every other value prints as OnStartup.
  return trigger == vantle::DependencyRequestTrigger::OnNoSalvoTriggered
             ? "DependencyRequestTrigger.OnNoSalvoTriggered"
             : "DependencyRequestTrigger.OnStartup";
}

// --- class descriptions ------------------------------------------------------------------------

void PacketCountClass::describe(ClassBuilder<PacketCountClass>& c) {
  // The same function serves as repr and str, so the two agree. "count" is declared with the
  // parameter name "n", and the `All` attribute uses the same factory as `all()`.
  c.doc("Specifies how many packets to take from a port in a salvo.")
      .simple_enumeration<&packet_count_ordinal>()
      .repr<&packet_count_repr>()
      .str<&packet_count_repr>()
      .static_method<&packet_count_all>("all", "Take all packets from the port.")
      .static_method<&packet_count_count>("count", {"n"},
                                          "Take at most n packets (takes fewer if port has fewer).")
      .class_attribute("All", packet_count_all);
}

void PacketCountNClass::describe(ClassBuilder<PacketCountNClass>& c) {
  // There is no `simple_enumeration` here, so the companion neither converts to int nor compares
  // with integers. The getter has no doc.
  c.doc("PacketCount with a specific count limit.")
      .getter<&packet_count_n_count>("count", nullptr)
      .repr<&packet_count_n_repr>()
      .str<&packet_count_n_repr>();
}

void MaxSalvosClass::describe(ClassBuilder<MaxSalvosClass>& c) {
  c.doc("Specifies the maximum number of times a salvo condition can trigger.")
      .simple_enumeration<&max_salvos_ordinal>()
      .repr<&max_salvos_repr>()
      .str<&max_salvos_repr>()
      .static_method<&max_salvos_infinite>("infinite", "No limit on triggers.")
      .static_method<&max_salvos_finite>("finite", {"n"}, "Finite limit on triggers.")
      .class_attribute("Infinite", max_salvos_infinite);
}

void MaxSalvosFiniteClass::describe(ClassBuilder<MaxSalvosFiniteClass>& c) {
  c.doc("Finite max salvos with a specific limit.")
      .getter<&max_salvos_finite_max>("max", nullptr)
      .repr<&max_salvos_finite_repr>()
      .str<&max_salvos_finite_repr>();
}

void PortSlotSpecClass::describe(ClassBuilder<PortSlotSpecClass>& c) {
  // The `Finite` attribute needs its own factory because no static method here makes a
  // PortSlotSpec holding Finite.
  c.doc("Port capacity specification.")
      .simple_enumeration<&port_slot_spec_ordinal>()
      .repr<&port_slot_spec_repr>()
      .str<&port_slot_spec_repr>()
      .static_method<&port_slot_spec_infinite>("infinite", nullptr)
      .static_method<&port_slot_spec_finite>("finite", {"n"}, nullptr)
      .class_attribute("Infinite", port_slot_spec_infinite)
      .class_attribute("Finite", [] {
        return make_object<PortSlotSpecClass>(vantle::PortSlotSpec::Kind::Finite);
      });
}

void PortSlotSpecFiniteClass::describe(ClassBuilder<PortSlotSpecFiniteClass>& c) {
  c.doc("Finite port capacity with a specific limit.")
      .getter<&port_slot_spec_finite_capacity>("capacity", nullptr)
      .repr<&port_slot_spec_finite_repr>()
      .str<&port_slot_spec_finite_repr>();
}

void DependencyRequestTriggerClass::describe(ClassBuilder<DependencyRequestTriggerClass>& c) {
  // One class covers both ordinals, each reachable as a static method and as a class attribute.
  c.doc("When a node should automatically emit packet requests through its dependency edges.")
      .simple_enumeration<&trigger_ordinal>()
      .repr<&trigger_repr>()
      .str<&trigger_repr>()
      .static_method<&trigger_on_startup>("on_startup", nullptr)
      .static_method<&trigger_on_no_salvo_triggered>("on_no_salvo_triggered", nullptr)
      .class_attribute("OnStartup", trigger_on_startup)
      .class_attribute("OnNoSalvoTriggered", trigger_on_no_salvo_triggered);
}

}  // namespace vantle::py
