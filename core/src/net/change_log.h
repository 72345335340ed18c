// The change log (internal to the engine): what one changing call did to the simulator's
// tables, in order, with enough to take each change back without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/kinds.h"
#include "base/reserve_room.h"
#include "net/epoch_table.h"
#include "net/values.h"

namespace vantle {

// The kinds of change a changing call makes to the simulator's tables, each with its record: a
// struct of Change below that holds, by name, what it takes to take that change back without
// allocating. Change's variant of the records and its constructors come from this list, and
// the tables declare one revert per kind from it (tables.h), so a new kind is one entry here, its
// struct and its revert.
#define VANTLE_CHANGE_KINDS(X) \
  X(Moved)                     \
  X(PacketAdded)               \
  X(PacketRemoved)             \
  X(LocEmptied)                \
  X(LocMovedToEnd)             \
  X(LocMovedToFront)           \
  X(PacketsAppended)           \
  X(EpochAdded)                \
  X(EpochRemoved)              \
  X(LocOpened)                 \
  X(EpochStateSet)             \
  X(OutSalvoPushed)            \
  X(OutSalvoPopped)            \
  X(OrphansGrown)              \
  X(OrphansReplaced)           \
  X(RequestPushed)             \
  X(RequestErased)             \
  X(RequestsTaken)             \
  X(Armed)                     \
  X(ForeignArmed)              \
  X(StartupDone)

// One change of the tables, as the log of a changing call records it: its kind's record, in 16
// bytes (every action logs its changes: a record allocates nothing and stays small). What a
// record does not hold itself (an epoch, a salvo, a name) the log keeps in its lists, the last
// pushed for the last change. The fields are typed by what they number (LocId, PacketSlot,
// EpochSlot, NodeId), so a number of one kind cannot fill a field of another; where a record
// holds two fields of one kind, it is made with both named: Change::Moved{Of{p}, loc, After{q}}.
class Change {
 public:
  // The named arguments of those records.
  struct Of {
    PacketSlot packet;
  };
  struct After {
    PacketSlot packet;  // kNone: the front
  };
  struct From {
    LocId loc;
  };
  struct To {
    LocId loc;
  };

  // Packet `packet` left location `from`, where it followed packet `after` (kNone: the front).
  struct Moved {
    Moved(Of of, LocId from_loc, After a) noexcept
        : packet(of.packet), from(from_loc), after(a.packet) {}
    PacketSlot packet;
    LocId from;
    PacketSlot after;
  };
  // Record `packet` was made and linked.
  struct PacketAdded {
    PacketSlot packet;
  };
  // Record `packet` was unlinked from location `from`, where it followed `after`, and freed.
  struct PacketRemoved {
    PacketRemoved(Of of, LocId from_loc, After a) noexcept
        : packet(of.packet), from(from_loc), after(a.packet) {}
    PacketSlot packet;
    LocId from;
    PacketSlot after;
  };
  // The `count` packets of location `loc` were freed, front first (the last one freed last).
  struct LocEmptied {
    LocId loc;
    uint32_t count;
  };
  // The `count` packets of location `from` went to the end of location `to`; or to its front.
  struct LocMovedToEnd {
    LocMovedToEnd(From f, To t, uint32_t n) noexcept : from(f.loc), to(t.loc), count(n) {}
    LocId from;
    LocId to;
    uint32_t count;
  };
  struct LocMovedToFront {
    LocMovedToFront(From f, To t, uint32_t n) noexcept : from(f.loc), to(t.loc), count(n) {}
    LocId from;
    LocId to;
    uint32_t count;
  };
  // `count` new packets were linked at the end of location `loc`.
  struct PacketsAppended {
    LocId loc;
    uint32_t count;
  };
  // Epoch record `epoch` was made; its node had an entry in the epoch lists before when
  // `had_list`.
  struct EpochAdded {
    EpochSlot epoch;
    bool had_list;
  };
  // An epoch record was removed (its contents: ChangeLog::removed_epochs).
  struct EpochRemoved {};
  // Location slot `loc` was opened as a foreign entry.
  struct LocOpened {
    LocId loc;
  };
  // Epoch record `epoch` changed state from `before`.
  struct EpochStateSet {
    EpochSlot epoch;
    EpochState before;
  };
  // Epoch record `epoch` got one more output salvo.
  struct OutSalvoPushed {
    EpochSlot epoch;
  };
  // Epoch record `epoch` lost its last output salvo (ChangeLog::salvos).
  struct OutSalvoPopped {
    EpochSlot epoch;
  };
  // Epoch record `epoch` had `size_before` orphaned packets before more were appended.
  struct OrphansGrown {
    EpochSlot epoch;
    uint32_t size_before;
  };
  // Epoch record `epoch` had the list ChangeLog::orphans.
  struct OrphansReplaced {
    EpochSlot epoch;
  };
  // A request was appended to the pending list.
  struct RequestPushed {};
  // The request at `index` was removed (ChangeLog::requests).
  struct RequestErased {
    uint32_t index;
  };
  // The pending list was taken over (ChangeLog::taken).
  struct RequestsTaken {};
  // An armed flag, or none, as a record keeps it: both of its bytes written, so that the record
  // is copied as the plain bytes it is (a std::optional's value is left unwritten when it has
  // none).
  struct Flag {
    explicit Flag(std::optional<bool> flag) noexcept
        : present(flag.has_value()), value(flag.value_or(false)) {}
    std::optional<bool> get() const noexcept {
      return present ? std::optional<bool>(value) : std::nullopt;
    }
    bool present;
    bool value;
  };
  // Node `node`'s armed flag was `before` (none: no entry).
  struct Armed {
    NodeId node;
    Flag before;
  };
  // The armed entry of the name ChangeLog::names was `before` (none: no entry).
  struct ForeignArmed {
    Flag before;
  };
  // The start-up flag was `before`.
  struct StartupDone {
    bool before;
  };

  // The change that `record` describes.
#define VANTLE_CHANGE(name) \
  explicit Change(const name& record) noexcept : record_(record) {}
  VANTLE_CHANGE_KINDS(VANTLE_CHANGE)
#undef VANTLE_CHANGE

  // Calls f(record) with the record of the change's kind.
  template <typename F>
  void visit(F&& f) const {
    std::visit(std::forward<F>(f), record_);
  }

 private:
#define VANTLE_CHANGE(name) name,
  KindVariant<VANTLE_CHANGE_KINDS(VANTLE_CHANGE) KindListEnd> record_;
#undef VANTLE_CHANGE
};
static_assert(sizeof(Change) == 16, "a change is logged by every action: it stays 16 bytes");
static_assert(std::is_trivially_copyable_v<Change>, "a change is a few plain words");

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
  // Records the change of one of the records of Change. Requires: reserve_one() since the last
  // change was recorded.
  template <typename R>
  void record(const R& change) {
    changes.push_back(Change(change));
  }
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
  std::vector<std::pair<NodeId, std::string>> requests;
  std::vector<std::vector<std::pair<NodeId, std::string>>> taken;
  std::vector<std::string> names;

 private:
  static constexpr size_t kKeep = 1024;
  void clear_all() noexcept;
};

}  // namespace vantle
