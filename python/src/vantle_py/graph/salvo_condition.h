// Python class SalvoCondition: how often a salvo may fire per epoch, which ports it takes packets
// from and how many, and the term that must hold.
#pragma once

#include <string>

#include "graph/types.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct SalvoConditionClass : HeldClass<vantle::SalvoCondition> {
  static constexpr char kName[] = "SalvoCondition";
  static void describe(ClassBuilder<SalvoConditionClass>& c);
};

// A copy of the condition held by `obj`. Errors: the conversion error naming SalvoCondition.
Result<vantle::SalvoCondition, Error> salvo_condition_from_python(Borrowed obj);
// A new SalvoCondition holding a copy of `condition`.
Result<Ref, Error> salvo_condition_to_python(const vantle::SalvoCondition& condition);
// SalvoCondition(max_salvos=MaxSalvos.finite(1), ports={"in": PacketCount.All}, term=...)
std::string salvo_condition_text(const vantle::SalvoCondition& condition);

}  // namespace vantle::py
