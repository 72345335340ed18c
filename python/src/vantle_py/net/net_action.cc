// class NetAction:                      # no constructor; compares and hashes by identity
//     @staticmethod run_step() / create_packet(epoch_id=None) / consume_packet(packet_id) /
//         destroy_packet(packet_id) / start_epoch(epoch_id) / finish_epoch(epoch_id) /
//         cancel_epoch(epoch_id) / create_epoch(node_name, salvo: Salvo) /
//         load_packet_into_output_port(packet_id, port_name) /
//         send_output_salvo(epoch_id, salvo_condition_name) / create_request(node_name, label) /
//         transport_packet_to_location(packet_id, destination: PacketLocation)
//     __repr__ == __str__       # NetAction.consume_packet('01...')
//
// An id argument may be any object: the text of its str() is read after every other argument has
// been read. The text is parsed when the action is built, but an id that is no ULID is refused
// only when the action is performed (net_action_from_python).
#include "vantle_py/net/net_action.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "graph/text.h"
#include "vantle_py/binding/args.h"
#include "vantle_py/net/epoch.h"
#include "vantle_py/net/ids.h"
#include "vantle_py/net/packet_location.h"

namespace vantle::py {
namespace {

using A = vantle::NetAction;

// --- identifier arguments ----------------------------------------------------------------------

// An identifier argument as an action keeps it: the id its text names (the zero id when the text
// is no ULID, `error` then saying why), and the text itself where the id's canonical text would
// not reproduce it (lower-case letters, or no ULID).
struct IdArgument {
  vantle::Ulid id;
  std::optional<std::string> text;
  std::optional<vantle::UlidParseError> error;
};

// Whether a ULID text (26 valid characters) has a lower-case letter. Its bytes are digits
// (0x30-0x39), upper-case letters (0x41-0x5A) and lower-case letters (0x61-0x7A): only the last
// have both bit 6 and bit 5 set. Reads the text as four overlapping 8-byte words.
bool has_lower_case_letter(std::string_view text) {
  if (text.size() != 26) return false;
  uint64_t any = 0;
  for (size_t offset : {size_t{0}, size_t{8}, size_t{16}, size_t{18}}) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + offset, sizeof word);
    any |= word & (word << 1);
  }
  return (any & 0x4040404040404040u) != 0;
}

// The argument of the text `text`.
IdArgument id_argument_from_text(std::string_view text) {
  IdArgument out;
  Result<vantle::Ulid, vantle::UlidParseError> id = vantle::Ulid::parse(text);
  if (!id.ok()) {
    out.error = id.error();
    out.text.emplace(text);
    return out;
  }
  out.id = *id;
  if (has_lower_case_letter(text)) out.text.emplace(text);
  return out;
}

// The argument of the text id_text_from_python(obj) gives; a str (not a subclass) is read in
// place. Errors: those of id_text_from_python.
Result<IdArgument, Error> id_argument_from_python(Borrowed obj) {
  if (PyUnicode_CheckExact(obj.get())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj.get(), &size);
    if (data != nullptr) {
      const std::string_view text(data, static_cast<size_t>(size));
      if (std::optional<vantle::Ulid> id = recent_ulid_text(obj, text)) {
        return IdArgument{*id, std::nullopt, std::nullopt};
      }
      return id_argument_from_text(text);
    }
    PyErr_Clear();  // not encodable: read through str() like any other object
  }
  ASSIGN_OR_RETURN(std::string text, id_text_from_python(obj));
  return id_argument_from_text(text);
}

// --- new objects -------------------------------------------------------------------------------

// A new NetAction object holding `action`, which has no id argument.
Result<Ref, Error> net_action_to_python(A::Value&& action) {
  return make_object_with<NetActionClass>([&] {
    return NetActionValue{A{std::move(action)}, {}, {}};
  });
}

// An action whose one id argument was read as `id`.
Result<Ref, Error> net_action_to_python(A::Value&& action, IdArgument&& id) {
  return make_object_with<NetActionClass>([&] {
    return NetActionValue{A{std::move(action)}, std::move(id.text), id.error};
  });
}

// --- static constructors -----------------------------------------------------------------------

Result<Ref, Error> run_step() { return net_action_to_python(A::RunStep{}); }

Result<Ref, Error> create_packet(const Args& args) {
  if (!args.present(0)) return net_action_to_python(A::CreatePacket{});
  ASSIGN_OR_RETURN(IdArgument id, id_argument_from_python(args[0]));
  const vantle::Ulid epoch_id = id.id;
  return net_action_to_python(A::CreatePacket{epoch_id}, std::move(id));
}

