// The engine's one fault type: a broken internal invariant, or one of the few stops the engine
// names instead of returning an error value. It is thrown only for those cases and caught only
// at the Python boundary, where it becomes the internal-fault exception.
#pragma once

#include <stdexcept>
#include <string>

namespace vantle {

class InternalFault : public std::runtime_error {
 public:
  explicit InternalFault(const std::string& message) : std::runtime_error(message) {}
};

// Throws InternalFault with `message`.
[[noreturn]] inline void fault(const std::string& message) { throw InternalFault(message); }

}  // namespace vantle
