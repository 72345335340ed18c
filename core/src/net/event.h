// NetEvent: the record of one change an action made. Every event carries the wall-clock time it
// was recorded and the fields of its kind; undo reverts an action from its events.
//
// Events are compact: names are shared Names and locations share the simulator's names and edges
// (shared.h, location.h), the epochs of the two rare kinds that carry one are kept behind a
// shared pointer, and the timestamp is one Timestamp. An event is 88 bytes and copying one
// allocates nothing.
//
// The events that a simulator appends to a caller's list borrow the names and edges of its
// tables (Shared::borrow): recording one touches no count. Such an event is valid while the
// simulator lives; a copy of it is independent, and so is an event after adopt().
//
// The kinds, their numbers and their fields are listed once, in VANTLE_NET_EVENT_KINDS below.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/kinds.h"
#include "base/shared.h"
#include "net/location.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

// A wall-clock time in whole milliseconds since 1970-01-01 00:00:00 UTC, rounded toward minus
// infinity (so negative before 1970). The kept range is the signed kTimestampBits-bit one,
// about 1.1 million years either way (an event object of the Python layer keeps exactly these
// bits); a time beyond it is kept as the nearest end of the range. Every operating-system clock
// reading lies well inside (Linux keeps its wall clock as 64-bit nanoseconds: 292 years).
using Timestamp = int64_t;
inline constexpr int kTimestampBits = 56;
inline constexpr Timestamp kTimestampMax = (Timestamp{1} << (kTimestampBits - 1)) - 1;
inline constexpr Timestamp kTimestampMin = -(Timestamp{1} << (kTimestampBits - 1));

// The time given as whole seconds (floor) and nanoseconds past them (normalised first, so any
// nanosecond count is taken), in the kept range.
Timestamp timestamp_from(int64_t seconds, int64_t nanoseconds);
// The same for a clock's reading (the nanoseconds normalised, the seconds within about a million
// years of 1970), in 64-bit arithmetic; any other time goes to timestamp_from().
inline Timestamp timestamp_of_reading(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kPlainSeconds = int64_t{1} << (kTimestampBits - 11);
  constexpr int64_t kNanosPerSecond = 1000000000;
  if (static_cast<uint64_t>(nanoseconds) < static_cast<uint64_t>(kNanosPerSecond) &&
      static_cast<uint64_t>(seconds) + static_cast<uint64_t>(kPlainSeconds) <
          static_cast<uint64_t>(2 * kPlainSeconds)) {
    return seconds * 1000 + nanoseconds / 1000000;
  }
  return timestamp_from(seconds, nanoseconds);
}
// The wall-clock time (CLOCK_REALTIME), read now.
inline Timestamp current_timestamp() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return timestamp_of_reading(static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec));
}

// Who made a request.
enum class RequestCreatedSource : uint8_t { External = 0, OnStartup = 1, OnNoSalvoTriggered = 2 };

// "External", "OnStartup" or "OnNoSalvoTriggered".
const char* request_created_source_name(RequestCreatedSource source);

// The event kinds, in their numbering order, each with how NetEvent::Value stores it: Plain,
// or Boxed for the two rare kinds that carry a whole epoch. Each kind is a struct of NetEvent
// below; the enumeration, the variant's alternatives (in the same order), the names and the
// checks after NetEvent all come from this list, so a new kind is one entry here and its struct.
//   PacketCreated(packet_id)
//   PacketConsumed(packet_id, location)        location: where the packet was
//   PacketDestroyed(packet_id, location)       location: where the packet was
//   EpochCreated(epoch_id)
//   EpochStarted(epoch_id)
//   EpochFinished(epoch)                       the epoch as it was before finishing (Running)
//   EpochCancelled(epoch)                      the epoch as it was when cancelled
//   PacketMoved(packet_id, from_location, to_location, from_index)
//   InputSalvoTriggered(epoch_id, salvo_condition)
//   OutputSalvoTriggered(epoch_id, salvo_condition)
//   PacketOrphaned(packet_id, epoch_id, node_name, orphaned_port_name, salvo_condition)
//   RequestCreated(node_name, label, request_source)
//   RequestCascadeResolved(source_nodes, label)
//   RequestEpochCreated(epoch_id, source_node, label)
#define VANTLE_NET_EVENT_KINDS(X)  \
  X(PacketCreated, Plain)          \
  X(PacketConsumed, Plain)         \
  X(PacketDestroyed, Plain)        \
  X(EpochCreated, Plain)           \
  X(EpochStarted, Plain)           \
  X(EpochFinished, Boxed)          \
  X(EpochCancelled, Boxed)         \
  X(PacketMoved, Plain)            \
  X(InputSalvoTriggered, Plain)    \
  X(OutputSalvoTriggered, Plain)   \
  X(PacketOrphaned, Plain)         \
  X(RequestCreated, Plain)         \
  X(RequestCascadeResolved, Plain) \
  X(RequestEpochCreated, Plain)

