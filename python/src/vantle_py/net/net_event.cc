// class NetEvent:               # no constructor; compares and hashes by identity
//     kind: str                 # "PacketCreated" ... "RequestEpochCreated"; a new str per read
//     timestamp: int            # ms since the Unix epoch, in the engine's kept range
//     packet_id, epoch_id, epoch, from_location, to_location, from_index, location,
//     salvo_condition, node_name, label, source_nodes, request_source, orphaned_port_name
//                               # the kinds' fields (event.h), each None where the event's kind
//                               # has no such field
//     __repr__ == __str__       # NetEvent.PacketCreated(ts=1700000000000, packet_id='01...')
//
// Which kinds carry which attribute:
//   packet_id           PacketCreated, PacketConsumed, PacketDestroyed, PacketMoved, PacketOrphaned
//   epoch_id            EpochCreated, EpochStarted, InputSalvoTriggered, OutputSalvoTriggered,
//                       PacketOrphaned, RequestEpochCreated; EpochFinished and EpochCancelled
//                       give their epoch's id
//   epoch               EpochFinished, EpochCancelled
//   from_location, to_location, from_index   PacketMoved
//   location            PacketConsumed, PacketDestroyed
//   salvo_condition     InputSalvoTriggered, OutputSalvoTriggered, PacketOrphaned
//   node_name           PacketOrphaned, RequestCreated, RequestEpochCreated (its source node)
//   label               RequestCreated, RequestCascadeResolved, RequestEpochCreated
//   source_nodes        RequestCascadeResolved
//   request_source      RequestCreated ("External", "OnStartup" or "OnNoSalvoTriggered")
//   orphaned_port_name  PacketOrphaned
#include "vantle_py/net/net_event.h"

#include <cstring>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/fault.h"
#include "graph/text.h"
#include "vantle_py/net/epoch.h"
#include "vantle_py/net/packet_location.h"

