"""Graph and GraphValidationErrorInfo, and the registration of the graph classes."""

import gc

import pytest

import vantle_sim
from vantle_sim import (
    DependencyRequestConfig,
    DependencyRequestTrigger,
    Edge,
    Graph,
    GraphValidationError,
    GraphValidationErrorInfo,
    MaxSalvos,
    MaxSalvosFinite,
    Node,
    Port,
    PortRef,
    PortState,
    PortType,
    SalvoCondition,
    SalvoConditionTerm,
    VantleError,
)

T = SalvoConditionTerm
GRAPH_CLASSES = [
    "PacketCount", "PacketCountN", "MaxSalvos", "MaxSalvosFinite", "PortSlotSpec",
    "PortSlotSpecFinite", "PortState", "PortStateNumeric", "SalvoConditionTerm",
    "DependencyRequestTrigger", "DependencyRequestConfig", "Port", "PortType", "PortRef", "Edge",
    "SalvoCondition", "Node", "GraphValidationErrorInfo", "Graph",
]


def ref(text):
    """PortRef from "node.in.port" or "node.out.port"."""
    node, side, port = text.split(".")
    return PortRef(node, PortType.Input if side == "in" else PortType.Output, port)


def edge(text):
    """Edge from "a.out.o -> b.in.i"."""
    source, target = text.split(" -> ")
    return Edge(ref(source), ref(target))


def take(ports, term=None, max_salvos=None):
    return SalvoCondition(max_salvos or MaxSalvos.finite(1), ports,
                          term or T.port(ports, PortState.NonEmpty))


def node(name, ins=(), outs=(), in_conditions=None, out_conditions=None, config=None):
    return Node(name, {p: Port() for p in ins}, {p: Port() for p in outs}, in_conditions,
                out_conditions, config)


def pipeline(*extra_edges, dependency_edges=None, b_conditions=None, b_config=None):
    """a.out.o -> b.in.i, plus the given edges and b's conditions and configuration."""
    nodes = [
        node("a", outs=["o", "p"], out_conditions={"send": take("o", T.true_())}),
        node("b", ins=["i"], outs=["x"],
             in_conditions=b_conditions if b_conditions is not None else {"go": take("i")},
             config=b_config),
        node("c", ins=["i"]),
    ]
    edges = [edge("a.out.o -> b.in.i")] + [edge(e) for e in extra_edges]
    return Graph(nodes, edges, dependency_edges)


def summary(error):
    """kind, message and details with port refs and edges written as text."""
    details = {}
    for key, value in error.details.items():
        if isinstance(value, (PortRef, Edge)):
            value = str(value)
        elif isinstance(value, MaxSalvosFinite):
            value = repr(value)
        elif isinstance(value, MaxSalvos):
            assert value == MaxSalvos.Infinite
            value = repr(value)
        details[key] = value
    return error.kind, error.message, details


# --- construction and queries --------------------------------------------------------------------

def test_empty_graph():
    graph = Graph([], [])
    assert graph.validate() == []
    assert repr(graph) == str(graph) == "Graph(nodes=0, edges=0)"
    assert graph.nodes() == {} and graph.edges() == [] and graph.dependency_edges() == []


def test_valid_pipeline_and_its_queries():
    graph = pipeline("a.out.p -> b.in.i")
    assert graph.validate() == []
    assert repr(graph) == "Graph(nodes=3, edges=2)"
    nodes = graph.nodes()
    assert sorted(nodes) == ["a", "b", "c"]
    assert all(type(n) is Node and n.name == name for name, n in nodes.items())
    assert graph.nodes()["a"] is not nodes["a"]
    assert list(nodes["b"].in_salvo_conditions) == ["go"]
    assert sorted(map(str, graph.edges())) == ["a.out.o -> b.in.i", "a.out.p -> b.in.i"]
    assert graph.edges()[0] is not graph.edges()[0]
    # Fan-in: both edges enter b.in.i, in the order given.
    assert [str(e) for e in graph.get_edges_by_head(ref("b.in.i"))] == [
        "a.out.o -> b.in.i", "a.out.p -> b.in.i"]


def test_repeated_edges():
    graph = Graph([node("a", outs=["o"]), node("b", ins=["i"])],
                  [edge("a.out.o -> b.in.i"), edge("a.out.o -> b.in.i")])
    assert [str(e) for e in graph.edges()] == ["a.out.o -> b.in.i"]
    assert repr(graph) == "Graph(nodes=2, edges=1)"
    assert graph.get_edges_by_head(ref("b.in.i")) == [edge("a.out.o -> b.in.i")] * 2
    assert graph.validate() == []  # one distinct edge leaves a.out.o


