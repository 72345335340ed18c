// Python classes PortType, PortRef and Edge: immutable values that compare and hash by value.
#pragma once

#include "graph/types.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct PortTypeClass : ImmutableClass<vantle::PortType> {
  static constexpr char kName[] = "PortType";
  static void describe(ClassBuilder<PortTypeClass>& c);
};

struct PortRefClass : ImmutableClass<vantle::PortRef> {
  static constexpr char kName[] = "PortRef";
  static void describe(ClassBuilder<PortRefClass>& c);
};

struct EdgeClass : ImmutableClass<vantle::Edge> {
  static constexpr char kName[] = "Edge";
  static void describe(ClassBuilder<EdgeClass>& c);
};

// New Python objects holding a copy of the value.
inline Result<Ref, Error> port_type_to_python(vantle::PortType type) {
  return make_object<PortTypeClass>(type);
}
inline Result<Ref, Error> port_ref_to_python(const vantle::PortRef& port) {
  return make_object<PortRefClass>(port);
}
inline Result<Ref, Error> edge_to_python(const vantle::Edge& edge) {
  return make_object<EdgeClass>(edge);
}

}  // namespace vantle::py
