// class PortState:                              # no constructor; unhashable
//     Empty, Full, NonEmpty, NonFull: PortState  # ordinals 0 to 3
//     @staticmethod empty() / full() / non_empty() / non_full() -> PortState
//     @staticmethod equals(n) / less_than(n) / greater_than(n) / equals_or_less_than(n) /
//                   equals_or_greater_than(n) -> PortStateNumeric
// class PortStateNumeric:                       # no constructor; identity equality and hash
//     kind: str; value: int                     # repr "PortState.less_than(3)"
// class SalvoConditionTerm:                     # no constructor; identity equality and hash
//     @staticmethod true_() / false_(); port(port_name, state); and_(terms); or_(terms); not_(term)
//     kind: str                                 # "True", "False", "Port", "And", "Or", "Not"
//     def get_port_name(self) -> str | None; get_port_state(self); get_terms(self) -> list | None
//     def get_inner(self) -> SalvoConditionTerm | None
//     repr() == str(), e.g. SalvoConditionTerm.and_([SalvoConditionTerm.port("a", LessThan(2))])
//
// Terms nest at most vantle::kMaxTermDepth deep: and_, or_ and not_ raise RecursionError for a
// deeper result, so every walk over a term (copy, print, evaluation, destruction) stays bounded.
#include "vantle_py/graph/terms.h"

#include <string>
#include <utility>
#include <vector>

#include "graph/text.h"
#include "vantle_py/binding/args.h"

