// Conversions between the engine's simulation values and Python objects.
//
// This is the interface the simulator class uses to read its arguments and build its results:
//
//   ASSIGN_OR_RETURN(View<NetActionClass> action, args.get(0, net_action_engine_view));
//   ... sim.do_action(action->action) ...   (net_action.h)
//   ASSIGN_OR_RETURN(Ref response, response_to_python(std::move(outcome.response)));
//   ASSIGN_OR_RETURN(Ref events, net_events_from_engine(std::move(outcome.events)));
//
// Representation: objects of the classes whose values only the engine makes (Packet, Epoch,
// OrphanedPacketInfo, NetEvent) hold the engine value itself, so converting them in either
// direction is a move or a copy and never fails; identifier texts are written when an attribute
// is read. A NetAction holds its engine action, its ids parsed when it is built (a malformed id is
// refused when the action is performed). Salvo and the response variants hold identifier texts
// unchecked; those texts are parsed only when the value goes to the engine. PacketLocation
// objects hold the engine location, parsed when the location is built.
// A NetEvent object holds only its kind's fields, and shares the names and edges of its locations
// with the simulator that made it (net_event.h).
//
// Every function requires the interpreter lock. Errors are Python errors (binding/error.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantle_py/binding/error.h"
#include "net/action.h"
#include "net/event.h"
#include "net/location.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle::py {

// --- identifiers -------------------------------------------------------------------------------

// Reads a ULID text: exactly 26 bytes (tested first), each a Crockford digit in either case, the
// first at most 7. Errors: ValueError "Invalid ULID: {reason}" with "invalid length",
// "invalid character" or "value too large".
Result<vantle::Ulid, Error> parse_ulid(std::string_view text);

// The id named by `obj`: a str (or subclass) is read as it is, any other object through str();
// characters UTF-8 cannot encode become U+FFFD. Errors: the exception of str() unchanged; those
// of parse_ulid.
Result<vantle::Ulid, Error> ulid_from_python(Borrowed obj);

// The text of `obj` as an identifier argument keeps it: str(obj) as UTF-8, with U+FFFD for
// characters UTF-8 cannot encode. Errors: the exception of str() unchanged.
Result<std::string, Error> id_text_of(Borrowed obj);

// An identifier argument as an action keeps it: the id its text names (the zero id when the text
// is no ULID, `error` then saying why), and the text itself where the id's canonical text would
// not reproduce it (lower-case letters, or no ULID).
struct IdArgument {
  vantle::Ulid id;
  std::optional<std::string> text;
  std::optional<vantle::UlidParseError> error;
};
// The argument of the text `text`.
IdArgument id_argument_from_text(std::string_view text);
// The argument of the text id_text_of(obj) gives; a str (not a subclass) is read in place.
// Errors: those of id_text_of.
Result<IdArgument, Error> read_id_argument(Borrowed obj);
// The ValueError "Invalid ULID: {reason}" of parse_ulid.
Error invalid_ulid_error(vantle::UlidParseError reason);

// A new str: the 26-character upper-case text of `id`.
Result<Ref, Error> ulid_text_to_python(const vantle::Ulid& id);

// ulid.ULID.from_str(text of id): imports "ulid" and looks up ULID and from_str on every call.
// Errors: those of the import, the lookups and the call, unchanged.
Result<Ref, Error> ulid_to_python(const vantle::Ulid& id);
// A new list of ulid_to_python of each id, in order; an empty list never imports "ulid".
Result<Ref, Error> ulids_to_python(const std::vector<vantle::Ulid>& ids);

// --- locations and packets ---------------------------------------------------------------------

// A new PacketLocation object holding `location`.
Result<Ref, Error> packet_location_to_python(vantle::PacketLocation location);
// A copy of the location held by a PacketLocation object. Errors: TypeError
// "'{type}' object cannot be converted to 'PacketLocation'" (args.get adds the argument prefix).
Result<vantle::PacketLocation, Error> packet_location_from_python(Borrowed obj);
// The text form: PacketLocation.node('{id}'), PacketLocation.input_port("{node}", "{port}"),
// PacketLocation.output_port('{id}', "{port}"), PacketLocation.edge(a.out.x -> b.in.y),
// PacketLocation.outside_net().
std::string packet_location_repr(const vantle::PacketLocation& location);
// Appends packet_location_repr(location) to `out`.
void append_packet_location_repr(const vantle::PacketLocation& location, std::string& out);

// A new Packet object holding `packet`.
Result<Ref, Error> packet_to_python(vantle::Packet packet);

// --- salvos and epochs -------------------------------------------------------------------------

// The value of a Salvo object: the condition's name and (port name, packet id text) pairs, as
// given (ids unchecked until a create_epoch action is built from the salvo).
struct SalvoValue {
  std::string salvo_condition;
  std::vector<std::pair<std::string, std::string>> packets;
};

// Engine (port, id) pairs as (port, id text) pairs, in order.
std::vector<std::pair<std::string, std::string>> salvo_packets_from_engine(
    const std::vector<std::pair<std::string, vantle::Ulid>>& packets);
SalvoValue salvo_from_engine(const vantle::Salvo& salvo);

// A new Epoch object holding `epoch` (a copy of the engine epoch).
Result<Ref, Error> epoch_to_python(vantle::Epoch epoch);

// --- actions -----------------------------------------------------------------------------------

// A NetAction object holds its engine action: net_action_engine_view (net_action.h) reads it.

// --- events ------------------------------------------------------------------------------------

// A new NetEvent object holding the fields of `event`, moved out of it (net_event.h).
Result<Ref, Error> net_event_from_engine(vantle::NetEvent&& event);
// A new list of new NetEvent objects, in order.
Result<Ref, Error> net_events_from_engine(vantle::EventList&& events);
// Appends a new NetEvent object for each of `events` (moved out of them), in order, to `list`.
// On failure the objects appended so far stay. Errors: the interpreter's (memory).
Result<vantle::Unit, Error> append_net_events(Borrowed list, vantle::EventList& events);
// A copy of the engine event held by a NetEvent object. Errors: TypeError
// "'{type}' object cannot be converted to 'NetEvent'" (without an argument prefix when called
// directly).
Result<vantle::NetEvent, Error> net_event_to_engine(Borrowed obj);
// The events of a list (or subclass) of NetEvent objects, in list order; the first failing item
// ends the call with net_event_to_engine's error. Requires: `list` is a list (check_list first).
Result<std::vector<vantle::NetEvent>, Error> net_events_to_engine(Borrowed list);

// --- responses ---------------------------------------------------------------------------------

// A new object of the NetActionResponseData variant class matching `response`: StepResult,
// Packet, CreatedEpoch, StartedEpoch, FinishedEpoch, CancelledEpoch (the destroyed ids in engine
// order) or Empty; ids are read as their texts.
Result<Ref, Error> response_to_python(vantle::NetActionResponseData&& response);

}  // namespace vantle::py
