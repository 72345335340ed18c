// Python classes Port (a port's capacity), DependencyRequestConfig (when a node makes requests
// of its own and their label) and Node (a named node with its ports, salvo conditions and
// optional request configuration).
#pragma once

#include <memory>

#include "graph/types.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct PortClass : HeldClass<vantle::Port> {
  static constexpr char kName[] = "Port";
  static void describe(ClassBuilder<PortClass>& c);
};

struct DependencyRequestConfigClass : HeldClass<vantle::DependencyRequestConfig> {
  static constexpr char kName[] = "DependencyRequestConfig";
  static void describe(ClassBuilder<DependencyRequestConfigClass>& c);
};

// A Node object holds its engine value behind a shared pointer: the value never changes, so the
// graphs built from the object share it instead of copying it.
using NodePtr = std::shared_ptr<const vantle::Node>;

struct NodeClass : HeldClass<NodePtr> {
  static constexpr char kName[] = "Node";
  static void describe(ClassBuilder<NodeClass>& c);
};

// The node held by `obj`, shared. Errors: the conversion error naming Node.
Result<NodePtr, Error> node_from_python(Borrowed obj);
// New Python objects holding a copy of the value.
Result<Ref, Error> port_to_python(const vantle::Port& port);
Result<Ref, Error> dependency_request_config_to_python(
    const vantle::DependencyRequestConfig& config);
// A new Node object sharing `node`.
Result<Ref, Error> node_to_python(const NodePtr& node);

}  // namespace vantle::py