// An action whose one argument is an id.
template <typename Kind>
Result<Ref, Error> single_id(const Args& args) {
  ASSIGN_OR_RETURN(IdArgument id, id_argument_from_python(args[0]));
  const vantle::Ulid value = id.id;
  return net_action_to_python(Kind{value}, std::move(id));
}

Result<Ref, Error> create_epoch(const Args& args) {
  ASSIGN_OR_RETURN(std::string node_name, args.get(0, str_from_python));
  ASSIGN_OR_RETURN(View<SalvoClass> salvo, args.get(1, view<SalvoClass>));
  NetActionValue value;
  vantle::Salvo engine_salvo;
  engine_salvo.salvo_condition = salvo->salvo_condition;
  engine_salvo.packets.reserve(salvo->packets.size());
  for (const auto& [port, text] : salvo->packets) {
    IdArgument id = id_argument_from_text(text);
    if (id.error && !value.invalid_id) value.invalid_id = id.error;
    engine_salvo.packets.emplace_back(port, id.id);
  }
  value.action.value = A::CreateEpoch{std::move(node_name), std::move(engine_salvo)};
  return make_object<NetActionClass>(std::move(value));
}

// An action of an id and a name, the name read first.
template <typename Kind>
Result<Ref, Error> id_and_name(const Args& args) {
  ASSIGN_OR_RETURN(std::string name, args.get(1, str_from_python));
  ASSIGN_OR_RETURN(IdArgument id, id_argument_from_python(args[0]));
  const vantle::Ulid value = id.id;
  return net_action_to_python(Kind{value, std::move(name)}, std::move(id));
}

Result<Ref, Error> transport_packet_to_location(const Args& args) {
  ASSIGN_OR_RETURN(vantle::PacketLocation destination,
                   args.get(1, copy_value<PacketLocationClass>));
  ASSIGN_OR_RETURN(IdArgument id, id_argument_from_python(args[0]));
  const vantle::Ulid packet_id = id.id;
  return net_action_to_python(A::TransportPacketToLocation{packet_id, std::move(destination)},
                              std::move(id));
}

Result<Ref, Error> create_request(const Args& args) {
  ASSIGN_OR_RETURN(std::string node_name, args.get(0, str_from_python));
  ASSIGN_OR_RETURN(std::string label, args.get(1, str_from_python));
  return net_action_to_python(A::CreateRequest{std::move(node_name), std::move(label)});
}

// --- text form ---------------------------------------------------------------------------------

struct ReprVisitor {
  const NetActionValue& action;
  std::string& out;

  // "NetAction.{name}('{id}'": the id's text as given, unescaped between single quotes.
  void call_with_id(const char* name, const vantle::Ulid& id) {
    out += "NetAction.";
    out += name;
    out += "('";
    if (action.id_text) {
      out += *action.id_text;
    } else {
      id.append_to(out);
    }
    out += "'";
  }
  void id_only(const char* name, const vantle::Ulid& id) {
    call_with_id(name, id);
    out += ")";
  }
  void id_and_quoted(const char* name, const vantle::Ulid& id, const std::string& text) {
    call_with_id(name, id);
    out += ", ";
    vantle::append_quoted(text, out);
    out += ")";
  }

  void operator()(const A::RunStep&) { out += "NetAction.run_step()"; }
  void operator()(const A::CreatePacket& a) {
    if (!a.epoch_id) {
      out += "NetAction.create_packet()";
      return;
    }
    id_only("create_packet", *a.epoch_id);
  }
  void operator()(const A::ConsumePacket& a) { id_only("consume_packet", a.packet_id); }
  void operator()(const A::DestroyPacket& a) { id_only("destroy_packet", a.packet_id); }
  void operator()(const A::StartEpoch& a) { id_only("start_epoch", a.epoch_id); }
  void operator()(const A::FinishEpoch& a) { id_only("finish_epoch", a.epoch_id); }
  void operator()(const A::CancelEpoch& a) { id_only("cancel_epoch", a.epoch_id); }
  void operator()(const A::CreateEpoch& a) {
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
    call_with_id("transport_packet_to_location", a.packet_id);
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
};

std::string action_repr(const NetActionValue& action) {
  std::string out;
  std::visit(ReprVisitor{action, out}, action.action.value);
  return out;
}

}  // namespace

Result<const vantle::NetAction*, Error> net_action_from_python(Borrowed obj) {
  if (!is_instance<NetActionClass>(obj)) return Err(conversion_error(obj, NetActionClass::kName));
  const NetActionValue& value = instance_of<NetActionClass>(obj.get())->value;
  if (value.invalid_id) return Err(invalid_ulid_error(*value.invalid_id));
  return &value.action;
}

void NetActionClass::describe(ClassBuilder<NetActionClass>& c) {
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