namespace vantle::py {

// --- the value ---------------------------------------------------------------------------------

namespace {

template <size_t... K>
constexpr bool all_fit(std::index_sequence<K...>) {
  return ((alignof(EventValue::Stored<K>) <= alignof(EventValue)) && ...);
}
static_assert(all_fit(std::make_index_sequence<EventValue::kKinds>()),
              "every kind's fields may follow the value word");

}  // namespace

EventValue::~EventValue() {
  with_kind([this](auto k) {
    using S = Stored<k.value>;
    stored<k.value>().~S();
  });
}

namespace {

using E = vantle::NetEvent;

// `read(fields)` for an event of one of `Kinds`, None for every other kind.
template <typename... Kinds, typename F>
Result<Ref, Error> field_of(const EventValue& event, F&& read) {
  Result<Ref, Error> out = none();
  (void)((event.get_if<Kinds>() != nullptr ? (out = read(*event.get_if<Kinds>()), true) : false) ||
         ...);
  return out;
}

// A new str of the kind's name: every read makes a new object, as every attribute read of the
// module does. Each is copied from a str of the name and one more character, made on first use,
// kept for the process and never handed out: copying the leading part of an ASCII str is one
// allocation and a copy of the bytes, where making a str from bytes checks them too.
Result<Ref, Error> event_kind(const EventValue& e) {
  static PyObject* sources[vantle::kNetEventKindCount] = {};  // one reference each, kept
  const auto kind = static_cast<size_t>(e.kind());
  PyObject*& source = sources[kind];
  if (source == nullptr) {
    const std::string text = std::string(vantle::kNetEventKindNames[kind]) + " ";
    source = PyUnicode_DecodeASCII(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (source == nullptr) return Err(Error::fetch());
  }
  return Ref::new_ref(PyUnicode_Substring(source, 0, PyUnicode_GetLength(source) - 1));
}

// A new str of the id's text, written on the stack and made by the Latin-1 decoder (the cheapest
// of the decoders for ASCII text: see ulid_text_to_python).
Result<Ref, Error> id_text(const vantle::Ulid& id) {
  char text[vantle::Ulid::kTextLength];
  id.write_text(text);
  return Ref::new_ref(PyUnicode_DecodeLatin1(text, sizeof text, nullptr));
}

Result<Ref, Error> event_timestamp(const EventValue& e) { return int_to_python(e.timestamp()); }

Result<Ref, Error> event_packet_id(const EventValue& e) {
  return field_of<E::PacketCreated, E::PacketConsumed, E::PacketDestroyed, E::PacketMoved,
                  E::PacketOrphaned>(e, [](const auto& v) { return id_text(v.packet_id); });
}

Result<Ref, Error> event_epoch_id(const EventValue& e) {
  if (const auto* v = e.get_if<E::EpochFinished>()) return id_text(v->epoch.id);
  if (const auto* v = e.get_if<E::EpochCancelled>()) return id_text(v->epoch.id);
  return field_of<E::EpochCreated, E::EpochStarted, E::InputSalvoTriggered, E::OutputSalvoTriggered,
                  E::PacketOrphaned, E::RequestEpochCreated>(
      e, [](const auto& v) { return id_text(v.epoch_id); });
}

Result<Ref, Error> event_epoch(const EventValue& e) {
  return field_of<E::EpochFinished, E::EpochCancelled>(
      e, [](const auto& v) { return epoch_to_python(v.epoch); });
}

Result<Ref, Error> event_from_location(const EventValue& e) {
  return field_of<E::PacketMoved>(
      e, [](const auto& v) { return packet_location_to_python(v.from_location); });
}

Result<Ref, Error> event_to_location(const EventValue& e) {
  return field_of<E::PacketMoved>(
      e, [](const auto& v) { return packet_location_to_python(v.to_location); });
}

Result<Ref, Error> event_from_index(const EventValue& e) {
  return field_of<E::PacketMoved>(e, [](const auto& v) { return int_to_python(v.from_index); });
}

Result<Ref, Error> event_location(const EventValue& e) {
  return field_of<E::PacketConsumed, E::PacketDestroyed>(
      e, [](const auto& v) { return packet_location_to_python(v.location); });
}

Result<Ref, Error> event_salvo_condition(const EventValue& e) {
  return field_of<E::InputSalvoTriggered, E::OutputSalvoTriggered, E::PacketOrphaned>(
      e, [](const auto& v) { return str_to_python(v.salvo_condition); });
}

Result<Ref, Error> event_node_name(const EventValue& e) {
  if (const auto* v = e.get_if<E::RequestEpochCreated>()) return str_to_python(v->source_node);
  return field_of<E::PacketOrphaned, E::RequestCreated>(
      e, [](const auto& v) { return str_to_python(v.node_name); });
}

Result<Ref, Error> event_label(const EventValue& e) {
  return field_of<E::RequestCreated, E::RequestCascadeResolved, E::RequestEpochCreated>(
      e, [](const auto& v) { return str_to_python(v.label); });
}

Result<Ref, Error> event_source_nodes(const EventValue& e) {
  return field_of<E::RequestCascadeResolved>(e, [](const auto& v) {
    return list_to_python(v.source_nodes,
                          [](const std::string& name) { return str_to_python(name); });
  });
}

Result<Ref, Error> event_request_source(const EventValue& e) {
  return field_of<E::RequestCreated>(e, [](const auto& v) {
    return str_to_python(vantle::request_created_source_name(v.request_source));
  });
}

Result<Ref, Error> event_orphaned_port_name(const EventValue& e) {
  return field_of<E::PacketOrphaned>(
      e, [](const auto& v) { return str_to_python(v.orphaned_port_name); });
}

// --- text form ---------------------------------------------------------------------------------

// Writes "NetEvent.{Kind}(ts={ts}" and then the kind's fields and ")".
struct ReprVisitor {
  std::string& out;

  void id(const char* name, const vantle::Ulid& value) {
    out += ", ";
    out += name;
    out += "='";
    value.append_to(out);
    out += "'";
  }
  void text(const char* name, std::string_view value) {
    out += ", ";
    out += name;
    out += "=";
    vantle::append_quoted(value, out);
  }
  void location(const char* name, const vantle::PacketLocation& value) {
    out += ", ";
    out += name;
    out += "=";
    append_packet_location_repr(value, out);
  }
  void epoch(const vantle::Epoch& value) {
    out += ", epoch=";
    append_epoch_repr(value, out);
  }

  void operator()(const E::PacketCreated& v) { id("packet_id", v.packet_id); }
  void operator()(const E::PacketConsumed& v) {
    id("packet_id", v.packet_id);
    location("location", v.location);
  }
  void operator()(const E::PacketDestroyed& v) {
    id("packet_id", v.packet_id);
    location("location", v.location);
  }
  void operator()(const E::EpochCreated& v) { id("epoch_id", v.epoch_id); }
  void operator()(const E::EpochStarted& v) { id("epoch_id", v.epoch_id); }
  void operator()(const E::EpochFinished& v) { epoch(v.epoch); }
  void operator()(const E::EpochCancelled& v) { epoch(v.epoch); }
  void operator()(const E::PacketMoved& v) {
    id("packet_id", v.packet_id);
    location("from", v.from_location);
    location("to", v.to_location);
    out += ", from_index=";
    out += std::to_string(v.from_index);
  }
  void operator()(const E::InputSalvoTriggered& v) {
    id("epoch_id", v.epoch_id);
    text("condition", v.salvo_condition);
  }
  void operator()(const E::OutputSalvoTriggered& v) {
    id("epoch_id", v.epoch_id);
    text("condition", v.salvo_condition);
  }
  void operator()(const E::PacketOrphaned& v) {
    id("packet_id", v.packet_id);
    id("epoch_id", v.epoch_id);
    text("node", v.node_name);
    text("port", v.orphaned_port_name);
    text("condition", v.salvo_condition);
  }
  void operator()(const E::RequestCreated& v) {
    text("node", v.node_name);
    text("label", v.label);
    text("source", vantle::request_created_source_name(v.request_source));
  }
  void operator()(const E::RequestCascadeResolved& v) {
    out += ", source_nodes=";
    out += vantle::quoted_list(v.source_nodes);
    text("label", v.label);
  }
  void operator()(const E::RequestEpochCreated& v) {
    id("epoch_id", v.epoch_id);
    text("source_node", v.source_node);
    text("label", v.label);
  }
};

std::string event_repr(const EventValue& e) {
  std::string out = "NetEvent.";
  out += vantle::net_event_kind_name(e.kind());
  out += "(ts=";
  out += std::to_string(e.timestamp());
  e.visit(ReprVisitor{out});
  out += ")";
  return out;
}

}  // namespace

Result<Ref, Error> net_event_to_python(vantle::NetEvent&& event) {
  if (!EventValue::holds_timestamp(event.timestamp)) {  // the engine clamps every stamp it makes
    vantle::fault("Event timestamp beyond the range of NetEvent objects");
  }
  event.adopt();  // the object outlives the simulator
  return EventValue::place(std::move(event), [](size_t size, auto&& make) {
    return make_sized_object<NetEventClass>(size, make);
  });
}

Result<Ref, Error> net_events_to_python(vantle::EventList&& events) {
  return list_to_python(
      events, [](vantle::NetEvent& event) { return net_event_to_python(std::move(event)); });
}

Result<vantle::Unit, Error> append_net_events(Borrowed list, vantle::EventList& events) {
  for (vantle::NetEvent& event : events) {
    ASSIGN_OR_RETURN(Ref item, net_event_to_python(std::move(event)));
    if (PyList_Append(list.get(), item.get()) < 0) return Err(Error::fetch());
  }
  return vantle::Unit{};
}

Result<std::vector<const EventValue*>, Error> net_event_values(Borrowed list) {
  std::vector<const EventValue*> values;
  values.reserve(static_cast<size_t>(PyList_Size(list.get())));
  // Reading the items runs no Python code; the size is re-read all the same.
  for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
    ASSIGN_OR_RETURN(View<NetEventClass> event,
                     view<NetEventClass>(Borrowed(PyList_GetItem(list.get(), i))));
    values.push_back(&*event);
  }
  return values;
}

vantle::EventSpan net_event_span(const std::vector<const EventValue*>& values) noexcept {
  return vantle::EventSpan(
      [](const void* context, size_t i) noexcept {
        return (*static_cast<const std::vector<const EventValue*>*>(context))[i]->ref();
      },
      &values, values.size());
}

void NetEventClass::describe(ClassBuilder<NetEventClass>& c) {
  c.doc("An event that occurred during a network action.")
      .getter<&event_kind>("kind", nullptr)
      .getter<&event_timestamp>("timestamp", nullptr)
      .getter<&event_packet_id>("packet_id", nullptr)
      .getter<&event_epoch_id>("epoch_id", nullptr)
      .getter<&event_epoch>("epoch", "Get the epoch (for EpochFinished and EpochCancelled events).")
      .getter<&event_from_location>("from_location", nullptr)
      .getter<&event_to_location>("to_location", nullptr)
      .getter<&event_from_index>("from_index",
                                 "Get the from_index (for PacketMoved events - used for undo).")
      .getter<&event_location>("location",
                               "Get the location (for PacketConsumed and PacketDestroyed events).")
      .getter<&event_salvo_condition>("salvo_condition", nullptr)
      .getter<&event_node_name>(
          "node_name",
          "Get the node name (for PacketOrphaned, RequestCreated, RequestEpochCreated events).")
      .getter<&event_label>(
          "label",
          "Get the label (for RequestCreated, RequestCascadeResolved, RequestEpochCreated "
          "events).")
      .getter<&event_source_nodes>("source_nodes",
                                   "Get the source nodes (for RequestCascadeResolved events).")
      .getter<&event_request_source>(
          "request_source",
          "Get the request source (for RequestCreated events).\nReturns \"External\", "
          "\"OnStartup\", or \"OnNoSalvoTriggered\".")
      .getter<&event_orphaned_port_name>(
          "orphaned_port_name",
          "Get the port name (for PacketOrphaned events - the output port the packet was sent "
          "from).")
      .repr<&event_repr>()
      .str<&event_repr>();
}

}  // namespace vantle::py