// NetEventKind, kNetEventKindNames, kNetEventKindCount, and net_event_kind_name(kind), the kind's
// name, e.g. "PacketMoved".
VANTLE_KIND_FAMILY(NetEventKind, net_event_kind_name, VANTLE_NET_EVENT_KINDS)

// A T kept behind a pointer, immutable: copies share the one value (a count, Shared<T>), so
// that the event of an epoch and its copies, a caller's or the one undo reads, hold one epoch.
template <typename T>
class Boxed {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor)
  Boxed(T value) : value_(std::move(value)) {}

  const T& get() const noexcept { return value_.get(); }

 private:
  Shared<T> value_;
};
template <typename T>
struct KindFieldsOf<Boxed<T>> {
  using type = T;
};

// The storage of a kind kept in place.
template <typename T>
using Plain = T;

template <typename S>
inline constexpr bool kIsBoxed = false;
template <typename T>
inline constexpr bool kIsBoxed<Boxed<T>> = true;

// Whether T is one of the variant's alternatives.
template <typename T, typename Variant>
inline constexpr bool kIsAlternative = false;
template <typename T, typename... Alternatives>
inline constexpr bool kIsAlternative<T, std::variant<Alternatives...>> =
    (std::is_same_v<T, Alternatives> || ...);

struct NetEvent {
  struct PacketCreated {
    Ulid packet_id;
  };
  struct PacketConsumed {
    Ulid packet_id;
    PacketLocation location;
  };
  struct PacketDestroyed {
    Ulid packet_id;
    PacketLocation location;
  };
  struct EpochCreated {
    Ulid epoch_id;
  };
  struct EpochStarted {
    Ulid epoch_id;
  };
  struct EpochFinished {
    Epoch epoch;
  };
  struct EpochCancelled {
    Epoch epoch;
  };
  struct PacketMoved {
    Ulid packet_id;
    PacketLocation from_location;
    PacketLocation to_location;
    uint64_t from_index = 0;  // the packet's position in from_location just before the move
  };
  struct InputSalvoTriggered {
    Ulid epoch_id;
    Name salvo_condition;
  };
  struct OutputSalvoTriggered {
    Ulid epoch_id;
    Name salvo_condition;
  };
  struct PacketOrphaned {
    Ulid packet_id;
    Ulid epoch_id;
    Name node_name;
    Name orphaned_port_name;
    Name salvo_condition;
  };
  struct RequestCreated {
    Name node_name;
    Name label;
    RequestCreatedSource request_source = RequestCreatedSource::External;
  };
  struct RequestCascadeResolved {
    std::vector<std::string> source_nodes;
    Name label;
  };
  struct RequestEpochCreated {
    Ulid epoch_id;
    Name source_node;
    Name label;
  };

  // Alternatives in kind order: value.index() is the kind's number. The boxed kinds' fields are
  // handed out by get_if() and visit() like those of any other kind.
#define VANTLE_KIND(name, storage) storage<name>,
  using Value = KindVariant<VANTLE_NET_EVENT_KINDS(VANTLE_KIND) KindListEnd>;
#undef VANTLE_KIND

