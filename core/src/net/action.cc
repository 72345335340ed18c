/*
 * Turns an action or response kind into its name by indexing the generated name table; any number
 * at or past the count answers "Unknown".
 */
#include "net/action.h"

namespace vantle {

const char* net_action_kind_name(NetActionKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < kNetActionKindCount ? kNetActionKindNames[i] : "Unknown";
}

const char* net_action_response_kind_name(NetActionResponseKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < kNetActionResponseKindCount ? kNetActionResponseKindNames[i] : "Unknown";
}

}  // namespace vantle
