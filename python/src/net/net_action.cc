// class NetAction:                      # no constructor; compares and hashes by identity
//     @staticmethod run_step() / create_packet(epoch_id=None) / consume_packet(packet_id) /
//         destroy_packet(packet_id) / start_epoch(epoch_id) / finish_epoch(epoch_id) /
//         cancel_epoch(epoch_id) / create_epoch(node_name, salvo: Salvo) /
//         load_packet_into_output_port(packet_id, port_name) /
//         send_output_salvo(epoch_id, salvo_condition_name) / create_request(node_name, label) /
//         transport_packet_to_location(packet_id, destination: PacketLocation)
//     __repr__ == __str__       # NetAction.consume_packet('01...')
//
// An id argument may be any object: the text of its str() is stored, after every other argument
// has been read, and parsed only when the action is performed (net_action_to_engine).
#include "net/net_action.h"

#include <string>
#include <utility>

#include "binding/args.h"
#include "graph/text.h"
#include "net/epoch.h"
#include "net/packet_location.h"

namespace vantle::py {
namespace {

using A = NetActionValue;

Result<Ref, Error> make_action(A::Value value) {
  return make_object<NetActionClass>(NetActionValue{std::move(value)});
}

// --- static constructors -----------------------------------------------------------------------

Result<Ref, Error> run_step() { return make_action(A::RunStep{}); }

// Both an omitted epoch_id and an explicit None give the CreatePacket with no epoch, because
// present() counts None as absent. So create_packet(None) prints as "NetAction.create_packet()".
Result<Ref, Error> create_packet(const Args& args) {
  if (!args.present(0)) return make_action(A::CreatePacket{});
  // Any other object is only turned into its id text here. A text that is not an identifier is
  // reported later, when net_action_to_engine runs parse_ulid on it.
  ASSIGN_OR_RETURN(std::string epoch_id, id_text_of(args[0]));
  return make_action(A::CreatePacket{std::move(epoch_id)});
}

// An action whose one argument is an id.
template <typename Kind>
Result<Ref, Error> single_id(const Args& args) {
  // There is no present() check because the parameter is required, so the parser has already
  // refused a call without it. The id is read through args[0] rather than args.get, so an error
  // from id_text_of gets no "argument '...'" prefix.
  ASSIGN_OR_RETURN(std::string id, id_text_of(args[0]));
  return make_action(Kind{std::move(id)});
}

Result<Ref, Error> create_epoch(const Args& args) {
  // A non-str node_name fails here first, as TypeError "argument 'node_name': ...", before the
  // salvo is looked at.
  ASSIGN_OR_RETURN(std::string node_name, args.get(0, read_str));
  // copy_value checks the object is a Salvo and copies its value under a view. Changing that
  // Python Salvo afterwards does not change this action.
  ASSIGN_OR_RETURN(SalvoValue salvo, args.get(1, copy_value<SalvoClass>));
  return make_action(A::CreateEpoch{std::move(node_name), std::move(salvo)});
}

// An action of an id and a name, the name read first.
template <typename Kind>
Result<Ref, Error> id_and_name(const Args& args) {
  // The name is read before the id, so a bad port_name or salvo_condition_name fails before the
  // id's str() is taken. For example, load_packet_into_output_port(p, 5) reports argument
  // 'port_name' without ever converting p.
  ASSIGN_OR_RETURN(std::string name, args.get(1, read_str));
  ASSIGN_OR_RETURN(std::string id, id_text_of(args[0]));
  return make_action(Kind{std::move(id), std::move(name)});
}

Result<Ref, Error> transport_packet_to_location(const Args& args) {
  // This keeps the same order as id_and_name: the destination is copied out of its PacketLocation
  // object before the packet id's text is taken.
  ASSIGN_OR_RETURN(vantle::PacketLocation destination,
                   args.get(1, copy_value<PacketLocationClass>));
  ASSIGN_OR_RETURN(std::string packet_id, id_text_of(args[0]));
  return make_action(A::TransportPacketToLocation{std::move(packet_id), std::move(destination)});
}

Result<Ref, Error> create_request(const Args& args) {
  // Neither argument is an id, so both are read in parameter order and stored as given.
  ASSIGN_OR_RETURN(std::string node_name, args.get(0, read_str));
  ASSIGN_OR_RETURN(std::string label, args.get(1, read_str));
  return make_action(A::CreateRequest{std::move(node_name), std::move(label)});
}

// --- text form ---------------------------------------------------------------------------------

// "NetAction.{name}('{id}'" + rest: ids stand unescaped between single quotes.
void append_call_with_id(const char* name, const std::string& id, std::string& out) {
  // This writes only the opening part, with no closing parenthesis. Every caller appends its
  // remaining arguments and then ")".
  out += "NetAction.";
  out += name;
  out += "('";
  out += id;
  out += "'";
}

// There is one overload per alternative of NetActionValue::Value, each appending to the borrowed
// `out`. std::visit needs every alternative covered, so a new kind added there will not compile
// until it has an overload here.
struct ReprVisitor {
  std::string& out;
  void operator()(const A::RunStep&) { out += "NetAction.run_step()"; }
  void operator()(const A::CreatePacket& a) {
    // An action made without an epoch prints with empty parentheses, matching the call that made
    // it.
    if (!a.epoch_id) {
      out += "NetAction.create_packet()";
      return;
    }
    append_call_with_id("create_packet", *a.epoch_id, out);
    out += ")";
  }
  void operator()(const A::ConsumePacket& a) { id_only("consume_packet", a.packet_id); }
  void operator()(const A::DestroyPacket& a) { id_only("destroy_packet", a.packet_id); }
  void operator()(const A::StartEpoch& a) { id_only("start_epoch", a.epoch_id); }
  void operator()(const A::FinishEpoch& a) { id_only("finish_epoch", a.epoch_id); }
  void operator()(const A::CancelEpoch& a) { id_only("cancel_epoch", a.epoch_id); }
  void operator()(const A::CreateEpoch& a) {
    // The salvo is not rendered; it always shows as "...". Only the node name is written, and it
    // is quoted by append_quoted rather than placed raw like an id.
    out += "NetAction.create_epoch(";
    vantle::append_quoted(a.node_name, out);
    out += ", ...)";
  }
  void operator()(const A::LoadPacketIntoOutputPort& a) {
    id_and_quoted("load_packet_into_output_port", a.packet_id, a.port_name);
  }
  void operator()(const A::SendOutputSalvo& a) {
    id_and_quoted("send_output_salvo", a.epoch_id, a.salvo_condition_name);
  }
  void operator()(const A::TransportPacketToLocation& a) {
    // The destination is written by append_packet_location_repr between the packet id and the
    // closing parenthesis.
    append_call_with_id("transport_packet_to_location", a.packet_id, out);
    out += ", ";
    append_packet_location_repr(a.destination, out);
    out += ")";
  }
  void operator()(const A::CreateRequest& a) {
    out += "NetAction.create_request(";
    vantle::append_quoted(a.node_name, out);
    out += ", ";
    vantle::append_quoted(a.label, out);
    out += ")";
  }

