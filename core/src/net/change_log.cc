// The change log's storage. Taking the changes back is the tables' (tables.cc).
#include "net/change_log.h"

namespace vantle {

void ChangeLog::clear_all() noexcept {
  changes.clear();
  if (changes.capacity() > kKeep) std::vector<Change>().swap(changes);
  removed_epochs.clear();
  salvos.clear();
  orphans.clear();
  requests.clear();
  taken.clear();
  names.clear();
}
}  // namespace vantle
