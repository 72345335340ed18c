// class PortType:                       # no constructor
//     Input: PortType; Output: PortType # ordinals 0 and 1
//     __int__, __eq__/__ne__ (with PortType or an integer), __hash__, __repr__ == __str__
//
// class PortRef:
//     def __init__(self, node_name: str, port_type: PortType, port_name: str)
//     node_name: str; port_type: PortType; port_name: str      # read-only
//     __eq__/__ne__ (with PortRef), __hash__, __repr__ "PortRef('a', Output, 'x')", __str__ a.out.x
//
// class Edge:
//     def __init__(self, source: PortRef, target: PortRef)
//     source: PortRef; target: PortRef                          # read-only
//     __eq__/__ne__ (with Edge), __hash__, __repr__ "Edge(a.out.x, b.in.y)", __str__ a.out.x ->
//     b.in.y
#include "vantle_py/graph/port_ref.h"

#include <string>

#include "graph/text.h"
#include "vantle_py/binding/args.h"

namespace vantle::py {
namespace {

// --- PortType ----------------------------------------------------------------------------------

int64_t port_type_ordinal(const vantle::PortType& type) { return static_cast<int64_t>(type); }

// Repr and str both give the engine's debug name after a prefix; for example, Output gives
// PortType.Output.
std::string port_type_repr(const vantle::PortType& type) {
  return std::string("PortType.") + vantle::debug(type);
}

// The hash is computed from the value with the engine's fixed_hash, not from the object's
// identity.
int64_t port_type_hash(const vantle::PortType& type) { return vantle::fixed_hash(type); }

// --- PortRef -----------------------------------------------------------------------------------

Result<vantle::PortRef, Error> port_ref_new(const Args& args) {
  // Arguments are converted in order node_name, port_type, port_name, so the first wrong one is
  // the error reported.
  ASSIGN_OR_RETURN(std::string node_name, args.get(0, str_from_python));
  ASSIGN_OR_RETURN(vantle::PortType port_type, args.get(1, copy_value<PortTypeClass>));
  ASSIGN_OR_RETURN(std::string port_name, args.get(2, str_from_python));
  return vantle::PortRef{std::move(node_name), port_type, std::move(port_name)};
}

Result<Ref, Error> port_ref_node_name(const vantle::PortRef& p) {
  return str_to_python(p.node_name);
}
Result<Ref, Error> port_ref_port_type(const vantle::PortRef& p) {
  return port_type_to_python(p.port_type);
}
Result<Ref, Error> port_ref_port_name(const vantle::PortRef& p) {
  return str_to_python(p.port_name);
}

// Names are inserted between single quotes unescaped. For example, node a, type Output and port x
// give PortRef('a', Output, 'x').
std::string port_ref_repr(const vantle::PortRef& p) {
  return "PortRef('" + p.node_name + "', " + vantle::debug(p.port_type) + ", '" + p.port_name +
         "')";
}

// Uses the engine's display form; for example, the same ref gives a.out.x.
std::string port_ref_str(const vantle::PortRef& p) { return vantle::display(p); }

int64_t port_ref_hash(const vantle::PortRef& p) { return vantle::fixed_hash(p); }

// --- Edge --------------------------------------------------------------------------------------

Result<vantle::Edge, Error> edge_new(const Args& args) {
  // No direction check is made here; an edge whose source is not an output port is accepted and
  // later reported by Graph.validate.
  ASSIGN_OR_RETURN(vantle::PortRef source, args.get(0, copy_value<PortRefClass>));
  ASSIGN_OR_RETURN(vantle::PortRef target, args.get(1, copy_value<PortRefClass>));
  return vantle::Edge{std::move(source), std::move(target)};
}

// Each access builds a new PortRef object from the stored end.
Result<Ref, Error> edge_source(const vantle::Edge& e) { return port_ref_to_python(e.source); }
Result<Ref, Error> edge_target(const vantle::Edge& e) { return port_ref_to_python(e.target); }

// Both ends use their display form; for example, a.out.x to b.in.y gives Edge(a.out.x, b.in.y).
std::string edge_repr(const vantle::Edge& e) {
  return "Edge(" + vantle::display(e.source) + ", " + vantle::display(e.target) + ")";
}

// For the same edge the str form is a.out.x -> b.in.y.
std::string edge_str(const vantle::Edge& e) { return vantle::display(e); }

int64_t edge_hash(const vantle::Edge& e) { return vantle::fixed_hash(e); }

}  // namespace

void PortTypeClass::describe(ClassBuilder<PortTypeClass>& c) {
  c.doc("Whether a port is for input or output.")
      .simple_enumeration<&port_type_ordinal>()
      .hash<&port_type_hash>()
      .repr<&port_type_repr>()
      .str<&port_type_repr>()
      .class_attribute("Input", [] { return port_type_to_python(vantle::PortType::Input); })
      .class_attribute("Output", [] { return port_type_to_python(vantle::PortType::Output); });
}

// value_equality compares held values, and the hash comes from the value too, so two PortRef
// objects built from the same three arguments act as the same dict key or set member.
void PortRefClass::describe(ClassBuilder<PortRefClass>& c) {
  c.doc("A reference to a specific port on a specific node.")
      .constructor<&port_ref_new>({"node_name", "port_type", "port_name"})
      .getter<&port_ref_node_name>("node_name", "The name of the node containing this port.")
      .getter<&port_ref_port_type>("port_type", "Whether this is an input or output port.")
      .getter<&port_ref_port_name>("port_name", "The name of the port on the node.")
      .repr<&port_ref_repr>()
      .str<&port_ref_str>()
      .value_equality()
      .hash<&port_ref_hash>();
}

// Edge, like PortRef, pairs value_equality with a value hash, which lets Graph.is_dependency_edge
// take an Edge object built separately from the one given to the graph.
void EdgeClass::describe(ClassBuilder<EdgeClass>& c) {
  c.doc(
       "A connection between two ports in the graph.\n\nEdges connect output ports to input "
       "ports, allowing packets to flow\nbetween nodes.")
      .constructor<&edge_new>({"source", "target"})
      .getter<&edge_source>("source", "The output port where this edge originates.")
      .getter<&edge_target>("target", "The input port where this edge terminates.")
      .repr<&edge_repr>()
      .str<&edge_str>()
      .value_equality()
      .hash<&edge_hash>();
}

}  // namespace vantle::py
