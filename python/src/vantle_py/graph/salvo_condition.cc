// class SalvoCondition:
//     def __init__(self, max_salvos: MaxSalvos | MaxSalvosFinite,
//                  ports: str | Sequence[str] | dict[str, PacketCount | PacketCountN],
//                  term: SalvoConditionTerm)
//     max_salvos; ports: dict[str, PacketCount | PacketCountN]; term   # read-only, new objects
//     repr() == str(): SalvoCondition(max_salvos=MaxSalvos.finite(1), ports={"in":
//     PacketCount.All},
//                                     term=SalvoConditionTerm.true_())
//
// Arguments are converted in the order term, max_salvos, ports, so the first wrong one of these
// is the one reported. `ports` names given as a str or a sequence of str take all packets.
#include "vantle_py/graph/salvo_condition.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "graph/text.h"
#include "vantle_py/binding/args.h"
#include "vantle_py/graph/enums.h"
#include "vantle_py/graph/terms.h"

namespace vantle::py {
namespace {

using PortCounts = std::unordered_map<std::string, vantle::PacketCount>;

constexpr char kPortsMessage[] =
    "ports must be a str, list of str, or dict mapping str to PacketCount";

// The names of a str or of a sequence of str, each taking all packets; nothing when `obj` is
// neither. A failure while reading the sequence is dropped (the caller tries the next form),
// except an interrupt or exhausted memory, which is returned.
Result<std::optional<PortCounts>, Error> port_names_from_python(Borrowed obj) {
  PortCounts ports;
  if (PyUnicode_Check(obj.get())) {
    Result<std::string, Error> name = str_from_python(obj);
    if (!name.ok()) return std::optional<PortCounts>();
    ports.insert_or_assign(*std::move(name), vantle::PacketCount::all());
    return std::optional<PortCounts>(std::move(ports));
  }
  if (!PySequence_Check(obj.get())) return std::optional<PortCounts>();
  Status<Error> status = for_each_in_sequence(obj, [&](Borrowed item) -> Status<Error> {
    ASSIGN_OR_RETURN(std::string name, str_from_python(item));
    ports.insert_or_assign(std::move(name), vantle::PacketCount::all());
    return Unit{};
  });
  if (!status.ok()) {
    const Error& error = status.error();
    if (!error.matches(PyExc_Exception) || error.matches(PyExc_MemoryError)) {
      return Err(error);
    }
    return std::optional<PortCounts>();
  }
  return std::optional<PortCounts>(std::move(ports));
}

// Errors: a key's conversion error; "Expected PacketCount or PacketCountN"; the ports message.
Result<PortCounts, Error> ports_from_python(Borrowed obj) {
  ASSIGN_OR_RETURN(std::optional<PortCounts> names, port_names_from_python(obj));
  if (names.has_value()) return std::move(*names);
  if (!PyDict_Check(obj.get())) return Err(Error::type_error(kPortsMessage));
  PortCounts ports;
  RETURN_IF_ERROR(for_each_in_dict(obj, [&](Borrowed key, Borrowed value) -> Status<Error> {
    ASSIGN_OR_RETURN(std::string name, str_from_python(key));
    ASSIGN_OR_RETURN(vantle::PacketCount count, packet_count_from_python(value));
    ports.insert_or_assign(std::move(name), count);
    return Unit{};
  }));
  return ports;
}

Result<vantle::SalvoCondition, Error> salvo_condition_new(const Args& args) {
  ASSIGN_OR_RETURN(vantle::SalvoConditionTerm term, args.get(2, term_from_python));
  ASSIGN_OR_RETURN(vantle::MaxSalvos max_salvos, max_salvos_from_python(args[0]));
  ASSIGN_OR_RETURN(PortCounts ports, ports_from_python(args[1]));
  return vantle::SalvoCondition{max_salvos, std::move(ports), std::move(term)};
}

Result<Ref, Error> condition_max_salvos(const vantle::SalvoCondition& c) {
  return max_salvos_to_python(c.max_salvos);
}

Result<Ref, Error> condition_ports(const vantle::SalvoCondition& c) {
  ASSIGN_OR_RETURN(Ref dict, Ref::new_ref(PyDict_New()));
  for (const auto& [name, count] : c.ports) {
    ASSIGN_OR_RETURN(Ref key, str_to_python(name));
    ASSIGN_OR_RETURN(Ref value, packet_count_to_python(count));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return Err(Error::fetch());
  }
  return dict;
}

Result<Ref, Error> condition_term(const vantle::SalvoCondition& c) {
  return term_to_python(c.term);
}

}  // namespace

Result<vantle::SalvoCondition, Error> salvo_condition_from_python(Borrowed obj) {
  return copy_value<SalvoConditionClass>(obj);
}

Result<Ref, Error> salvo_condition_to_python(const vantle::SalvoCondition& condition) {
  return make_object<SalvoConditionClass>(condition);
}

std::string salvo_condition_text(const vantle::SalvoCondition& condition) {
  std::string out =
      "SalvoCondition(max_salvos=" + max_salvos_text(condition.max_salvos) + ", ports={";
  bool first = true;
  for (const auto& [name, count] : condition.ports) {
    if (!first) out += ", ";
    first = false;
    vantle::append_quoted(name, out);
    out += ": ";
    out += packet_count_text(count);
  }
  out += "}, term=";
  out += term_text(condition.term);
  out += ")";
  return out;
}

void SalvoConditionClass::describe(ClassBuilder<SalvoConditionClass>& c) {
  c.doc("A condition that defines when packets can trigger an epoch or be sent.")
      .constructor<&salvo_condition_new>({"max_salvos", "ports", "term"})
      .getter<&condition_max_salvos>("max_salvos", "Get the max_salvos value.")
      .getter<&condition_ports>(
          "ports", "Get the ports as a dict mapping port names to their packet counts.")
      .getter<&condition_term>("term", nullptr)
      .repr<&salvo_condition_text>()
      .str<&salvo_condition_text>();
}

}  // namespace vantle::py
