/*
 * The cold, out-of-line faults Result raises when the side it does not hold is read.
 */
#include "base/result.h"

#include "base/fault.h"

namespace vantle {
namespace result_fault {

void value_of_error() { fault("A result holding an error was read as a value"); }
void error_of_value() { fault("A result holding a value was read as an error"); }

}  // namespace result_fault
}  // namespace vantle
