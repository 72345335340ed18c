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


def never_blocking_scene(waiting):
    """n fires in every step without taking its packet (making an epoch each time), while
    `waiting` packets are delivered one per step from the edge s.out -> t.in: run_until_blocked
    stops with the never-blocks warning after `waiting` + 1 steps. Returns a Scene."""
    always = SalvoCondition(MaxSalvos.finite(1), [], T.true_())
    scene = Scene(network({"n": (["in"], [], {"always": always}), "s": ([], ["out"]),
                           "t": (["in"],)}, ["s.out -> t.in"]))
    scene.put(PacketLocation.input_port("n", "in"))
    scene.put(edge_location("s.out -> t.in"), waiting)
    return scene


def never_blocking():
    """n fires in every step without taking the packet that enables it; returns (sim, packet)."""
    condition = SalvoCondition(MaxSalvos.finite(1), [], T.true_())
    sim = network({"n": (["in"], [], {"always": condition})})
    pid = put(sim, PacketLocation.input_port("n", "in"))[0]
    return sim, pid


class Scene:
    """A simulator and the ids of every packet and epoch that its events have named, in the
    order first named; observe() reads the simulator through its queries."""

    def __init__(self, sim):
        self.sim = sim
        self.packets = {}  # id text -> None: an ordered set
        self.epochs = {}

    def note(self, events):
        for event in events:
            if event.packet_id is not None:
                self.packets.setdefault(event.packet_id)
            if event.epoch_id is not None:
                self.epochs.setdefault(event.epoch_id)
        return events

    def act(self, action):
        """do_action, noting the ids of its events; returns the response."""
        response, events = self.sim.do_action(action)
        self.note(events)
        return response

    def put(self, location, count=1):
        """put() for a scene: `count` new packets at `location`; returns their ids."""
        ids = []
        for _ in range(count):
            pid = self.act(NetAction.create_packet()).packet_id
            self.act(NetAction.transport_packet_to_location(pid, location))
            ids.append(pid)
        return ids

    def locations(self):
        """Every location the scene knows: outside, each input port and edge of the graph, and
        the node and output-port locations of each known epoch."""
        nodes = self.sim.graph.nodes()
        out = [PacketLocation.outside_net()]
        for name, node in nodes.items():
            out += [PacketLocation.input_port(name, port) for port in node.in_ports]
        out += [PacketLocation.edge(e) for e in self.sim.graph.edges()]
        for eid in self.epochs:
            epoch = self.sim.get_epoch(eid)
            if epoch is not None:
                out.append(PacketLocation.node(eid))
                out += [PacketLocation.output_port(eid, port)
                        for port in nodes[epoch.node_name].out_ports]
        return out

    def observe(self):
        """What the queries show: where each known packet is, the packets of every known
        location in order, each known epoch, the startable epochs, and whether it is blocked."""
        sim = self.sim
        packets = {}
        for pid in self.packets:
            packet = sim.get_packet(pid)
            packets[pid] = None if packet is None else repr(packet.location)
        locations = {}
        for location in self.locations():
            ids = [str(i) for i in sim.get_packets_at_location(location)]
            assert sim.packet_count_at(location) == len(ids)
            if ids:
                locations[repr(location)] = ids
        epochs = {}
        for eid in self.epochs:
            epoch = sim.get_epoch(eid)
            epochs[eid] = None if epoch is None else (
                epoch.node_name, repr(epoch.state), repr(epoch.in_salvo),
                [repr(s) for s in epoch.out_salvos], [repr(o) for o in epoch.orphaned_packets])
        return {
            "packets": packets,
            "locations": locations,
            "epochs": epochs,
            "startable": {str(i) for i in sim.get_startable_epochs()},
            "blocked": sim.is_blocked(),
        }
