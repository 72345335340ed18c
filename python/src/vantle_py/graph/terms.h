// Python classes PortState (simple enumeration of the four plain states), PortStateNumeric (a
// state that compares the packet count with a number) and SalvoConditionTerm (an immutable
// Boolean expression tree over port states).
#pragma once

#include <string>

#include "graph/types.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

// Holds Empty, Full, NonEmpty or NonFull.
struct PortStateClass : HeldClass<vantle::PortState::Kind> {
  static constexpr char kName[] = "PortState";
  static void describe(ClassBuilder<PortStateClass>& c);
};

// Holds one of the five states that carry a number (Equals .. EqualsOrGreaterThan).
struct PortStateNumericClass : HeldClass<vantle::PortState> {
  static constexpr char kName[] = "PortStateNumeric";
  static void describe(ClassBuilder<PortStateNumericClass>& c);
};

struct SalvoConditionTermClass : HeldClass<vantle::SalvoConditionTerm> {
  static constexpr char kName[] = "SalvoConditionTerm";
  static void describe(ClassBuilder<SalvoConditionTermClass>& c);
};

// PortState -> its plain state; PortStateNumeric -> its numeric state. Errors: TypeError
// "Expected PortState or PortStateNumeric".
Result<vantle::PortState, Error> port_state_from_python(Borrowed obj);
// A new PortState (plain states) or PortStateNumeric (numeric states).
Result<Ref, Error> port_state_to_python(const vantle::PortState& state);

// A copy of the term held by `obj`. Errors: the conversion error naming SalvoConditionTerm.
Result<vantle::SalvoConditionTerm, Error> term_from_python(Borrowed obj);
// A new SalvoConditionTerm holding a copy of `term`.
Result<Ref, Error> term_to_python(const vantle::SalvoConditionTerm& term);
// The text form, e.g. SalvoConditionTerm.not_(SalvoConditionTerm.port("a", Empty)).
std::string term_text(const vantle::SalvoConditionTerm& term);

}  // namespace vantle::py