  // These helpers serve the kinds made by single_id (id only) and by id_and_name (id then quoted
  // name).
  void id_only(const char* name, const std::string& id) {
    append_call_with_id(name, id, out);
    out += ")";
  }
  void id_and_quoted(const char* name, const std::string& id, const std::string& text) {
    append_call_with_id(name, id, out);
    out += ", ";
    vantle::append_quoted(text, out);
    out += ")";
  }
};

// Both __repr__ and __str__ use this. For example, an action made by consume_packet with id text T
// comes out as NetAction.consume_packet('T').
std::string action_repr(const NetActionValue& action) {
  std::string out;
  std::visit(ReprVisitor{out}, action.value);
  return out;
}

// --- conversion to the engine ------------------------------------------------------------------

using E = vantle::NetAction;

// This turns the stored texts into engine values. Each id goes through parse_ulid, and the first
// failure is returned as the error. Nothing is cached, so converting the same action twice parses
// its ids twice.
struct ToEngine {
  Result<E, Error> operator()(const A::RunStep&) const { return E{E::RunStep{}}; }
  Result<E, Error> operator()(const A::CreatePacket& a) const {
    // A CreatePacket with no epoch id converts without any parsing and cannot fail.
    if (!a.epoch_id) return E{E::CreatePacket{}};
    ASSIGN_OR_RETURN(vantle::Ulid id, parse_ulid(*a.epoch_id));
    return E{E::CreatePacket{id}};
  }
  Result<E, Error> operator()(const A::ConsumePacket& a) const {
    return one_id<E::ConsumePacket>(a.packet_id);
  }
  Result<E, Error> operator()(const A::DestroyPacket& a) const {
    return one_id<E::DestroyPacket>(a.packet_id);
  }
  Result<E, Error> operator()(const A::StartEpoch& a) const {
    return one_id<E::StartEpoch>(a.epoch_id);
  }
  Result<E, Error> operator()(const A::FinishEpoch& a) const {
    return one_id<E::FinishEpoch>(a.epoch_id);
  }
  Result<E, Error> operator()(const A::CancelEpoch& a) const {
    return one_id<E::CancelEpoch>(a.epoch_id);
  }
  Result<E, Error> operator()(const A::CreateEpoch& a) const {
    // salvo_to_engine converts the ids the salvo kept as texts; its error is returned unchanged.
    ASSIGN_OR_RETURN(vantle::Salvo salvo, salvo_to_engine(a.salvo));
    return E{E::CreateEpoch{a.node_name, std::move(salvo)}};
  }
  Result<E, Error> operator()(const A::LoadPacketIntoOutputPort& a) const {
    ASSIGN_OR_RETURN(vantle::Ulid id, parse_ulid(a.packet_id));
    return E{E::LoadPacketIntoOutputPort{id, a.port_name}};
  }
  Result<E, Error> operator()(const A::SendOutputSalvo& a) const {
    ASSIGN_OR_RETURN(vantle::Ulid id, parse_ulid(a.epoch_id));
    return E{E::SendOutputSalvo{id, a.salvo_condition_name}};
  }
  Result<E, Error> operator()(const A::TransportPacketToLocation& a) const {
    ASSIGN_OR_RETURN(vantle::Ulid id, parse_ulid(a.packet_id));
    // The destination is already an engine location, so only the packet id needs parsing.
    return E{E::TransportPacketToLocation{id, a.destination}};
  }
  Result<E, Error> operator()(const A::CreateRequest& a) const {
    // Names and labels are plain strings, so this kind never fails to convert.
    return E{E::CreateRequest{a.node_name, a.label}};
  }

