// The change log (internal to the engine): what one changing call did to the simulator's
// tables, in order, with enough to take each change back without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/reserve_room.h"
#include "net/epoch_table.h"
#include "net/values.h"

namespace vantle {

// One change of the tables, as the log of a changing call records it: enough to take it back
// without allocating. Fields by kind:
//   Moved           packet a left location b, where it followed packet c (kNone: the front)
//   PacketAdded     record a was made and linked
//   PacketRemoved   record a was unlinked from location b, where it followed c, and freed
//   LocEmptied      the b packets of location a were freed, front first (the last b freed)
//   LocMoved        the c packets of location a went to the end of location b, or with flag to
//                   its front
//   PacketsAppended b new packets were linked at the end of location a
//   EpochAdded      epoch record a was made; flag: its node had an entry in the epoch lists
//   EpochRemoved    an epoch record was removed (its contents: ChangeLog::removed_epochs)
//   LocOpened       location slot a was opened as a foreign entry
//   EpochState      epoch record a changed state; flag: the old state
//   OutSalvoPushed  epoch record a got one more output salvo
//   OutSalvoPopped  epoch record a lost its last output salvo (ChangeLog::salvos)
//   OrphansGrown    epoch record a had b orphaned packets before more were appended
//   OrphansReplaced epoch record a had the list ChangeLog::orphans
//   RequestPushed   a request was appended to the pending list
//   RequestErased   the request at index b was removed (ChangeLog::requests)
//   RequestsTaken   the pending list was taken over (ChangeLog::taken)
//   Armed           node a's armed flag was flag (-1 none, 0 false, 1 true)
//   ForeignArmed    the armed entry of the name ChangeLog::names was flag (-1 none)
//   StartupDone     the start-up flag was flag
struct Change {
  enum class Kind : uint8_t {
    Moved,
    PacketAdded,
    PacketRemoved,
    LocEmptied,
    LocMoved,
    PacketsAppended,
    EpochAdded,
    EpochRemoved,
    LocOpened,
    EpochState,
    OutSalvoPushed,
    OutSalvoPopped,
    OrphansGrown,
    OrphansReplaced,
    RequestPushed,
    RequestErased,
    RequestsTaken,
    Armed,
    ForeignArmed,
    StartupDone,
  };
  Kind kind;
  int8_t flag = 0;
  uint32_t a = kNone;
  uint32_t b = kNone;
  uint32_t c = kNone;
};

// The log of the current changing call. A copy of the tables starts with an empty log.
struct ChangeLog {
  struct RemovedEpoch {
    EpochRecord record;  // prev: the record it followed in its node's list
    bool startable = false;
  };

  ChangeLog() = default;
  ChangeLog(const ChangeLog&) {}
  ChangeLog& operator=(const ChangeLog&) = delete;

  // Room for one more change, so that recording it cannot fail.
  void reserve_one() { reserve_room(changes, changes.size() + 1); }
  // Drops everything, keeping at most a modest capacity.
  void clear() noexcept {
    if (changes.capacity() <= kKeep && removed_epochs.empty() && salvos.empty() &&
        orphans.empty() && requests.empty() && taken.empty() && names.empty()) {
      changes.clear();  // the common case, inline: only plain changes were logged
      return;
    }
    clear_all();
  }

  std::vector<Change> changes;
  std::vector<RemovedEpoch> removed_epochs;
  std::vector<Salvo> salvos;
  std::vector<std::vector<OrphanedPacketInfo>> orphans;
  std::vector<std::pair<uint32_t, std::string>> requests;
  std::vector<std::vector<std::pair<uint32_t, std::string>>> taken;
  std::vector<std::string> names;

 private:
  static constexpr size_t kKeep = 1024;
  void clear_all() noexcept;
};

}  // namespace vantle
