// Python class NetAction: one action as the caller described it, ready for the engine.
#pragma once

#include <optional>
#include <string>

#include "net/action.h"
#include "net/ulid.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

// An action as the engine performs it, made when the NetAction is built, so that performing it
// converts nothing. Every identifier argument is read as the text of its str() and parsed then;
// an id whose text is no ULID stands as the zero id in `action`, and `invalid_id` keeps why, to
// be raised when the action is performed. The text of the action's own id argument (not the
// salvo's) is kept in `id_text` only where the id's canonical text would not reproduce it: given
// with lower-case letters, or no ULID at all.
struct NetActionValue {
  vantle::NetAction action;
  std::optional<std::string> id_text;
  // The reason of the first id argument that is no ULID: the action's id, then the salvo's ids
  // in list order.
  std::optional<vantle::UlidParseError> invalid_id;
};

// Nothing changes an action once made, so its objects carry no reader/writer flag.
struct NetActionClass : ImmutableClass<NetActionValue> {
  static constexpr char kName[] = "NetAction";
  // Actions are often made for one call and dropped after it (consume_packet(id)).
  static constexpr size_t kKeptObjects = 64;
  static void describe(ClassBuilder<NetActionClass>& c);
};

// The engine action of a NetAction object, valid while the object lives (nothing changes an
// action once made). Errors: TypeError
// "'{type}' object cannot be converted to 'NetAction'" (args.get adds the argument prefix); the
// parse_ulid error of the first id argument that is no ULID (the action's id, then for
// CreateEpoch the salvo's ids in list order).
Result<const vantle::NetAction*, Error> net_action_from_python(Borrowed obj);

}  // namespace vantle::py
