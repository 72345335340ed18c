// class Graph:
//     def __init__(self, nodes: Sequence[Node], edges: Sequence[Edge],
//                  dependency_edges: Sequence[Edge] | None = None)
//     def nodes(self) -> dict[str, Node]
//     def edges(self) -> list[Edge]
//     def dependency_edges(self) -> list[Edge]
//     def get_edges_by_head(self, input_port_ref: PortRef) -> list[Edge]
//     def is_dependency_edge(self, edge: Edge) -> bool
//     def validate(self) -> list[GraphValidationErrorInfo]
//     repr() == str(): "Graph(nodes=2, edges=1)"
// class GraphValidationErrorInfo:                # no constructor
//     kind: str; message: str; details: dict     # str() is the message
//     repr "GraphValidationErrorInfo(kind='...', message='...')"
//
// Two nodes with one name make Graph() raise GraphValidationError "Duplicate node name: '{}'".
#include "vantle_py/graph/graph.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vantle_py/binding/args.h"
#include "vantle_py/errors/exceptions.h"
#include "vantle_py/graph/enums.h"
#include "vantle_py/graph/node.h"
#include "vantle_py/graph/port_ref.h"

namespace vantle::py {
namespace {

// --- Graph -------------------------------------------------------------------------------------

// How many items ahead the conversions below start reading a list's or a tuple's objects: a
// long list's objects are spread over memory, and reading them one at a time waits on each.
constexpr Py_ssize_t kReadAhead = 16;

// Item `i` of `seq` when it is a list or a tuple that has one (borrowed), otherwise null.
PyObject* item_ahead(PyObject* seq, Py_ssize_t i) {
  if (PyList_Check(seq)) return i < PyList_Size(seq) ? PyList_GetItem(seq, i) : nullptr;
  if (PyTuple_Check(seq)) return i < PyTuple_Size(seq) ? PyTuple_GetItem(seq, i) : nullptr;
  return nullptr;
}

// Starts reading the first `bytes` bytes at `p` into the cache.
void prefetch_bytes(const void* p, size_t bytes) {
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const char*>(p) + at);
}

// Room for the items of a list or a tuple.
template <typename T>
void reserve_for(std::vector<T>& out, PyObject* seq) {
  if (PyList_Check(seq)) {
    out.reserve(static_cast<size_t>(PyList_Size(seq)));
  } else if (PyTuple_Check(seq)) {
    out.reserve(static_cast<size_t>(PyTuple_Size(seq)));
  }
}

// Shares the value of each Node object. Reads ahead in two stages: the objects, then the shared
// counts of their values (which a value made by make_shared keeps just before itself).
Result<std::vector<NodePtr>, Error> nodes_from_python(Borrowed seq) {
  std::vector<NodePtr> nodes;
  PyObject* s = seq.get();
  reserve_for(nodes, s);
  Py_ssize_t at = 0;
  RETURN_IF_ERROR(for_each_in_sequence(seq, [&](Borrowed item) -> Status<Error> {
    if (PyObject* ahead = item_ahead(s, at + kReadAhead)) prefetch_bytes(ahead, 1);
    PyObject* near = item_ahead(s, at + kReadAhead / 2);
    if (near != nullptr && is_instance<NodeClass>(near)) {
      const vantle::Node* value = instance_of<NodeClass>(near)->value.get();
      if (value != nullptr) __builtin_prefetch(reinterpret_cast<const char*>(value) - 1);
    }
    ++at;
    ASSIGN_OR_RETURN(NodePtr node, node_from_python(item));
    nodes.push_back(std::move(node));
    return Unit{};
  }));
  return nodes;
}

// Copies each edge straight into the list, reading the objects ahead.
Result<std::vector<vantle::Edge>, Error> edges_from_python(Borrowed seq) {
  std::vector<vantle::Edge> edges;
  PyObject* s = seq.get();
  reserve_for(edges, s);
  Py_ssize_t at = 0;
  RETURN_IF_ERROR(for_each_in_sequence(seq, [&](Borrowed item) -> Status<Error> {
    if (PyObject* ahead = item_ahead(s, at + kReadAhead)) {
      prefetch_bytes(ahead, sizeof(Instance<EdgeClass>));
    }
    ++at;
    ASSIGN_OR_RETURN(View<EdgeClass> edge, view<EdgeClass>(item));
    edges.push_back(*edge);
    return Unit{};
  }));
  return edges;
}

// The graph shares the engine values of the Node objects (they never change) and copies the
// edges.
Result<GraphPtr, Error> graph_new(const Args& args) {
  ASSIGN_OR_RETURN(std::vector<NodePtr> nodes, args.get(0, nodes_from_python));
  ASSIGN_OR_RETURN(std::vector<vantle::Edge> edges, args.get(1, edges_from_python));
  ASSIGN_OR_RETURN(std::optional<std::vector<vantle::Edge>> dependency_edges,
                   args.get_optional(2, edges_from_python));
  Result<vantle::Graph, vantle::DuplicateNodeName> graph =
      vantle::Graph::create(std::move(nodes), std::move(edges));
  if (!graph.ok()) return Err(graph_validation_exception(graph.error().message()));
  if (dependency_edges.has_value()) graph->set_dependency_edges(*dependency_edges);
  return GraphPtr(std::make_shared<const vantle::Graph>(*std::move(graph)));
}

// Each Node object shares its node with the graph.
Result<Ref, Error> graph_nodes(const GraphPtr& graph) {
  ASSIGN_OR_RETURN(Ref dict, Ref::new_ref(PyDict_New()));
  for (uint32_t n = 0; n < graph->node_count(); ++n) {
    ASSIGN_OR_RETURN(Ref key, str_to_python(graph->node(n).name));
    ASSIGN_OR_RETURN(Ref value, node_to_python(graph->shared_node(n)));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return Err(Error::fetch());
  }
  return dict;
}

Result<Ref, Error> graph_edges(const GraphPtr& graph) {
  return list_to_python(graph->edges(), edge_to_python);
}

Result<Ref, Error> graph_dependency_edges(const GraphPtr& graph) {
  return list_to_python(graph->dependency_edges(), edge_to_python);
}

Result<Ref, Error> graph_get_edges_by_head(const GraphPtr& graph, const Args& args) {
  ASSIGN_OR_RETURN(vantle::PortRef port, args.get(0, copy_value<PortRefClass>));
  return list_to_python(graph->get_edges_by_head(port), edge_to_python);
}

Result<Ref, Error> graph_is_dependency_edge(const GraphPtr& graph, const Args& args) {
  ASSIGN_OR_RETURN(View<EdgeClass> edge, args.get(0, view<EdgeClass>));
  return bool_to_python(graph->is_dependency_edge(*edge));
}

Result<Ref, Error> graph_validate(const GraphPtr& graph) {
  return list_to_python(graph->validate(), validation_error_to_python);
}

std::string graph_repr(const GraphPtr& graph) {
  return "Graph(nodes=" + std::to_string(graph->node_count()) +
         ", edges=" + std::to_string(graph->edges().size()) + ")";
}

// --- GraphValidationErrorInfo ------------------------------------------------------------------

// Builds the details dict of one error, keys in insertion order.
class Details {
 public:
  static Result<Ref, Error> of(const vantle::ValidationError& error) {
    ASSIGN_OR_RETURN(Ref dict, Ref::new_ref(PyDict_New()));
    Details details{dict};
    RETURN_IF_ERROR(std::visit(details, error.value()));
    return dict;
  }

