// Identifiers between the engine and Python: the ids that every simulation class reads and hands
// out. The conversions of the simulation values are declared beside their classes
// (packet_location.h, epoch.h, net_action.h, net_event.h, response.h).
//
// Every function requires the interpreter lock. Errors are Python errors (binding/error.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/ulid.h"
#include "vantle_py/binding/error.h"

namespace vantle::py {

// Reads a ULID text: exactly 26 bytes (tested first), each a Crockford digit in either case, the
// first at most 7. Errors: ValueError "Invalid ULID: {reason}" with "invalid length",
// "invalid character" or "value too large".
Result<vantle::Ulid, Error> parse_ulid(std::string_view text);
// The ValueError "Invalid ULID: {reason}" of parse_ulid.
Error invalid_ulid_error(vantle::UlidParseError reason);

// The id named by `obj`: a str (or subclass) is read as it is, any other object through str();
// characters UTF-8 cannot encode become U+FFFD. Errors: the exception of str() unchanged; those
// of parse_ulid.
Result<vantle::Ulid, Error> ulid_from_python(Borrowed obj);

// The text of `obj` as an identifier argument keeps it: str(obj) as UTF-8, with U+FFFD for
// characters UTF-8 cannot encode. Errors: the exception of str() unchanged.
Result<std::string, Error> id_text_from_python(Borrowed obj);

// A new str: the 26-character upper-case text of `id`.
Result<Ref, Error> ulid_text_to_python(const vantle::Ulid& id);

// The id of `text`, the UTF-8 text of the str `obj`, when `obj` is one of the id texts that
// ulid_text_to_python made lately and still reads as that text; nullopt otherwise (`text` must
// then be parsed). Ids that a caller got from the module and hands back so skip parsing.
std::optional<vantle::Ulid> recent_ulid_text(Borrowed obj, std::string_view text) noexcept;

// ulid.ULID.from_str(text of id): imports "ulid" and looks up ULID and from_str on every call.
// Errors: those of the import, the lookups and the call, unchanged.
Result<Ref, Error> ulid_to_python(const vantle::Ulid& id);
// A new list of ulid_to_python of each id, in order; an empty list never imports "ulid".
Result<Ref, Error> ulids_to_python(const std::vector<vantle::Ulid>& ids);

}  // namespace vantle::py
