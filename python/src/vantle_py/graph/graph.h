// Python classes Graph (the static network built from nodes, edges and dependency edges) and
// GraphValidationErrorInfo (one validation error: kind, message and details).
//
// A Graph object holds its engine graph behind a shared pointer: the graph never changes after
// construction, so the simulators built on it and the objects that NetSim.graph returns share it
// instead of copying it. Other layers take a graph from Python with graph_from_python() or
// view<GraphClass>(obj) (a held, read-only view), and hand one back with graph_to_python().
#pragma once

#include <memory>

#include "graph/graph.h"
#include "graph/validate.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

using GraphPtr = std::shared_ptr<const vantle::Graph>;

struct GraphClass : HeldClass<GraphPtr> {
  static constexpr char kName[] = "Graph";
  static void describe(ClassBuilder<GraphClass>& c);
};

struct GraphValidationErrorInfoClass : ImmutableClass<vantle::ValidationError> {
  static constexpr char kName[] = "GraphValidationErrorInfo";
  static void describe(ClassBuilder<GraphValidationErrorInfoClass>& c);
};

// The graph held by `obj`, shared. Errors: the conversion error naming Graph; RuntimeError
// "Already mutably borrowed".
Result<GraphPtr, Error> graph_from_python(Borrowed obj);
// A new Graph object sharing `graph`.
Result<Ref, Error> graph_to_python(const GraphPtr& graph);
// A new GraphValidationErrorInfo holding a copy of `error`.
Result<Ref, Error> validation_error_to_python(const vantle::ValidationError& error);

}  // namespace vantle::py