  Status<Error> operator()(const vantle::ValidationError::MultipleEdgesFromOutputPort& e) const {
    RETURN_IF_ERROR(add("output_port", port_ref_to_python(e.output_port)));
    return add("edge_count", int_to_python(e.edge_count));
  }
  Status<Error> operator()(const vantle::ValidationError::EdgeReferencesNonexistentNode& e) const {
    RETURN_IF_ERROR(add_ends(e.edge_source, e.edge_target));
    return add("missing_node", str_to_python(e.missing_node));
  }
  Status<Error> operator()(const vantle::ValidationError::EdgeReferencesNonexistentPort& e) const {
    RETURN_IF_ERROR(add_ends(e.edge_source, e.edge_target));
    return add("missing_port", port_ref_to_python(e.missing_port));
  }
  Status<Error> operator()(const vantle::ValidationError::EdgeSourceNotOutputPort& e) const {
    return add_ends(e.edge_source, e.edge_target);
  }
  Status<Error> operator()(const vantle::ValidationError::EdgeTargetNotInputPort& e) const {
    return add_ends(e.edge_source, e.edge_target);
  }
  Status<Error> operator()(
      const vantle::ValidationError::SalvoConditionReferencesNonexistentPort& e) const {
    return add_condition_port(e.node_name, e.condition_name, e.is_input_condition, e.missing_port);
  }
  Status<Error> operator()(
      const vantle::ValidationError::SalvoConditionTermReferencesNonexistentPort& e) const {
    return add_condition_port(e.node_name, e.condition_name, e.is_input_condition, e.missing_port);
  }
  Status<Error> operator()(
      const vantle::ValidationError::InputSalvoConditionInvalidMaxSalvos& e) const {
    RETURN_IF_ERROR(add("node_name", str_to_python(e.node_name)));
    RETURN_IF_ERROR(add("condition_name", str_to_python(e.condition_name)));
    return add("max_salvos", max_salvos_to_python(e.max_salvos));
  }
  Status<Error> operator()(const vantle::ValidationError::DependencyEdgeNotInGraph& e) const {
    return add("edge", edge_to_python(e.edge));
  }
  Status<Error> operator()(
      const vantle::ValidationError::DependencyRequestConfigWithoutDependencyEdges& e) const {
    return add("node_name", str_to_python(e.node_name));
  }

