// class EpochState:                     # no constructor
//     Startable, Running, Finished      # class attributes, ordinals 0, 1, 2
//     __int__, __eq__/__ne__ (with EpochState or an integer), __repr__ == __str__; unhashable
#include "vantle_py/net/epoch_state.h"

#include <string>

namespace vantle::py {
namespace {

int64_t epoch_state_ordinal(const vantle::EpochState& state) { return static_cast<int64_t>(state); }

std::string epoch_state_repr(const vantle::EpochState& state) {
  return std::string("EpochState.") + vantle::epoch_state_name(state);
}

}  // namespace

void EpochStateClass::describe(ClassBuilder<EpochStateClass>& c) {
  c.doc("The lifecycle state of an epoch.")
      .simple_enumeration<&epoch_state_ordinal>()
      .repr<&epoch_state_repr>()
      .str<&epoch_state_repr>()
      .class_attribute("Startable",
                       [] { return epoch_state_to_python(vantle::EpochState::Startable); })
      .class_attribute("Running", [] { return epoch_state_to_python(vantle::EpochState::Running); })
      .class_attribute("Finished",
                       [] { return epoch_state_to_python(vantle::EpochState::Finished); });
}

}  // namespace vantle::py