  // This is shared by the five kinds whose only field is one id.
  template <typename Kind>
  static Result<E, Error> one_id(const std::string& text) {
    ASSIGN_OR_RETURN(vantle::Ulid id, parse_ulid(text));
    return E{Kind{id}};
  }
};

}  // namespace

Result<vantle::NetAction, Error> net_action_to_engine(Borrowed obj) {
  // This fails with the conversion TypeError when `obj` is not a NetAction. The view keeps a
  // reference to the object while its value is visited.
  ASSIGN_OR_RETURN(View<NetActionClass> action, view<NetActionClass>(obj));
  return std::visit(ToEngine{}, action->value);
}

void NetActionClass::describe(ClassBuilder<NetActionClass>& c) {
  // No constructor is given, so calling NetAction() raises "No constructor defined for NetAction".
  // run_step is registered without Params, which makes it a METH_NOARGS static method that takes
  // no arguments. create_packet's optional parameter gives the signature "(epoch_id=None)".
  c.doc("An action to perform on the network.")
      .static_method<&run_step>(
          "run_step",
          "Execute one step of automatic packet flow.\nReturns whether progress was made (i.e., "
          "not blocked).")
      .static_method<&create_packet>("create_packet", {Param::optional("epoch_id")},
                                     "Create a new packet, optionally inside an epoch.")
      .static_method<&single_id<A::ConsumePacket>>(
          "consume_packet", {"packet_id"}, "Consume a packet (normal removal from the network).")
      .static_method<&single_id<A::DestroyPacket>>(
          "destroy_packet", {"packet_id"},
          "Destroy a packet (abnormal removal, e.g., due to error or cancellation).")
      .static_method<&single_id<A::StartEpoch>>("start_epoch", {"epoch_id"},
                                                "Transition a startable epoch to running.")
      .static_method<&single_id<A::FinishEpoch>>("finish_epoch", {"epoch_id"},
                                                 "Complete a running epoch.")
      .static_method<&single_id<A::CancelEpoch>>("cancel_epoch", {"epoch_id"},
                                                 "Cancel an epoch and destroy packets.")
      .static_method<&create_epoch>(
          "create_epoch", {"node_name", "salvo"},
          "Manually create an epoch with specified packets.\nThe epoch is created in Startable "
          "state - call start_epoch to begin execution.")
      .static_method<&id_and_name<A::LoadPacketIntoOutputPort>>("load_packet_into_output_port",
                                                                {"packet_id", "port_name"},
                                                                "Move a packet to an output port.")
      .static_method<&id_and_name<A::SendOutputSalvo>>("send_output_salvo",
                                                       {"epoch_id", "salvo_condition_name"},
                                                       "Send packets from output ports onto edges.")
      .static_method<&create_request>(
          "create_request", {"node_name", "label"},
          "Create a packet request targeting a node.\nThe request will be resolved during the "
          "next RunStep.")
      .static_method<&transport_packet_to_location>("transport_packet_to_location",
                                                    {"packet_id", "destination"},
                                                    "Transport a packet to a new location.")
      .repr<&action_repr>()
      .str<&action_repr>();
}

}  // namespace vantle::py