  Timestamp timestamp = 0;
  Value value;

  // Makes the event independent of the simulator that recorded it (see above).
  void adopt() noexcept;

  NetEventKind kind() const { return static_cast<NetEventKind>(value.index()); }
  // The fields of kind T, or nullptr.
  template <typename T>
  const T* get_if() const {
    if constexpr (kIsAlternative<Boxed<T>, Value>) {
      const Boxed<T>* boxed = std::get_if<Boxed<T>>(&value);
      return boxed != nullptr ? &boxed->get() : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }
  // f(fields of the event's kind).
  template <typename F>
  decltype(auto) visit(F&& f) const {
    return std::visit(
        [&f](const auto& x) -> decltype(auto) {
          if constexpr (kIsBoxed<std::decay_t<decltype(x)>>) {
            return f(x.get());
          } else {
            return f(x);
          }
        },
        value);
  }
};

// Each kind's number names the alternative that stores it.
VANTLE_KIND_ALTERNATIVES(NetEventKind, NetEvent, VANTLE_NET_EVENT_KINDS)

static_assert(sizeof(NetEvent) <= 88, "an event is at most 88 bytes");
static_assert(std::is_nothrow_move_constructible_v<NetEvent>, "events move without failing");

// The events of one action or flow step, in recording order. It keeps one event in place and
// more on the heap, so that the outcome of an action with one event allocates nothing for its
// list. A vector-like container; it converts to a std::vector (a copy) for callers that keep one.
class EventList {
 public:
  using value_type = NetEvent;
  using iterator = NetEvent*;
  using const_iterator = const NetEvent*;

  EventList() noexcept {}
  EventList(std::initializer_list<NetEvent> events);
  EventList(const EventList& other);
  EventList(EventList&& other) noexcept;
  EventList& operator=(const EventList& other);
  EventList& operator=(EventList&& other) noexcept;
  ~EventList();

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  NetEvent* data() noexcept { return data_; }
  const NetEvent* data() const noexcept { return data_; }
  NetEvent& operator[](size_t i) noexcept { return data_[i]; }
  const NetEvent& operator[](size_t i) const noexcept { return data_[i]; }
  // Throws std::out_of_range when i >= size().
  const NetEvent& at(size_t i) const;
  NetEvent& front() noexcept { return data_[0]; }
  const NetEvent& front() const noexcept { return data_[0]; }
  NetEvent& back() noexcept { return data_[size_ - 1]; }
  const NetEvent& back() const noexcept { return data_[size_ - 1]; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }

  // Makes room for `n` events in all. On failure nothing changes.
  void reserve(size_t n);
  // Appends `event`. On failure nothing changes.
  void push_back(NetEvent event);
  // Appends an event of one kind's fields, made in place. On failure nothing changes.
  template <typename Fields>
  void emplace_back(Timestamp timestamp, Fields&& fields) {
    make_room();
    new (&data_[size_]) NetEvent{timestamp, NetEvent::Value(std::forward<Fields>(fields))};
    ++size_;
  }
  // Hands the events over to sink(context, *this) whenever the list holds `chunk` of them and
  // another is appended; the list is emptied afterwards (what the sink left in it is dropped).
  // So a long run of events passes through a list of `chunk` events, hot in the cache, instead
  // of all of them sitting in fresh memory at once; reserve() makes room for `chunk` events at
  // most. The sink runs during the call that appends, so it must not depend on that call
  // succeeding: when it fails, its events are those of a call that fails too. The sink may
  // throw (it may run code that ends the thread by unwinding it): the append then throws with
  // the list as it was, so it is not noexcept, and neither is any caller that appends. Requires:
  // chunk > 0. Copies and moves carry no sink, and assigning to a list drops its sink.
  using Sink = void (*)(void* context, EventList& events);
  void set_sink(size_t chunk, Sink sink, void* context) noexcept {
    chunk_ = chunk;
    sink_ = sink;
    sink_context_ = context;
  }

  // Removes the events from position `n` on (none when n >= size()).
  void truncate(size_t n) noexcept;
  void clear() noexcept { truncate(0); }

