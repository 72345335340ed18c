// class Port:
//     def __init__(self, slots_spec: PortSlotSpec | PortSlotSpecFinite | None = None)
//     slots_spec                                 # repr "Port(PortSlotSpec.finite(2))"
// class DependencyRequestConfig:
//     def __init__(self, triggers: Sequence[DependencyRequestTrigger], label: str)
//     triggers: list; label: str                 # repr "DependencyRequestConfig(triggers=[...],
//                                                #       label=\"x\")"
// class Node:
//     def __init__(self, name: str, in_ports: dict[str, Port] | None = None,
//                  out_ports: dict[str, Port] | None = None,
//                  in_salvo_conditions: dict[str, SalvoCondition] | None = None,
//                  out_salvo_conditions: dict[str, SalvoCondition] | None = None,
//                  dependency_request_config: DependencyRequestConfig | None = None)
//     name; in_ports; out_ports; in_salvo_conditions; out_salvo_conditions;
//     dependency_request_config                  # read-only, new objects; repr "Node(\"a\")"
//
// Node checks its arguments in parameter order, but reads the items of the two salvo-condition
// dicts last; errors of those items carry no argument prefix.
#include "vantle_py/graph/node.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/text.h"
#include "vantle_py/binding/args.h"
#include "vantle_py/graph/enums.h"
#include "vantle_py/graph/salvo_condition.h"

