// Numbers of one kind given where another kind belongs, which the compiler must refuse: the
// tables' indexes (LocId, PacketSlot, EpochSlot, NodeId) are types of their own, distinct from
// each other and from counts, so a change record, a table and a logged operation take only the
// kind they name; and a record that holds two fields of one kind is made with both named. CMake
// makes one test per case below (core/CMakeLists.txt); without a case, the file makes the same
// records and calls with the right kinds and must compile.
//
// A case is a line `#elif defined(SEALED_<name>)  // refused: mixed-kind` and the code after it.
#include "net/state.h"

namespace vantle {

void mixed_kinds(NetState& state, const EpochRecord& record) {
  const LocId loc = kOutsideNetLoc;
  const PacketSlot packet = state.packets().find(record.id);
  const PacketSlot before = state.locs()[loc].tail;
  const EpochSlot epoch = record.slot;
  const NodeId node = record.node;
  const uint32_t count = 2;
#if 0
#elif defined(SEALED_LocForPacket)            // refused: mixed-kind
  const Change::PacketAdded added{loc};
#elif defined(SEALED_PacketForLoc)            // refused: mixed-kind
  const Change::LocEmptied emptied{packet, count};
#elif defined(SEALED_EpochForCount)           // refused: mixed-kind
  const Change::OrphansGrown grown{epoch, epoch};
#elif defined(SEALED_CountForLoc)             // refused: mixed-kind
  const Change::PacketsAppended appended{count, count};
#elif defined(SEALED_NodeForEpoch)            // refused: mixed-kind
  const Change::OutSalvoPushed pushed{node};
#elif defined(SEALED_EpochForNode)            // refused: mixed-kind
  const Change::Armed armed{epoch, Change::Flag(std::nullopt)};
#elif defined(SEALED_PacketNeighbourSwapped)  // refused: mixed-kind
  // The packet and the one it followed, swapped: both are named where the record is made.
  const Change::PacketRemoved removed{Change::After{before}, loc, Change::Of{packet}};
#elif defined(SEALED_PacketNeighbourUnnamed)  // refused: mixed-kind
  const Change::Moved moved{packet, loc, before};
#elif defined(SEALED_LocEndsUnnamed)          // refused: mixed-kind
  const Change::LocMovedToEnd to_end{loc, loc, count};
#elif defined(SEALED_LocEndsSwapped)          // refused: mixed-kind
  const Change::LocMovedToFront to_front{Change::To{loc}, Change::From{loc}, count};
#elif defined(SEALED_PacketMovedToEpoch)      // refused: mixed-kind
  state.move_packet(packet, epoch);
#elif defined(SEALED_NodeStateSet)            // refused: mixed-kind
  state.set_epoch_state(node, EpochState::Running);
#elif defined(SEALED_RequestOfEpoch)          // refused: mixed-kind
  state.push_request(epoch, "label");
#elif defined(SEALED_LocIndexesNodes)         // refused: mixed-kind
  (void)state.nodes()[loc];
#elif defined(SEALED_PlainNumberIndexesLocs)  // refused: mixed-kind
  (void)state.locs()[0];
#elif defined(SEALED_PlainNumberForPacket)    // refused: mixed-kind
  (void)state.packets()[count];
#elif defined(SEALED_LocAsNumber)             // refused: mixed-kind
  const uint32_t number = loc;
#else
  // The same records and calls, each given its own kind.
  const Change::PacketAdded added{packet};
  const Change::LocEmptied emptied{loc, count};
  const Change::OrphansGrown grown{epoch, count};
  const Change::PacketsAppended appended{loc, count};
  const Change::OutSalvoPushed pushed{epoch};
  const Change::Armed armed{node, Change::Flag(std::nullopt)};
  const Change::PacketRemoved removed{Change::Of{packet}, loc, Change::After{before}};
  const Change::Moved moved{Change::Of{packet}, loc, Change::After{before}};
  const Change::LocMovedToEnd to_end{Change::From{loc}, Change::To{loc}, count};
  const Change::LocMovedToFront to_front{Change::From{loc}, Change::To{loc}, count};
  (void)added, (void)emptied, (void)grown, (void)appended, (void)pushed, (void)armed;
  (void)removed, (void)moved, (void)to_end, (void)to_front;
  state.move_packet(packet, loc);
  state.set_epoch_state(epoch, EpochState::Running);
  state.push_request(node, "label");
  (void)state.nodes()[node];
  (void)state.locs()[loc];
  (void)state.packets()[packet];
  const uint32_t number = loc.n();
  (void)number;
#endif
}

}  // namespace vantle