@pytest.mark.parametrize("port", ["b.out.i", "c.in.i", "ghost.in.i", "b.in.I"])
def test_edges_by_head_is_an_exact_lookup(port):
    assert pipeline().get_edges_by_head(ref(port)) == []


def test_dependency_edges():
    dep = edge("a.out.o -> b.in.i")
    assert pipeline().dependency_edges() == []
    assert pipeline(dependency_edges=[]).dependency_edges() == []
    graph = pipeline(dependency_edges=(dep, edge("a.out.o -> b.in.i")))
    assert graph.dependency_edges() == [dep]
    assert graph.is_dependency_edge(dep) is True
    assert graph.is_dependency_edge(edge=edge("a.out.o -> b.in.i")) is True
    assert graph.is_dependency_edge(edge("a.out.p -> b.in.i")) is False
    assert pipeline().is_dependency_edge(dep) is False


def test_graph_copies_its_arguments():
    nodes = [node("a", outs=["o"])]
    edges = [edge("a.out.o -> a.in.o")]
    graph = Graph(nodes, edges)
    nodes.append(node("b"))
    edges.clear()
    assert sorted(graph.nodes()) == ["a"] and len(graph.edges()) == 1


def test_graph_outlives_the_objects_it_was_built_from():
    nodes = [node("a", outs=["o"], out_conditions={"send": take("o", T.true_())}),
             node("b", ins=["i"], in_conditions={"go": take("i")})]
    graph = Graph(nodes, [edge("a.out.o -> b.in.i")])
    del nodes
    gc.collect()
    first, second = graph.nodes(), graph.nodes()
    assert first["a"] is not second["a"]
    assert list(first["a"].out_ports) == ["o"] and list(first["a"].out_salvo_conditions) == ["send"]
    assert first["b"].in_salvo_conditions["go"].term.get_port_name() == "i"
    assert graph.validate() == []
    assert graph.get_edges_by_head(ref("b.in.i")) == [edge("a.out.o -> b.in.i")]


def test_duplicate_node_name_raises_graph_validation_error():
    with pytest.raises(GraphValidationError) as info:
        Graph([node("a"), node("b"), node("a'x"), node("a'x")], [])
    assert str(info.value) == "Duplicate node name: 'a'x'"
    assert isinstance(info.value, VantleError) and isinstance(info.value, Exception)
    with pytest.raises(Exception):  # an ordinary exception, not the internal fault
        Graph([node("a"), node("a")], [])


class Nodes:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


def test_any_sequence_is_accepted():
    graph = Graph(Nodes(node("a", outs=["o"]), node("b", ins=["i"])),
                  (edge("a.out.o -> b.in.i"),), Nodes(edge("a.out.o -> b.in.i")))
    assert repr(graph) == "Graph(nodes=2, edges=1)" and len(graph.dependency_edges()) == 1


@pytest.mark.parametrize("args, message", [
    ((5, []), "argument 'nodes': 'int' object cannot be converted to 'Sequence'"),
    (({node("a")}, []), "argument 'nodes': 'set' object cannot be converted to 'Sequence'"),
    (([node("a"), 1], []), "argument 'nodes': 'int' object cannot be converted to 'Node'"),
    (([], [node("a")]), "argument 'edges': 'Node' object cannot be converted to 'Edge'"),
    (([], None), "argument 'edges': 'NoneType' object cannot be converted to 'Sequence'"),
    (([], [], [ref("a.out.o")]),
     "argument 'dependency_edges': 'PortRef' object cannot be converted to 'Edge'"),
    (([1], [1], 1), "argument 'nodes': 'int' object cannot be converted to 'Node'"),
    (([],), "Graph.__new__() missing 1 required positional argument: 'edges'"),
])
def test_graph_errors(args, message):
    with pytest.raises(TypeError) as info:
        Graph(*args)
    assert str(info.value) == message


@pytest.mark.parametrize("argument", ["nodes", "edges", "dependency_edges"])
def test_graph_refuses_a_str_for_a_sequence(argument):
    kwargs = {"nodes": [], "edges": [], argument: "ab"}
    with pytest.raises(TypeError, match=f"^argument '{argument}': ") as info:
        Graph(**kwargs)
    assert type(info.value.__cause__) is TypeError


