#pragma once

#include "vantle_py/binding/error.h"

namespace vantle::py {

// Adds the simulation classes to `module` in their fixed order. Returns the first error.
Status<Error> register_net_classes(Borrowed module);

}  // namespace vantle::py