 private:
  explicit Details(Borrowed dict) : dict_(dict) {}

  Status<Error> add(const char* key, Result<Ref, Error> value) const {
    if (!value.ok()) return Err(std::move(value).error());
    if (PyDict_SetItemString(dict_.get(), key, value->get()) < 0) {
      return Err(Error::fetch());
    }
    return Unit{};
  }
  Status<Error> add_ends(const vantle::PortRef& source, const vantle::PortRef& target) const {
    RETURN_IF_ERROR(add("edge_source", port_ref_to_python(source)));
    return add("edge_target", port_ref_to_python(target));
  }
  Status<Error> add_condition_port(const std::string& node, const std::string& condition,
                                   bool is_input, const std::string& port) const {
    RETURN_IF_ERROR(add("node_name", str_to_python(node)));
    RETURN_IF_ERROR(add("condition_name", str_to_python(condition)));
    RETURN_IF_ERROR(add("is_input_condition", bool_to_python(is_input)));
    return add("missing_port", str_to_python(port));
  }

  Borrowed dict_;
};

Result<Ref, Error> error_kind(const vantle::ValidationError& e) {
  return str_to_python(e.kind_name());
}
Result<Ref, Error> error_message(const vantle::ValidationError& e) {
  return str_to_python(e.to_string());
}
Result<Ref, Error> error_details(const vantle::ValidationError& e) { return Details::of(e); }

std::string error_str(const vantle::ValidationError& e) { return e.to_string(); }

std::string error_repr(const vantle::ValidationError& e) {
  return std::string("GraphValidationErrorInfo(kind='") + e.kind_name() + "', message='" +
         e.to_string() + "')";
}

}  // namespace

Result<GraphPtr, Error> graph_from_python(Borrowed obj) { return copy_value<GraphClass>(obj); }

Result<Ref, Error> graph_to_python(const GraphPtr& graph) { return make_object<GraphClass>(graph); }

Result<Ref, Error> validation_error_to_python(const vantle::ValidationError& error) {
  return make_object<GraphValidationErrorInfoClass>(error);
}

void GraphClass::describe(ClassBuilder<GraphClass>& c) {
  c.doc("The static topology of a flow-based network.")
      .constructor<&graph_new>({"nodes", "edges", Param::optional("dependency_edges")})
      .method<&graph_nodes>("nodes", "Returns a dict of all nodes, keyed by name.")
      .method<&graph_edges>("edges", "Returns a list of all edges.")
      .method<&graph_dependency_edges>("dependency_edges",
                                       "Returns the set of dependency edges as a list.")
      .method<&graph_get_edges_by_head>(
          "get_edges_by_head", {"input_port_ref"},
          "Returns all edges that have the given input port as their target (head).\nFan-in is "
          "allowed, so multiple edges can connect to the same input port.")
      .method<&graph_is_dependency_edge>("is_dependency_edge", {"edge"},
                                         "Check if an edge is a dependency edge.")
      .method<&graph_validate>(
          "validate", "Validate the graph and return a list of structured validation errors.")
      .repr<&graph_repr>()
      .str<&graph_repr>();
}

void GraphValidationErrorInfoClass::describe(ClassBuilder<GraphValidationErrorInfoClass>& c) {
  c.doc(
       "Structured validation error from graph validation.\n\nProvides access to the error "
       "variant name, human-readable message,\nand a dict of variant-specific fields (node "
       "names, port refs, etc.).")
      .getter<&error_kind>("kind",
                           "The error variant name (e.g., \"MultipleEdgesFromOutputPort\").")
      .getter<&error_message>("message", "The human-readable error message.")
      .getter<&error_details>("details",
                              "Dict of variant-specific fields (node names, port refs, counts, "
                              "etc.).")
      .repr<&error_repr>()
      .str<&error_str>();
}

}  // namespace vantle::py
