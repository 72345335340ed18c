// Graph validation: every defect of a built Graph as a typed error with a fixed message.
//
// Graph::validate() runs five checks in this order, appending errors as it finds them (edges and
// nodes in the iteration order of the graph's sets and maps, salvo conditions in declaration
// order):
//   1. each edge: its source node and target node exist (else one EdgeReferencesNonexistentNode,
//      source first); then the source side (EdgeSourceNotOutputPort, or the missing output port)
//      and the target side (EdgeTargetNotInputPort, or the missing input port);
//   2. fan-out: every source PortRef with two or more distinct edges;
//   3. salvo conditions of each node: input conditions (max_salvos must be Finite(1), the ports
//      map and then the term may name only input ports), then output conditions (ports and term
//      name only output ports);
//   4. every dependency edge is one of the graph's edges;
//   5. every node with a dependency_request_config has a dependency edge whose target is one of
//      its Input ports (by node name and port type; the port name is not checked).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/kinds.h"
#include "graph/graph.h"
#include "graph/types.h"

namespace vantle {

// The validation error kinds, in their numbering order; each is a struct of ValidationError
// below and an alternative of its variant, in the same order (checked after the class).
#define VANTLE_VALIDATION_ERROR_KINDS(X)         \
  X(MultipleEdgesFromOutputPort)                 \
  X(EdgeReferencesNonexistentNode)               \
  X(EdgeReferencesNonexistentPort)               \
  X(EdgeSourceNotOutputPort)                     \
  X(EdgeTargetNotInputPort)                      \
  X(SalvoConditionReferencesNonexistentPort)     \
  X(SalvoConditionTermReferencesNonexistentPort) \
  X(InputSalvoConditionInvalidMaxSalvos)         \
  X(DependencyEdgeNotInGraph)                    \
  X(DependencyRequestConfigWithoutDependencyEdges)

// ValidationErrorKind, kValidationErrorKindNames, kValidationErrorKindCount, and
// validation_error_kind_name(kind): the kinds' names, e.g. "MultipleEdgesFromOutputPort".
VANTLE_KIND_FAMILY(ValidationErrorKind, validation_error_kind_name, VANTLE_VALIDATION_ERROR_KINDS)

class ValidationError {
 public:
  struct MultipleEdgesFromOutputPort {
    PortRef output_port;
    uint64_t edge_count = 0;
  };
  struct EdgeReferencesNonexistentNode {
    PortRef edge_source;
    PortRef edge_target;
    std::string missing_node;
  };
  struct EdgeReferencesNonexistentPort {
    PortRef edge_source;
    PortRef edge_target;
    PortRef missing_port;
  };
  struct EdgeSourceNotOutputPort {
    PortRef edge_source;
    PortRef edge_target;
  };
  struct EdgeTargetNotInputPort {
    PortRef edge_source;
    PortRef edge_target;
  };
  struct SalvoConditionReferencesNonexistentPort {
    std::string node_name;
    std::string condition_name;
    bool is_input_condition = false;
    std::string missing_port;
  };
  struct SalvoConditionTermReferencesNonexistentPort {
    std::string node_name;
    std::string condition_name;
    bool is_input_condition = false;
    std::string missing_port;
  };
  struct InputSalvoConditionInvalidMaxSalvos {
    std::string node_name;
    std::string condition_name;
    MaxSalvos max_salvos;
  };
  struct DependencyEdgeNotInGraph {
    Edge edge;
  };
  struct DependencyRequestConfigWithoutDependencyEdges {
    std::string node_name;
  };

  // Alternatives in kind order: value().index() is the kind's number.
#define VANTLE_KIND(name) name,
  using Value = KindVariant<VANTLE_VALIDATION_ERROR_KINDS(VANTLE_KIND) KindListEnd>;
#undef VANTLE_KIND

  template <typename T, typename = std::enable_if_t<std::is_constructible_v<Value, T&&>>>
  // NOLINTNEXTLINE(google-explicit-constructor)
  ValidationError(T&& value) : value_(std::forward<T>(value)) {}

  ValidationErrorKind kind() const { return static_cast<ValidationErrorKind>(value_.index()); }
  // The kind's name, e.g. "MultipleEdgesFromOutputPort".
  const char* kind_name() const { return validation_error_kind_name(kind()); }
  const Value& value() const { return value_; }
  // The alternative of type T, or nullptr.
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The error's message: its kind's template filled with PortRefs and Edges in display form,
  // texts unchanged, numbers in decimal and max_salvos in debug form.
  std::string to_string() const;

 private:
  Value value_;
};

// Each kind's number names the alternative that stores it.
VANTLE_KIND_ALTERNATIVES(ValidationErrorKind, ValidationError, VANTLE_VALIDATION_ERROR_KINDS)

// The same as graph.validate().
std::vector<ValidationError> validate_graph(const Graph& graph);

}  // namespace vantle
