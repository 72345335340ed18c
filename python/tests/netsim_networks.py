"""Small networks for the simulator tests, built from a compact description.

    network({"s": ([], ["out"]), "a": (["in"], ["out"])}, ["s.out -> a.in"])

Each node is (input ports, output ports, input conditions, output conditions, request config),
trailing parts optional; a port is a name or (name, capacity). Conditions are dicts of name to
SalvoCondition. Edges are "node.out.port -> node.in.port" texts, or "a.x -> b.y" for short
(source is an output port, target an input port).
"""

from vantle_sim import (
    DependencyRequestConfig,
    DependencyRequestTrigger,
    Edge,
    Graph,
    MaxSalvos,
    NetAction,
    NetSim,
    Node,
    PacketLocation,
    Port,
    PortRef,
    PortSlotSpec,
    PortState,
    PortType,
    SalvoCondition,
    SalvoConditionTerm,
)

T = SalvoConditionTerm


def port(name, state):
    return T.port(name, state)


def when_non_empty(*ports, take=None):
    """An input condition that fires when every port in `ports` holds a packet; takes `take`
    (default: all packets of those ports)."""
    term = port(ports[0], PortState.NonEmpty) if len(ports) == 1 else T.and_(
        [port(p, PortState.NonEmpty) for p in ports])
    return SalvoCondition(MaxSalvos.finite(1), list(ports) if take is None else take, term)


def send_all(*ports, max_salvos=None):
    """An output condition that sends every packet of `ports` when one of them holds a packet."""
    term = T.or_([port(p, PortState.NonEmpty) for p in ports])
    return SalvoCondition(max_salvos or MaxSalvos.infinite(), list(ports), term)


def _ports(specs):
    out = {}
    for spec in specs:
        if isinstance(spec, tuple):
            out[spec[0]] = Port(PortSlotSpec.finite(spec[1]))
        else:
            out[spec] = Port()
    return out


def edge(text):
    """Edge from "a.out.x -> b.in.y" or "a.x -> b.y"."""
    source, target = (part.strip() for part in text.split("->"))

    def ref(part, port_type):
        bits = part.split(".")
        return PortRef(bits[0], port_type, bits[-1])

    return Edge(ref(source, PortType.Output), ref(target, PortType.Input))


def request_config(label, *triggers):
    return DependencyRequestConfig(list(triggers) or [DependencyRequestTrigger.OnStartup], label)


def graph(nodes, edges=(), dependency_edges=()):
    built = []
    for name, parts in nodes.items():
        parts = tuple(parts) + ((),) * (5 - len(parts))
        ins, outs, in_conds, out_conds, config = parts
        built.append(Node(name, _ports(ins), _ports(outs), dict(in_conds or {}),
                          dict(out_conds or {}), config or None))
    return Graph(built, [edge(e) for e in edges], [edge(e) for e in dependency_edges] or None)


def network(nodes, edges=(), dependency_edges=()):
    return NetSim(graph(nodes, edges, dependency_edges))


def new_packet(sim, epoch_id=None):
    response, _ = sim.do_action(NetAction.create_packet(epoch_id))
    return response.packet_id


def put(sim, location, count=1):
    """Creates `count` packets outside the network and transports them to `location`; returns
    their ids in arrival order."""
    ids = []
    for _ in range(count):
        pid = new_packet(sim)
        sim.do_action(NetAction.transport_packet_to_location(pid, location))
        ids.append(pid)
    return ids


def pipeline():
    """s (out) -> a (in; fires on a packet, takes it; out) -> b (in, no conditions)."""
    return network(
        {
            "s": ([], ["out"], {}, {"send": send_all("out")}),
            "a": (["in"], ["out"], {"go": when_non_empty("in")}, {"send": send_all("out")}),
            "b": (["in"],),
        },
        ["s.out -> a.in", "a.out -> b.in"],
    )


def edge_location(text):
    return PacketLocation.edge(edge(text))


def never_blocking():
    """n fires in every step without taking the packet that enables it; returns (sim, packet)."""
    condition = SalvoCondition(MaxSalvos.finite(1), [], T.true_())
    sim = network({"n": (["in"], [], {"always": condition})})
    pid = put(sim, PacketLocation.input_port("n", "in"))[0]
    return sim, pid