def test_method_errors():
    graph = pipeline()
    with pytest.raises(TypeError) as info:
        graph.get_edges_by_head(edge("a.out.o -> b.in.i"))
    assert str(info.value) == (
        "argument 'input_port_ref': 'Edge' object cannot be converted to 'PortRef'")
    with pytest.raises(TypeError) as info:
        graph.is_dependency_edge(ref("a.out.o"))
    assert str(info.value) == "argument 'edge': 'PortRef' object cannot be converted to 'Edge'"
    with pytest.raises(TypeError, match=r"^Graph.is_dependency_edge\(\) missing 1 required "):
        graph.is_dependency_edge()
    with pytest.raises(TypeError):
        graph.validate(1)


def test_graph_class():
    assert Graph.__text_signature__ == "(nodes, edges, dependency_edges=None)"
    assert Graph.__doc__ == "The static topology of a flow-based network."
    methods = {
        "nodes": ("($self)", "Returns a dict of all nodes, keyed by name."),
        "edges": ("($self)", "Returns a list of all edges."),
        "dependency_edges": ("($self)", "Returns the set of dependency edges as a list."),
        "get_edges_by_head": (
            "($self, input_port_ref)",
            "Returns all edges that have the given input port as their target (head).\n"
            "Fan-in is allowed, so multiple edges can connect to the same input port."),
        "is_dependency_edge": ("($self, edge)", "Check if an edge is a dependency edge."),
        "validate": ("($self)",
                     "Validate the graph and return a list of structured validation errors."),
    }
    for name, (signature, doc) in methods.items():
        method = getattr(Graph, name)
        assert (method.__text_signature__, method.__doc__) == (signature, doc), name
    graph = Graph([], [])
    assert graph != Graph([], []) and len({graph, graph}) == 1


# --- validation ----------------------------------------------------------------------------------

FIN2 = MaxSalvos.finite(2)
ON_STARTUP = DependencyRequestConfig([DependencyRequestTrigger.OnStartup], "need")

# (graph, kind, message, details)
VALIDATION_CASES = [
    (lambda: pipeline("a.out.o -> c.in.i"), "MultipleEdgesFromOutputPort",
     "output port a.out.o has 2 outgoing edges (only 1 allowed)",
     {"output_port": "a.out.o", "edge_count": 2}),
    (lambda: pipeline("a.out.p -> ghost.in.i"), "EdgeReferencesNonexistentNode",
     "edge a.out.p -> ghost.in.i references non-existent node 'ghost'",
     {"edge_source": "a.out.p", "edge_target": "ghost.in.i", "missing_node": "ghost"}),
    (lambda: pipeline("a.out.nope -> c.in.i"), "EdgeReferencesNonexistentPort",
     "edge a.out.nope -> c.in.i references non-existent port a.out.nope",
     {"edge_source": "a.out.nope", "edge_target": "c.in.i", "missing_port": "a.out.nope"}),
    (lambda: pipeline("b.in.i -> c.in.i"), "EdgeSourceNotOutputPort",
     "edge source b.in.i must be an output port",
     {"edge_source": "b.in.i", "edge_target": "c.in.i"}),
    (lambda: pipeline("a.out.p -> b.out.x"), "EdgeTargetNotInputPort",
     "edge target b.out.x must be an input port",
     {"edge_source": "a.out.p", "edge_target": "b.out.x"}),
    (lambda: pipeline(b_conditions={"go": take(["i", "zz"], T.true_())}),
     "SalvoConditionReferencesNonexistentPort",
     "input salvo condition 'go' on node 'b' references non-existent port 'zz'",
     {"node_name": "b", "condition_name": "go", "is_input_condition": True,
      "missing_port": "zz"}),
    (lambda: pipeline(b_conditions={"go": take("i", T.or_([T.false_(), T.port(
        "zz", PortState.Empty)]))}),
     "SalvoConditionTermReferencesNonexistentPort",
     "input salvo condition 'go' on node 'b' has term referencing non-existent port 'zz'",
     {"node_name": "b", "condition_name": "go", "is_input_condition": True,
      "missing_port": "zz"}),
    (lambda: pipeline(b_conditions={"go": take("i", max_salvos=MaxSalvos.Infinite)}),
     "InputSalvoConditionInvalidMaxSalvos",
     "input salvo condition 'go' on node 'b' has max_salvos=Infinite, but must be Finite(1). "
     "Input salvos must have exactly one packet to trigger an epoch.",
     {"node_name": "b", "condition_name": "go", "max_salvos": "MaxSalvos.Infinite"}),
    (lambda: pipeline(b_conditions={"go": take("i", max_salvos=FIN2)}),
     "InputSalvoConditionInvalidMaxSalvos",
     "input salvo condition 'go' on node 'b' has max_salvos=Finite(2), but must be Finite(1). "
     "Input salvos must have exactly one packet to trigger an epoch.",
     {"node_name": "b", "condition_name": "go", "max_salvos": "MaxSalvos.finite(2)"}),
    (lambda: pipeline(dependency_edges=[edge("a.out.p -> c.in.i")]), "DependencyEdgeNotInGraph",
     "dependency edge a.out.p -> c.in.i is not in the graph's edge set",
     {"edge": "a.out.p -> c.in.i"}),
    (lambda: pipeline(b_config=ON_STARTUP), "DependencyRequestConfigWithoutDependencyEdges",
     "node 'b' has dependency_request_config but no dependency edges on its input ports",
     {"node_name": "b"}),
]


