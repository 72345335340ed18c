// class Salvo:
//     def __init__(self, salvo_condition: str, packets: Sequence[tuple[str, str]])
//     salvo_condition: str; packets: list[tuple[str, str]]     # (port name, packet id)
//     __repr__ == __str__       # Salvo(salvo_condition="c", packets=[("in", "01...")])
//
// class OrphanedPacketInfo:             # no constructor
//     packet_id: str; from_port: str; salvo_condition: str
//     __repr__ == __str__       # OrphanedPacketInfo(packet_id='01...', from_port="out", ...)
//
// class Epoch:                          # no constructor
//     id: str; node_name: str; in_salvo: Salvo; out_salvos: list[Salvo]; state: EpochState
//     orphaned_packets: list[OrphanedPacketInfo]
//     def get_id(self) -> ulid.ULID
//     def start_time(self) -> int       # the id's timestamp: ms since the Unix epoch
//     __repr__ == __str__       # Epoch(id='01...', node_name="a", state=EpochState.Running)
// All three compare and hash by identity; every read returns new objects.
#include "vantle_py/net/epoch.h"

#include <string>
#include <utility>
#include <vector>

#include "graph/text.h"
#include "vantle_py/binding/args.h"
#include "vantle_py/net/epoch_state.h"
#include "vantle_py/net/ids.h"