  // NOLINTNEXTLINE(google-explicit-constructor): a copy, as the tests compare with vectors
  operator std::vector<NetEvent>() const { return std::vector<NetEvent>(begin(), end()); }

  friend bool operator==(const EventList& a, const EventList& b);
  friend bool operator!=(const EventList& a, const EventList& b) { return !(a == b); }

 private:
  bool in_place() const noexcept { return data_ == &one_; }
  // Moves the events into a heap block of `capacity` events. On failure nothing changes.
  void grow_to(size_t capacity);
  // Room for one more event: the events handed to the sink first when the list holds a chunk.
  // On failure nothing changes (after a hand-over the room is there already; a sink that throws
  // leaves the list as it was).
  void make_room() {
    if (sink_ != nullptr && size_ >= chunk_) hand_over();
    reserve(size_ + 1);
  }
  void hand_over();

  // std::addressof, not &: clang takes &one_ for a read of the union, which it is not.
  NetEvent* data_ = std::addressof(one_);
  size_t size_ = 0;
  size_t capacity_ = 1;
  Sink sink_ = nullptr;
  void* sink_context_ = nullptr;
  size_t chunk_ = 0;
  union {
    NetEvent one_;  // the event kept in place, while data_ points here
  };
};

// The kind of NetEvent whose fields are the struct T: EventKindOf<NetEvent::PacketMoved>::value.
template <typename T>
struct EventKindOf;
#define VANTLE_KIND(name, storage)                            \
  template <>                                                 \
  struct EventKindOf<NetEvent::name> {                        \
    static constexpr NetEventKind value = NetEventKind::name; \
  };
VANTLE_NET_EVENT_KINDS(VANTLE_KIND)
#undef VANTLE_KIND

// One event as undo reads it, wherever its fields are kept: its kind and a pointer to its kind's
// fields (in an engine event, or in an object of the Python layer, which keeps the same structs).
// Valid while the event it points into lives.
class EventRef {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): every event is read this way
  EventRef(const NetEvent& event) noexcept
      : kind_(event.kind()),
        fields_(event.visit([](const auto& fields) -> const void* { return &fields; })) {}
  // `fields` points to the struct of `kind`.
  EventRef(NetEventKind kind, const void* fields) noexcept : kind_(kind), fields_(fields) {}

  NetEventKind kind() const noexcept { return kind_; }
  // The fields of kind T, or nullptr.
  template <typename T>
  const T* get_if() const noexcept {
    return kind_ == EventKindOf<T>::value ? static_cast<const T*>(fields_) : nullptr;
  }

 private:
  NetEventKind kind_;
  const void* fields_;
};

// A read-only view of events in a row, read by index: a vector's or an event list's, or events
// kept elsewhere, read through a function (the objects of the Python layer, read in place).
class EventSpan {
 public:
  // The event at position i of the events at `context`.
  using At = EventRef (*)(const void* context, size_t i) noexcept;

  EventSpan(const std::vector<NetEvent>& events) noexcept  // NOLINT(google-explicit-constructor)
      : data_(events.data()), size_(events.size()) {}
  EventSpan(const EventList& events) noexcept  // NOLINT(google-explicit-constructor)
      : data_(events.data()), size_(events.size()) {}
  EventSpan(const NetEvent* data, size_t size) noexcept : data_(data), size_(size) {}
  // `size` events, the one at position i read as at(context, i).
  EventSpan(At at, const void* context, size_t size) noexcept
      : at_(at), context_(context), size_(size) {}

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  EventRef operator[](size_t i) const noexcept {
    return at_ != nullptr ? at_(context_, i) : EventRef(data_[i]);
  }

 private:
  const NetEvent* data_ = nullptr;
  At at_ = nullptr;
  const void* context_ = nullptr;
  size_t size_;
};

// Field-by-field equality, timestamps included.
bool operator==(const NetEvent& a, const NetEvent& b);
bool operator!=(const NetEvent& a, const NetEvent& b);

}  // namespace vantle
