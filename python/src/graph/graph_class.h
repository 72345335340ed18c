// Python classes Graph (the static network built from nodes, edges and dependency edges) and
// GraphValidationErrorInfo (one validation error: kind, message and details).
//
// Other layers take a graph from Python with read_graph() (a copy) or view<GraphClass>(obj) (a
// held, read-only view), and hand one back with graph_to_python().
#pragma once

#include "binding/class.h"
#include "graph/graph.h"
#include "graph/validate.h"

namespace vantle::py {

struct GraphClass : ReadWriteClass<vantle::Graph> {
  static constexpr char kName[] = "Graph";
  static void describe(ClassBuilder<GraphClass>& c);
};

struct GraphValidationErrorInfoClass : ImmutableClass<vantle::ValidationError> {
  static constexpr char kName[] = "GraphValidationErrorInfo";
  static void describe(ClassBuilder<GraphValidationErrorInfoClass>& c);
};

// A copy of the graph held by `obj`. Errors: the conversion error naming Graph; RuntimeError
// "Already mutably borrowed".
Result<vantle::Graph, Error> read_graph(Borrowed obj);
// A new Graph object holding a copy of `graph`.
Result<Ref, Error> graph_to_python(const vantle::Graph& graph);
// A new GraphValidationErrorInfo holding a copy of `error`.
Result<Ref, Error> validation_error_to_python(const vantle::ValidationError& error);

}  // namespace vantle::py