namespace vantle::py {
namespace {

// --- Salvo -------------------------------------------------------------------------------------

using PacketPair = std::pair<std::string, std::string>;

// Reads one item of the packets argument. The item must be a tuple of exactly two members, each
// read as a str. The id text is kept exactly as given, including lower-case letters or text that
// is not a ULID.
Result<PacketPair, Error> packet_pair_from_python(Borrowed item) {
  RETURN_IF_ERROR(check_tuple_of(item, 2));
  ASSIGN_OR_RETURN(std::string port_name, str_from_python(tuple_item(item, 0)));
  ASSIGN_OR_RETURN(std::string packet_id, str_from_python(tuple_item(item, 1)));
  return PacketPair(std::move(port_name), std::move(packet_id));
}

// Each item of the sequence is read by packet_pair_from_python, and the resulting pairs keep the
// sequence's order.
Result<std::vector<PacketPair>, Error> packet_pairs_from_python(Borrowed seq) {
  return sequence_from_python<PacketPair>(seq, packet_pair_from_python);
}

// Argument 0 is read before argument 1. So when both are wrong, the error of salvo_condition is
// the one raised.
Result<SalvoValue, Error> salvo_new(const Args& args) {
  ASSIGN_OR_RETURN(std::string salvo_condition, args.get(0, str_from_python));
  ASSIGN_OR_RETURN(std::vector<PacketPair> packets, args.get(1, packet_pairs_from_python));
  return SalvoValue{std::move(salvo_condition), std::move(packets)};
}

Result<Ref, Error> salvo_condition(const SalvoValue& s) { return str_to_python(s.salvo_condition); }

// Each pair becomes a fresh 2-tuple of str. The id is the stored text, so an unchecked or
// lower-case id reads back exactly as it was given.
Result<Ref, Error> salvo_packets(const SalvoValue& s) {
  return list_to_python(s.packets, [](const PacketPair& p) -> Result<Ref, Error> {
    ASSIGN_OR_RETURN(Ref port_name, str_to_python(p.first));
    ASSIGN_OR_RETURN(Ref packet_id, str_to_python(p.second));
    return make_tuple({port_name, packet_id});
  });
}

// The condition and every port and id text go through append_quoted. With no packets the result
// ends in "packets=[])".
std::string salvo_repr(const SalvoValue& s) {
  std::string out = "Salvo(salvo_condition=";
  vantle::append_quoted(s.salvo_condition, out);
  out += ", packets=[";
  for (size_t i = 0; i < s.packets.size(); ++i) {
    // The separator goes only between pairs, so a single pair gives "[(…)]" with no trailing
    // comma.
    if (i > 0) out += ", ";
    out += "(";
    vantle::append_quoted(s.packets[i].first, out);
    out += ", ";
    vantle::append_quoted(s.packets[i].second, out);
    out += ")";
  }
  out += "])";
  return out;
}

// A new Salvo object holding the texts of `salvo`: its ids become their 26-character texts.
Result<Ref, Error> salvo_to_python(const vantle::Salvo& salvo) {
  SalvoValue value{salvo.salvo_condition, {}};
  value.packets.reserve(salvo.packets.size());
  // Port names are copied as they are, and each engine id becomes its text by to_string. That is
  // the form SalvoValue stores, so the object reads like a Salvo built from Python.
  for (const auto& [port, id] : salvo.packets) value.packets.emplace_back(port, id.to_string());
  return make_object<SalvoClass>(std::move(value));
}

// --- OrphanedPacketInfo ------------------------------------------------------------------------

Result<Ref, Error> orphan_packet_id(const vantle::OrphanedPacketInfo& o) {
  // ulid_text_to_python also records the new str. When Python hands this packet_id back as an id
  // argument, its ULID is found without parsing.
  return ulid_text_to_python(o.packet_id);
}
Result<Ref, Error> orphan_from_port(const vantle::OrphanedPacketInfo& o) {
  return str_to_python(o.from_port);
}
Result<Ref, Error> orphan_salvo_condition(const vantle::OrphanedPacketInfo& o) {
  return str_to_python(o.salvo_condition);
}

// The id is written straight from the engine value between single quotes. The two names go through
// append_quoted.
std::string orphan_repr(const vantle::OrphanedPacketInfo& o) {
  std::string out = "OrphanedPacketInfo(packet_id='";
  o.packet_id.append_to(out);
  out += "', from_port=";
  vantle::append_quoted(o.from_port, out);
  out += ", salvo_condition=";
  vantle::append_quoted(o.salvo_condition, out);
  out += ")";
  return out;
}

// --- Epoch -------------------------------------------------------------------------------------

Result<Ref, Error> epoch_id(const vantle::Epoch& e) { return ulid_text_to_python(e.id); }
Result<Ref, Error> epoch_node_name(const vantle::Epoch& e) { return str_to_python(e.node_name); }
// Each read builds a new Salvo from the engine salvo, so changes to it never reach the epoch.
Result<Ref, Error> epoch_in_salvo(const vantle::Epoch& e) { return salvo_to_python(e.in_salvo); }
Result<Ref, Error> epoch_out_salvos(const vantle::Epoch& e) {
  // One new Salvo per engine out salvo, in the engine's order.
  return list_to_python(e.out_salvos, salvo_to_python);
}
Result<Ref, Error> epoch_state(const vantle::Epoch& e) { return epoch_state_to_python(e.state); }
// Each entry becomes a new OrphanedPacketInfo object holding that engine value.
Result<Ref, Error> epoch_orphaned_packets(const vantle::Epoch& e) {
  return list_to_python(e.orphaned_packets, [](const vantle::OrphanedPacketInfo& o) {
    return make_object<OrphanedPacketInfoClass>(o);
  });
}
// Unlike the id attribute, which gives a str, this returns a ulid.ULID object. It imports ulid on
// each call, so it fails if that module is missing.
Result<Ref, Error> epoch_get_id(const vantle::Epoch& e) { return ulid_to_python(e.id); }
// The millisecond timestamp stored in the id itself, not a separate clock reading.
Result<Ref, Error> epoch_start_time(const vantle::Epoch& e) {
  return int_to_python(e.id.timestamp_ms());
}

// Delegates to append_epoch_repr, so __repr__, __str__ and callers of the exported function all
// produce one format.
std::string epoch_repr(const vantle::Epoch& e) {
  std::string out;
  append_epoch_repr(e, out);
  return out;
}

}  // namespace

// Only id, node name and state are written; salvos and orphaned packets are left out. For example,
// an epoch of node "a" that is running gives Epoch(id='01...', node_name="a",
// state=EpochState.Running).
void append_epoch_repr(const vantle::Epoch& epoch, std::string& out) {
  out += "Epoch(id='";
  epoch.id.append_to(out);
  out += "', node_name=";
  vantle::append_quoted(epoch.node_name, out);
  out += ", state=EpochState.";
  out += vantle::epoch_state_name(epoch.state);
  out += ")";
}

// Takes the epoch by value so a caller can move an engine epoch into the new object.
Result<Ref, Error> epoch_to_python(vantle::Epoch epoch) {
  return make_object<EpochClass>(std::move(epoch));
}

// Of the three classes, only Salvo registers a constructor. Its repr and str share salvo_repr.
void SalvoClass::describe(ClassBuilder<SalvoClass>& c) {
  c.doc("A collection of packets entering or exiting a node.")
      .constructor<&salvo_new>({"salvo_condition", "packets"})
      .getter<&salvo_condition>("salvo_condition", nullptr)
      .getter<&salvo_packets>("packets", nullptr)
      .repr<&salvo_repr>()
      .str<&salvo_repr>();
}

// No constructor is registered, so Python code cannot create one directly; the objects seen here
// come from epoch_orphaned_packets.
void OrphanedPacketInfoClass::describe(ClassBuilder<OrphanedPacketInfoClass>& c) {
  c.doc("Information about a packet sent to an unconnected output port.")
      .getter<&orphan_packet_id>("packet_id", nullptr)
      .getter<&orphan_from_port>("from_port", nullptr)
      .getter<&orphan_salvo_condition>("salvo_condition", nullptr)
      .repr<&orphan_repr>()
      .str<&orphan_repr>();
}

// get_id and start_time are registered as methods, and the rest as read-only getters.
void EpochClass::describe(ClassBuilder<EpochClass>& c) {
  c.doc("An execution instance of a node.")
      .method<&epoch_get_id>("get_id", nullptr)
      .method<&epoch_start_time>("start_time", nullptr)
      .getter<&epoch_id>("id", nullptr)
      .getter<&epoch_node_name>("node_name", nullptr)
      .getter<&epoch_in_salvo>("in_salvo", nullptr)
      .getter<&epoch_out_salvos>("out_salvos", nullptr)
      .getter<&epoch_state>("state", nullptr)
      .getter<&epoch_orphaned_packets>("orphaned_packets", nullptr)
      .repr<&epoch_repr>()
      .str<&epoch_repr>();
}

}  // namespace vantle::py
