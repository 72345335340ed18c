// Writes to the simulator's tables from a member of NetState that the compiler must refuse:
// the tables change only through their logged operations, and everything else a NetState member
// can reach is private or const. CMake makes one test per case below (core/CMakeLists.txt): it
// compiles this file with the case defined and passes when the compiler refuses it for the
// reason the case names; without a case, the file reads the same tables through their accessors
// and must compile, so that a wrong include path cannot pass for a refusal.
//
// A case is a line `#elif defined(SEALED_<name>)  // refused: private` (or `read-only`) and the
// write after it.
#include "net/state.h"

namespace vantle {

void NetState::make_startup_requests(EventList&) {
#if 0
#elif defined(SEALED_LocSlotSize)                    // refused: private
  locs_[kOutsideNetLoc].size = 7;
#elif defined(SEALED_PendingCleared)                 // refused: private
  pending_.clear();
#elif defined(SEALED_NodeDisarmed)                   // refused: private
  nodes_[NodeId(0)].armed = false;
#elif defined(SEALED_StartupDone)                    // refused: private
  startup_done_ = true;
#elif defined(SEALED_WaitingNodeInserted)            // refused: private
  waiting_nodes_.insert(0);
#elif defined(SEALED_StartableSlotsCleared)          // refused: private
  startable_slots_.clear();
#elif defined(SEALED_ForeignArmedCleared)            // refused: private
  foreign_armed_.clear();
#elif defined(SEALED_GraphReplaced)                  // refused: private
  graph_.reset();
#elif defined(SEALED_LogCleared)                     // refused: private
  log_.clear();
#elif defined(SEALED_UnloggedSlotClosed)             // refused: private
  close_loc(kOutsideNetLoc);
#elif defined(SEALED_LocSlotSizeThroughAccessor)     // refused: read-only
  locs()[kOutsideNetLoc].size = 7;
#elif defined(SEALED_NodeCountThroughAccessor)       // refused: read-only
  nodes()[NodeId(0)].waiting = 0;
#elif defined(SEALED_PendingClearedThroughAccessor)  // refused: read-only
  pending().clear();
#elif defined(SEALED_EpochFoundForWriting)           // refused: read-only
  EpochRecord* record = find_epoch(Ulid());
  record->state = EpochState::Running;
#elif defined(SEALED_MadeEpochWritten)               // refused: read-only
  make_epoch(NodeId(0), InSalvo()).state = EpochState::Running;
#else
  // The same tables, read.
  const bool read =
      locs()[kOutsideNetLoc].size == 7 && pending().empty() && nodes()[NodeId(0)].armed == false &&
      startup_done() && waiting_nodes().size() == 0 && startable_slots().empty() &&
      foreign_armed().empty() && graph().node_count() == 0 && find_epoch(Ulid()) == nullptr;
  (void)read;
#endif
}

}  // namespace vantle
