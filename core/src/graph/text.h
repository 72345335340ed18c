// Text forms of the graph values.
//
// The display form is used in messages and in str() of the Python classes; the debug form where a
// value is written inside another value's debug form. Numbers are decimal. In display forms texts
// stand as they are; in debug forms they are in the quoted form:
//
//   quoted("a\"b") == "\"a\\\"b\""
//
// Quoted form: the text between double quotes. A backslash precedes every double quote and
// backslash; tab, carriage return, line feed and NUL become \t, \r, \n and \0; every other code
// point of general category Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs (except the space U+0020), and every
// Grapheme_Extend code point, becomes \u{hex} (lower-case hex, no leading zeros). Everything else,
// the single quote included, is unchanged. Bytes that are not valid UTF-8 are written as \u{fffd}
// each (they cannot come from Python texts).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/types.h"

namespace vantle {

// "in" / "out": the port type inside the display form of a PortRef.
const char* display(PortType type);
// "Input" / "Output".
const char* debug(PortType type);

// "{node}.{in|out}.{port}", nothing escaped: a.out.x
std::string display(const PortRef& port);
// PortRef { node_name: "a", port_type: Output, port_name: "x" }
std::string debug(const PortRef& port);

// "{source} -> {target}" with display forms: a.out.x -> b.in.y
std::string display(const Edge& edge);
// Edge { source: PortRef { ... }, target: PortRef { ... } }
std::string debug(const Edge& edge);

// "Infinite" or "Finite(3)".
std::string debug(const MaxSalvos& max_salvos);
// "Empty", "Full", "NonEmpty", "NonFull", or e.g. "Equals(3)", "EqualsOrGreaterThan(3)".
std::string debug(const PortState& state);
// The variant name of a PortState kind, e.g. "EqualsOrLessThan".
const char* port_state_name(PortState::Kind kind);

// The quoted form of a UTF-8 text (see above). The std::string and const char* overloads make
// unqualified calls with those types pick this function over std::quoted (found by ADL).
std::string quoted(std::string_view utf8);
std::string quoted(const std::string& utf8);
std::string quoted(const char* utf8);
// Appends the quoted form of `utf8` to `out`.
void append_quoted(std::string_view utf8, std::string& out);
// "[" + the quoted texts joined by ", " + "]"; "[]" when empty.
std::string quoted_list(const std::vector<std::string>& texts);

// The record form: "{type} { {name}: {value}, ... }", each value given already in its debug form
// and the fields in declared order. Requires: at least one field.
std::string record(std::string_view type_name,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields);

// Whether the code point is written as \u{...} in the quoted form (the categories and property
// listed above; the space and the four characters with short escapes are not).
bool needs_unicode_escape(char32_t code_point);

}  // namespace vantle