namespace vantle::py {
namespace {

using Term = vantle::SalvoConditionTerm;

// The kind texts of PortStateNumeric, indexed by PortState::Kind from Equals on.
constexpr const char* kNumericKinds[] = {"equals", "less_than", "greater_than",
                                         "equals_or_less_than", "equals_or_greater_than"};

// Subtracts Equals from the kind to index the table, so Equals maps to "equals" and LessThan to
// "less_than". Only the five numeric kinds may be passed, which holds because PortStateNumeric
// objects hold only those.
const char* numeric_kind_text(vantle::PortState::Kind kind) {
  return kNumericKinds[static_cast<int>(kind) - static_cast<int>(vantle::PortState::Kind::Equals)];
}

// --- PortState ---------------------------------------------------------------------------------

int64_t port_state_ordinal(const vantle::PortState::Kind& kind) {
  // The enum's own value serves as the ordinal that simple_enumeration uses for the four plain
  // states (0 to 3).
  return static_cast<int64_t>(kind);
}
// The prefix is fixed, and the part after the dot comes from the engine's port_state_name.
std::string port_state_repr(const vantle::PortState::Kind& kind) {
  return std::string("PortState.") + vantle::port_state_name(kind);
}

// One instantiation per plain kind; describe uses it both for the static methods and for the class
// attributes, so both build PortState objects the same way.
template <vantle::PortState::Kind K>
Result<Ref, Error> make_plain_state() {
  return make_object<PortStateClass>(K);
}

// The first argument is read with u64_from_python, so a value it refuses raises that conversion's
// error. The kind K comes from the template, so each numeric static method needs only one factory.
template <vantle::PortState::Kind K>
Result<Ref, Error> make_numeric_state(const Args& args) {
  ASSIGN_OR_RETURN(uint64_t n, args.get(0, u64_from_python));
  return make_object<PortStateNumericClass>(vantle::PortState{K, n});
}

// --- PortStateNumeric --------------------------------------------------------------------------

Result<Ref, Error> numeric_kind(const vantle::PortState& state) {
  // Gives the lower-case text of the kind, the same text numeric_repr uses.
  return str_to_python(numeric_kind_text(state.kind));
}
// Returns n as a Python int.
Result<Ref, Error> numeric_value(const vantle::PortState& state) { return int_to_python(state.n); }
// For kind LessThan with n = 3 this builds "PortState.less_than(3)".
std::string numeric_repr(const vantle::PortState& state) {
  return std::string("PortState.") + numeric_kind_text(state.kind) + "(" + std::to_string(state.n) +
         ")";
}

// --- SalvoConditionTerm ------------------------------------------------------------------------

Error too_deep(const vantle::TermTooDeep& refusal) {
  // Turns the engine's depth refusal into a Python RecursionError that carries the engine's
  // message.
  return Error::recursion_error(refusal.message());
}

Result<Ref, Error> term_true() { return term_to_python(Term::make_true()); }
Result<Ref, Error> term_false() { return term_to_python(Term::make_false()); }

// The port name is converted before the state, so a bad name is the error reported. args[1] is
// passed directly and not through args.get, so a bad state raises the plain "Expected PortState or
// PortStateNumeric" TypeError.
Result<Ref, Error> term_port(const Args& args) {
  ASSIGN_OR_RETURN(std::string port_name, args.get(0, str_from_python));
  ASSIGN_OR_RETURN(vantle::PortState state, port_state_from_python(args[1]));
  return make_object<SalvoConditionTermClass>(Term::make_port(std::move(port_name), state));
}

// Converts each item with term_from_python, so the list holds copies, and the first item that
// fails ends the call with its error.
Result<std::vector<Term>, Error> terms_from_python(Borrowed seq) {
  return sequence_from_python<Term>(seq, term_from_python);
}

// make_and checks the nesting depth of the new tree; a refusal becomes a RecursionError, and no
// object is created.
Result<Ref, Error> term_and(const Args& args) {
  ASSIGN_OR_RETURN(std::vector<Term> terms, args.get(0, terms_from_python));
  Result<Term, vantle::TermTooDeep> term = Term::make_and(std::move(terms));
  if (!term.ok()) return Err(too_deep(term.error()));
  return make_object<SalvoConditionTermClass>(*std::move(term));
}

// Follows the same path as term_and, with make_or building the node.
Result<Ref, Error> term_or(const Args& args) {
  ASSIGN_OR_RETURN(std::vector<Term> terms, args.get(0, terms_from_python));
  Result<Term, vantle::TermTooDeep> term = Term::make_or(std::move(terms));
  if (!term.ok()) return Err(too_deep(term.error()));
  return make_object<SalvoConditionTermClass>(*std::move(term));
}

// The single inner term is copied out of its Python object, and make_not refuses it when the new
// tree would be too deep.
Result<Ref, Error> term_not(const Args& args) {
  ASSIGN_OR_RETURN(Term inner, args.get(0, term_from_python));
  Result<Term, vantle::TermTooDeep> term = Term::make_not(std::move(inner));
  if (!term.ok()) return Err(too_deep(term.error()));
  return make_object<SalvoConditionTermClass>(*std::move(term));
}

// These texts are the values that the kind getter documents.
const char* kind_text(Term::Kind kind) {
  switch (kind) {
    case Term::Kind::True:
      return "True";
    case Term::Kind::False:
      return "False";
    case Term::Kind::Port:
      return "Port";
    case Term::Kind::And:
      return "And";
    case Term::Kind::Or:
      return "Or";
    case Term::Kind::Not:
      return "Not";
  }
  // Reached only for a value outside the six enumerators; it falls back to "True".
  return "True";
}

Result<Ref, Error> term_kind(const Term& term) { return str_to_python(kind_text(term.kind())); }

// Any term that is not a Port term gives None instead of raising.
Result<Ref, Error> term_get_port_name(const Term& term) {
  if (term.kind() != Term::Kind::Port) return none();
  return str_to_python(term.port_name());
}

// The state goes through port_state_to_python, so plain states come back as PortState and numeric
// ones as PortStateNumeric.
Result<Ref, Error> term_get_port_state(const Term& term) {
  if (term.kind() != Term::Kind::Port) return none();
  return port_state_to_python(term.state());
}

// Only And and Or terms carry sub-terms; each one becomes a new SalvoConditionTerm object in a new
// list.
Result<Ref, Error> term_get_terms(const Term& term) {
  if (term.kind() != Term::Kind::And && term.kind() != Term::Kind::Or) return none();
  return list_to_python(term.terms(), term_to_python);
}

// Only Not terms have an inner term; the other kinds give None.
Result<Ref, Error> term_get_inner(const Term& term) {
  if (term.kind() != Term::Kind::Not) return none();
  return term_to_python(term.inner());
}

// Appends the text form of `term` to `out`; recursion depth is bounded by kMaxTermDepth.
void append_term_text(const Term& term, std::string& out) {
  switch (term.kind()) {
    case Term::Kind::True:
      out += "SalvoConditionTerm.true_()";
      return;
    case Term::Kind::False:
      out += "SalvoConditionTerm.false_()";
      return;
    case Term::Kind::Port:
      out += "SalvoConditionTerm.port(";
      vantle::append_quoted(term.port_name(), out);
      out += ", ";
      // The state text comes from the engine's debug formatter and not from this file's repr
      // functions.
      out += vantle::debug(term.state());
      out += ")";
      return;
    case Term::Kind::And:
    case Term::Kind::Or: {
      // And and Or share one branch because they differ only in the opening name.
      out +=
          term.kind() == Term::Kind::And ? "SalvoConditionTerm.and_([" : "SalvoConditionTerm.or_([";
      // The flag puts ", " between items and never before the first one, so and_ of ports "a" and
      // "b" prints as and_([port("a", …), port("b", …)]).
      bool first = true;
      for (const Term& sub : term.terms()) {
        if (!first) out += ", ";
        first = false;
        append_term_text(sub, out);
      }
      out += "])";
      return;
    }
    case Term::Kind::Not:
      out += "SalvoConditionTerm.not_(";
      append_term_text(term.inner(), out);
      out += ")";
      return;
  }
}

}  // namespace

// --- conversions -------------------------------------------------------------------------------

Result<vantle::PortState, Error> port_state_from_python(Borrowed obj) {
  // A PortState object holds only a kind, so its state is paired with n = 0.
  if (is_instance<PortStateClass>(obj)) {
    ASSIGN_OR_RETURN(View<PortStateClass> kind, view<PortStateClass>(obj));
    return vantle::PortState{*kind, 0};
  }
  // A PortStateNumeric object already holds a full state, so it is copied as it is.
  if (is_instance<PortStateNumericClass>(obj)) return copy_value<PortStateNumericClass>(obj);
  return Err(Error::type_error("Expected PortState or PortStateNumeric"));
}

Result<Ref, Error> port_state_to_python(const vantle::PortState& state) {
  // Chooses the class from has_number, the inverse of port_state_from_python, so a state passed
  // out and read back keeps both its kind and its number.
  if (state.has_number()) return make_object<PortStateNumericClass>(state);
  return make_object<PortStateClass>(state.kind);
}

Result<vantle::SalvoConditionTerm, Error> term_from_python(Borrowed obj) {
  return copy_value<SalvoConditionTermClass>(obj);
}

Result<Ref, Error> term_to_python(const vantle::SalvoConditionTerm& term) {
  return make_object<SalvoConditionTermClass>(term);
}

// Builds the whole text into one string through append_term_text, whose recursion the depth limit
// bounds.
std::string term_text(const vantle::SalvoConditionTerm& term) {
  std::string out;
  append_term_text(term, out);
  return out;
}

// --- class descriptions ------------------------------------------------------------------------

void PortStateClass::describe(ClassBuilder<PortStateClass>& c) {
  using K = vantle::PortState::Kind;
  // simple_enumeration takes its ordinals from port_state_ordinal. The class attributes Empty to
  // NonFull come from the same factories as the static methods empty() to non_full().
  c.doc("Port state predicate for salvo conditions.")
      .simple_enumeration<&port_state_ordinal>()
      .repr<&port_state_repr>()
      .str<&port_state_repr>()
      .static_method<&make_plain_state<K::Empty>>("empty", nullptr)
      .static_method<&make_plain_state<K::Full>>("full", nullptr)
      .static_method<&make_plain_state<K::NonEmpty>>("non_empty", nullptr)
      .static_method<&make_plain_state<K::NonFull>>("non_full", nullptr)
      .static_method<&make_numeric_state<K::Equals>>("equals", {"n"}, nullptr)
      .static_method<&make_numeric_state<K::LessThan>>("less_than", {"n"}, nullptr)
      .static_method<&make_numeric_state<K::GreaterThan>>("greater_than", {"n"}, nullptr)
      .static_method<&make_numeric_state<K::EqualsOrLessThan>>("equals_or_less_than", {"n"},
                                                               nullptr)
      .static_method<&make_numeric_state<K::EqualsOrGreaterThan>>("equals_or_greater_than", {"n"},
                                                                  nullptr)
      .class_attribute("Empty", make_plain_state<K::Empty>)
      .class_attribute("Full", make_plain_state<K::Full>)
      .class_attribute("NonEmpty", make_plain_state<K::NonEmpty>)
      .class_attribute("NonFull", make_plain_state<K::NonFull>);
}

// No constructor is registered, so objects of this class come only from the numeric factories on
// PortState and from port_state_to_python.
void PortStateNumericClass::describe(ClassBuilder<PortStateNumericClass>& c) {
  c.doc("Numeric port state predicate.")
      .getter<&numeric_kind>("kind", nullptr)
      .getter<&numeric_value>("value", nullptr)
      .repr<&numeric_repr>()
      .str<&numeric_repr>();
}

// Terms are built only through these static methods. That makes the depth check in and_, or_ and
// not_ the one way a nested term can be created from Python.
void SalvoConditionTermClass::describe(ClassBuilder<SalvoConditionTermClass>& c) {
  c.doc("Boolean expression over port states.")
      .static_method<&term_true>(
          "true_",
          "Create a term that is always true. Useful for source nodes with no input ports.")
      .static_method<&term_false>(
          "false_", "Create a term that is always false. Useful as a placeholder or with Not.")
      .static_method<&term_port>("port", {"port_name", "state"}, "Create a port state check term.")
      .static_method<&term_and>("and_", {"terms"},
                                "Create an AND term (all sub-terms must be true).")
      .static_method<&term_or>("or_", {"terms"},
                               "Create an OR term (at least one sub-term must be true).")
      .static_method<&term_not>("not_", {"term"}, "Create a NOT term (sub-term must be false).")
      .getter<&term_kind>("kind",
                          "Get the term kind: \"True\", \"False\", \"Port\", \"And\", \"Or\", or "
                          "\"Not\".")
      .method<&term_get_port_name>("get_port_name", "Get the port name (for Port terms only).")
      .method<&term_get_port_state>("get_port_state", "Get the port state (for Port terms only).")
      .method<&term_get_terms>("get_terms", "Get the sub-terms (for And and Or terms only).")
      .method<&term_get_inner>("get_inner", "Get the inner term (for Not terms only).")
      .repr<&term_text>()
      .str<&term_text>();
}

}  // namespace vantle::py
