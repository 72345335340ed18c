// Python class EpochState: the simple enumeration of an epoch's lifecycle.
#pragma once

#include "net/values.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct EpochStateClass : HeldClass<vantle::EpochState> {
  static constexpr char kName[] = "EpochState";
  static void describe(ClassBuilder<EpochStateClass>& c);
};

// A new EpochState object holding `state` (equal to the class attribute, not the same object).
inline Result<Ref, Error> epoch_state_to_python(vantle::EpochState state) {
  return make_object<EpochStateClass>(state);
}

}  // namespace vantle::py
