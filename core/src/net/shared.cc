/*
 * Name keeps non-empty text in a Shared string and leaves empty text unset; streaming writes
 * str().
 */
#include "net/shared.h"

#include <ostream>

namespace vantle {

Name::Name(std::string text) {
  if (!text.empty()) text_ = Shared<std::string>(std::move(text));
}

std::ostream& operator<<(std::ostream& out, const Name& name) { return out << name.str(); }

}  // namespace vantle