namespace vantle::py {
namespace {

// --- Port --------------------------------------------------------------------------------------

Result<vantle::Port, Error> port_new(const Args& args) {
  // Without slots_spec (absent or None) the Port keeps the engine's default slot spec; otherwise
  // the argument is converted first, and a conversion error is returned before any Port is built.
  if (!args.present(0)) return vantle::Port{};
  ASSIGN_OR_RETURN(vantle::PortSlotSpec spec, port_slot_spec_from_python(args[0]));
  return vantle::Port{spec};
}

// Converts the stored spec again on each access, so the caller gets a new object every time and
// the Port never changes through it.
Result<Ref, Error> port_slots_spec(const vantle::Port& port) {
  return port_slot_spec_to_python(port.slots_spec);
}

// The spec's own text is wrapped as is; for example, a spec whose text is PortSlotSpec.finite(2)
// gives Port(PortSlotSpec.finite(2)).
std::string port_repr(const vantle::Port& port) {
  return "Port(" + port_slot_spec_text(port.slots_spec) + ")";
}

// --- DependencyRequestConfig -------------------------------------------------------------------

Result<std::vector<vantle::DependencyRequestTrigger>, Error> triggers_from_python(Borrowed seq) {
  // Each item is converted by trigger_from_python; an item that is not a trigger fails the whole
  // conversion with that item's error.
  return sequence_from_python<vantle::DependencyRequestTrigger>(seq, trigger_from_python);
}

// Triggers are read before the label, so when both arguments are wrong the error reported concerns
// triggers.
Result<vantle::DependencyRequestConfig, Error> config_new(const Args& args) {
  ASSIGN_OR_RETURN(std::vector<vantle::DependencyRequestTrigger> triggers,
                   args.get(0, triggers_from_python));
  ASSIGN_OR_RETURN(std::string label, args.get(1, str_from_python));
  return vantle::DependencyRequestConfig{std::move(triggers), std::move(label)};
}

// Builds a new list on each access; changing that list does not change the config.
Result<Ref, Error> config_triggers(const vantle::DependencyRequestConfig& config) {
  return list_to_python(config.triggers, trigger_to_python);
}

Result<Ref, Error> config_label(const vantle::DependencyRequestConfig& config) {
  return str_to_python(config.label);
}

// The separator goes only before items after the first. For example, triggers A and B with label x
// give DependencyRequestConfig(triggers=[A, B], label="x"), and no triggers give triggers=[].
std::string config_repr(const vantle::DependencyRequestConfig& config) {
  std::string out = "DependencyRequestConfig(triggers=[";
  for (size_t i = 0; i < config.triggers.size(); ++i) {
    if (i > 0) out += ", ";
    out += trigger_text(config.triggers[i]);
  }
  out += "], label=";
  vantle::append_quoted(config.label, out);
  out += ")";
  return out;
}

// --- Node --------------------------------------------------------------------------------------

enum NodeParam : size_t {
  kNodeName,
  kInPorts,
  kOutPorts,
  kInConditions,
  kOutConditions,
  kConfig,
};

// A dict of port name -> Port. Errors: the conversion errors naming the dict kind, the text kind
// or Port.
Result<vantle::PortMap, Error> port_map_from_python(Borrowed obj) {
  vantle::PortMap ports;
  // The first key that is not text or value that is not a Port stops the loop, and its error is
  // returned in place of the map.
  RETURN_IF_ERROR(for_each_in_dict(obj, [&](Borrowed key, Borrowed value) -> Status<Error> {
    ASSIGN_OR_RETURN(std::string name, str_from_python(key));
    ASSIGN_OR_RETURN(vantle::Port port, copy_value<PortClass>(value));
    ports.insert_or_assign(std::move(name), port);
    return Unit{};
  }));
  return ports;
}

// The items of a dict of condition name -> SalvoCondition, in the dict's order.
Result<vantle::OrderedMap<vantle::SalvoCondition>, Error> conditions_from_python(Borrowed dict) {
  // OrderedMap keeps the dict's iteration order, which conditions_to_python reproduces when the
  // node's conditions are read back.
  vantle::OrderedMap<vantle::SalvoCondition> conditions;
  RETURN_IF_ERROR(for_each_in_dict(dict, [&](Borrowed key, Borrowed value) -> Status<Error> {
    ASSIGN_OR_RETURN(std::string name, str_from_python(key));
    ASSIGN_OR_RETURN(vantle::SalvoCondition condition, salvo_condition_from_python(value));
    conditions.insert_or_assign(std::move(name), std::move(condition));
    return Unit{};
  }));
  return conditions;
}

// The dict given for parameter `i`, checked to be a dict; null when it is absent or None.
Result<Borrowed, Error> optional_dict(const Args& args, size_t i) {
  // Only the argument's type is checked here. The items are read later by conditions_from_python,
  // so type errors follow parameter order while item errors come last.
  if (!args.present(i)) return Borrowed();
  // Going through args.get gives a type error its argument prefix, unlike the later item errors.
  RETURN_IF_ERROR(args.get(i, check_dict));
  return args[i];
}

// Reads in this order: name, in_ports, out_ports, the type of both condition dicts,
// dependency_request_config, then the condition items. For example, a bad item in
// in_salvo_conditions together with a config of the wrong type reports the config error.
Result<NodePtr, Error> node_new(const Args& args) {
  vantle::Node node;
  ASSIGN_OR_RETURN(node.name, args.get(kNodeName, str_from_python));
  // Absent or None port dicts leave node's default-constructed maps empty.
  if (args.present(kInPorts)) {
    ASSIGN_OR_RETURN(node.in_ports, args.get(kInPorts, port_map_from_python));
  }
  if (args.present(kOutPorts)) {
    ASSIGN_OR_RETURN(node.out_ports, args.get(kOutPorts, port_map_from_python));
  }
  ASSIGN_OR_RETURN(Borrowed in_conditions, optional_dict(args, kInConditions));
  ASSIGN_OR_RETURN(Borrowed out_conditions, optional_dict(args, kOutConditions));
  ASSIGN_OR_RETURN(node.dependency_request_config,
                   args.get_optional(kConfig, copy_value<DependencyRequestConfigClass>));
  // These calls do not go through args.get, so errors from the dict's items carry no argument
  // prefix.
  if (in_conditions) {
    ASSIGN_OR_RETURN(node.in_salvo_conditions, conditions_from_python(in_conditions));
  }
  if (out_conditions) {
    ASSIGN_OR_RETURN(node.out_salvo_conditions, conditions_from_python(out_conditions));
  }
  // The finished node is made const behind a shared pointer; graphs built from this object share
  // it without copying.
  return NodePtr(std::make_shared<const vantle::Node>(std::move(node)));
}

// Each call makes a new dict of new Port objects; its key order follows PortMap's iteration.
Result<Ref, Error> port_map_to_python(const vantle::PortMap& ports) {
  ASSIGN_OR_RETURN(Ref dict, Ref::new_ref(PyDict_New()));
  for (const auto& [name, port] : ports) {
    ASSIGN_OR_RETURN(Ref key, str_to_python(name));
    ASSIGN_OR_RETURN(Ref value, port_to_python(port));
    // PyDict_SetItem takes its own references, so key and value are released by their Refs
    // afterwards; on failure the Python error it set is returned.
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return Err(Error::fetch());
  }
  return dict;
}

// Python dicts keep insertion order, so the returned dict lists conditions in the order they were
// given to Node.
Result<Ref, Error> conditions_to_python(const vantle::OrderedMap<vantle::SalvoCondition>& map) {
  ASSIGN_OR_RETURN(Ref dict, Ref::new_ref(PyDict_New()));
  for (const auto& [name, condition] : map) {
    ASSIGN_OR_RETURN(Ref key, str_to_python(name));
    ASSIGN_OR_RETURN(Ref value, salvo_condition_to_python(condition));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return Err(Error::fetch());
  }
  return dict;
}

Result<Ref, Error> node_name(const NodePtr& n) { return str_to_python(n->name); }
Result<Ref, Error> node_in_ports(const NodePtr& n) { return port_map_to_python(n->in_ports); }
Result<Ref, Error> node_out_ports(const NodePtr& n) { return port_map_to_python(n->out_ports); }
Result<Ref, Error> node_in_conditions(const NodePtr& n) {
  return conditions_to_python(n->in_salvo_conditions);
}
Result<Ref, Error> node_out_conditions(const NodePtr& n) {
  return conditions_to_python(n->out_salvo_conditions);
}
// None when the node has no config; otherwise a new DependencyRequestConfig object built from the
// stored one.
Result<Ref, Error> node_config(const NodePtr& n) {
  if (!n->dependency_request_config.has_value()) return none();
  return dependency_request_config_to_python(*n->dependency_request_config);
}

// The name is quoted by the engine's text helper; for example, the name a gives Node("a").
std::string node_repr(const NodePtr& n) { return "Node(" + vantle::quoted(n->name) + ")"; }

}  // namespace

// Copies the shared pointer, not the node: the result and the Python object point at the same
// engine Node.
Result<NodePtr, Error> node_from_python(Borrowed obj) { return copy_value<NodeClass>(obj); }

Result<Ref, Error> port_to_python(const vantle::Port& port) { return make_object<PortClass>(port); }

Result<Ref, Error> dependency_request_config_to_python(
    const vantle::DependencyRequestConfig& config) {
  return make_object<DependencyRequestConfigClass>(config);
}

// The new object holds another reference to the same node, which is how graph_nodes returns
// objects that share nodes with the graph.
Result<Ref, Error> node_to_python(const NodePtr& node) { return make_object<NodeClass>(node); }

void PortClass::describe(ClassBuilder<PortClass>& c) {
  c.doc("A port on a node.")
      .constructor<&port_new>({Param::optional("slots_spec")})
      .getter<&port_slots_spec>("slots_spec", nullptr)
      .repr<&port_repr>()
      .str<&port_repr>();
}

void DependencyRequestConfigClass::describe(ClassBuilder<DependencyRequestConfigClass>& c) {
  c.doc("Configuration for automatic dependency-edge request generation on a node.")
      .constructor<&config_new>({"triggers", "label"})
      .getter<&config_triggers>("triggers", nullptr)
      .getter<&config_label>("label", nullptr)
      .repr<&config_repr>()
      .str<&config_repr>();
}

// The parameter order here must match NodeParam, since node_new indexes its arguments by it.
void NodeClass::describe(ClassBuilder<NodeClass>& c) {
  c.doc("A processing node in the graph.")
      .constructor<&node_new>({"name", Param::optional("in_ports"), Param::optional("out_ports"),
                               Param::optional("in_salvo_conditions"),
                               Param::optional("out_salvo_conditions"),
                               Param::optional("dependency_request_config")})
      .getter<&node_name>("name", nullptr)
      .getter<&node_in_ports>("in_ports", nullptr)
      .getter<&node_out_ports>("out_ports", nullptr)
      .getter<&node_in_conditions>("in_salvo_conditions", nullptr)
      .getter<&node_out_conditions>("out_salvo_conditions", nullptr)
      .getter<&node_config>("dependency_request_config", nullptr)
      .repr<&node_repr>()
      .str<&node_repr>();
}

}  // namespace vantle::py