@pytest.mark.parametrize("make, kind, message, details", VALIDATION_CASES,
                         ids=[c[1] for c in VALIDATION_CASES])
def test_validation_errors(make, kind, message, details):
    errors = make().validate()
    assert [summary(e) for e in errors] == [(kind, message, details)]
    error = errors[0]
    assert type(error) is GraphValidationErrorInfo
    assert str(error) == message
    assert repr(error) == f"GraphValidationErrorInfo(kind='{kind}', message='{message}')"
    assert list(error.details) == list(details)  # keys in their fixed order
    assert error.details is not error.details


def test_details_hold_module_objects():
    error = pipeline("a.out.o -> c.in.i").validate()[0]
    port = error.details["output_port"]
    assert type(port) is vantle_sim.PortRef and port == ref("a.out.o")
    assert type(error.details["edge_count"]) is int
    dep = pipeline(dependency_edges=[edge("a.out.p -> c.in.i")]).validate()[0].details["edge"]
    assert type(dep) is vantle_sim.Edge and dep.source == ref("a.out.p")
    finite = pipeline(b_conditions={"go": take("i", max_salvos=FIN2)}).validate()[0]
    assert type(finite.details["max_salvos"]) is MaxSalvosFinite
    assert finite.details["max_salvos"].max == 2


def test_validation_results_are_independent():
    graph = pipeline("a.out.o -> c.in.i", b_config=ON_STARTUP)
    first, second = graph.validate(), graph.validate()
    assert len(first) == 2 and first[0] is not second[0]
    assert sorted(e.kind for e in first) == sorted(e.kind for e in second)
    del graph
    gc.collect()
    assert sorted(e.message for e in first) == sorted(e.message for e in second)


def test_validation_error_info_class():
    assert GraphValidationErrorInfo.__doc__ == (
        "Structured validation error from graph validation.\n\nProvides access to the error "
        "variant name, human-readable message,\nand a dict of variant-specific fields (node "
        "names, port refs, etc.).")
    assert GraphValidationErrorInfo.__text_signature__ is None
    assert GraphValidationErrorInfo.kind.__doc__ == (
        'The error variant name (e.g., "MultipleEdgesFromOutputPort").')
    assert GraphValidationErrorInfo.message.__doc__ == "The human-readable error message."
    assert GraphValidationErrorInfo.details.__doc__ == (
        "Dict of variant-specific fields (node names, port refs, counts, etc.).")
    with pytest.raises(TypeError, match="^No constructor defined for GraphValidationErrorInfo$"):
        GraphValidationErrorInfo()
    error = pipeline(b_config=ON_STARTUP).validate()[0]
    with pytest.raises(AttributeError):
        error.kind = "x"
    assert error != pipeline(b_config=ON_STARTUP).validate()[0]


def test_deepest_term_in_a_graph():
    term = T.port("deep", PortState.Empty)
    for _ in range(999):
        term = T.not_(term)
    graph = pipeline(b_conditions={"go": take("i", term)})
    errors = graph.validate()
    assert [(e.kind, e.details["missing_port"]) for e in errors] == [
        ("SalvoConditionTermReferencesNonexistentPort", "deep")]
    copy = graph.nodes()["b"].in_salvo_conditions["go"].term
    assert repr(copy) == repr(term)
    del graph, copy, term
    gc.collect()


# --- registration --------------------------------------------------------------------------------

def test_graph_classes_follow_the_exceptions_in_order():
    names = vantle_sim.__all__
    assert names[29:48] == GRAPH_CLASSES
    assert all(issubclass(getattr(vantle_sim, n), BaseException) for n in names[:29])


@pytest.mark.parametrize("name", GRAPH_CLASSES)
def test_graph_class_basics(name):
    cls = getattr(vantle_sim, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert "__dict__" not in cls.__dict__  # objects have no attribute dict
