// Python class NetEvent: a read-only copy of one event of the simulator.
//
// A NetEvent object holds only its kind's fields, moved out of the engine's event, and shares the
// names and edges of its locations with the simulator that made it; an object is made by a move
// from the engine's event, and undo reads its fields in place; id texts are written when an
// attribute is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "net/event.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

// The value of a NetEvent object, as large as its kind needs: one word holds the timestamp and
// the kind, and the kind's fields (the engine's own, moved in from the engine's event: shared
// names and locations, a boxed epoch) follow it in the object's memory. A PacketMoved object is
// 96 bytes, an EpochCreated one 48. Events never change, so reads take no hold.
class EventValue {
 public:
  using Value = vantle::NetEvent::Value;
  static constexpr size_t kKinds = std::variant_size_v<Value>;
  // The engine's storage of kind number K (a boxed struct for the kinds with an epoch).
  template <size_t K>
  using Stored = std::variant_alternative_t<K, Value>;

  EventValue(const EventValue&) = delete;
  EventValue& operator=(const EventValue&) = delete;
  ~EventValue();

  vantle::NetEventKind kind() const noexcept {
    return static_cast<vantle::NetEventKind>(word_ >> kTimestampBits);
  }
  vantle::Timestamp timestamp() const noexcept {
    return static_cast<int64_t>(word_ << (64 - kTimestampBits)) >> (64 - kTimestampBits);
  }
  // The fields of kind T (a struct of vantle::NetEvent), or nullptr.
  template <typename T>
  const T* get_if() const noexcept;
  // f(fields of the event's kind).
  template <typename F>
  decltype(auto) visit(F&& f) const;
  // The event as undo reads it: this value's own fields, in place. Valid while this value lives.
  vantle::EventRef ref() const noexcept;

  // Whether an event with this timestamp can be held: one in the engine's kept range.
  static bool holds_timestamp(vantle::Timestamp timestamp) noexcept {
    return timestamp >= vantle::kTimestampMin && timestamp <= vantle::kTimestampMax;
  }
  // Returns `place(size, make)`, where `size` is the bytes that the value of `event` takes and
  // `make(where)` makes the value at `where` (`size` bytes, 8-aligned), moving the fields out of
  // `event`. One dispatch on the event's kind serves both. Requires:
  // holds_timestamp(event.timestamp).
  template <typename F>
  static decltype(auto) place(vantle::NetEvent&& event, F&& place);

 private:
  static constexpr int kTimestampBits = vantle::kTimestampBits;

  EventValue(vantle::Timestamp timestamp, size_t kind) noexcept
      : word_((static_cast<uint64_t>(timestamp) & ((uint64_t{1} << kTimestampBits) - 1)) |
              (static_cast<uint64_t>(kind) << kTimestampBits)) {}

  template <size_t K>
  const Stored<K>& stored() const noexcept {
    return *std::launder(reinterpret_cast<const Stored<K>*>(this + 1));
  }
  template <size_t K>
  Stored<K>& stored() noexcept {
    return *std::launder(reinterpret_cast<Stored<K>*>(this + 1));
  }
  // f(std::integral_constant<size_t, K>) for the value's kind number K.
  template <size_t K = 0, typename F>
  decltype(auto) with_kind(F&& f) const {
    if constexpr (K + 1 < kKinds) {
      if (static_cast<size_t>(kind()) != K) return with_kind<K + 1>(std::forward<F>(f));
    }
    return f(std::integral_constant<size_t, K>{});
  }
  // The kind number of the struct T.
  template <typename T, size_t K = 0>
  static constexpr size_t kind_of() {
    static_assert(K < kKinds, "not a kind of NetEvent");
    if constexpr (std::is_same_v<Stored<K>, T> || std::is_same_v<Stored<K>, vantle::Boxed<T>>) {
      return K;
    } else {
      return kind_of<T, K + 1>();
    }
  }
  template <typename S>
  static const auto& unboxed(const S& stored) noexcept {
    if constexpr (std::is_same_v<S, vantle::Boxed<vantle::NetEvent::EpochFinished>> ||
                  std::is_same_v<S, vantle::Boxed<vantle::NetEvent::EpochCancelled>>) {
      return stored.get();
    } else {
      return stored;
    }
  }

  uint64_t word_;  // timestamp in the low 56 bits (two's complement), kind number above
};

template <typename T>
const T* EventValue::get_if() const noexcept {
  constexpr size_t k = kind_of<T>();
  if (static_cast<size_t>(kind()) != k) return nullptr;
  return &unboxed(stored<k>());
}

inline vantle::EventRef EventValue::ref() const noexcept {
  return with_kind(
      [this](auto k) { return vantle::EventRef(kind(), &unboxed(stored<k.value>())); });
}

template <typename F>
decltype(auto) EventValue::place(vantle::NetEvent&& event, F&& place) {
  const vantle::Timestamp timestamp = event.timestamp;
  const size_t kind = event.value.index();
  return std::visit(
      [&](auto& fields) -> decltype(auto) {
        using S = std::decay_t<decltype(fields)>;
        return place(sizeof(EventValue) + sizeof(S), [&](void* where) noexcept {
          auto* value = new (where) EventValue(timestamp, kind);
          new (value + 1) S(std::move(fields));
        });
      },
      event.value);
}

template <typename F>
decltype(auto) EventValue::visit(F&& f) const {
  return with_kind([&](auto k) -> decltype(auto) { return f(unboxed(stored<k.value>())); });
}

struct NetEventClass : ImmutableClass<EventValue> {
  static constexpr char kName[] = "NetEvent";
  static void describe(ClassBuilder<NetEventClass>& c);
};

// A new NetEvent object holding the fields of `event`, moved out of it.
Result<Ref, Error> net_event_to_python(vantle::NetEvent&& event);
// A new list of new NetEvent objects, in order.
Result<Ref, Error> net_events_to_python(vantle::EventList&& events);
// Appends a new NetEvent object for each of `events` (moved out of them), in order, to `list`.
// On failure the objects appended so far stay. Errors: the interpreter's (memory).
Result<vantle::Unit, Error> append_net_events(Borrowed list, vantle::EventList& events);
// The values of the NetEvent objects of a list (or subclass), in list order, for an EventSpan
// that reads them in place (net_event_span): valid while the list's items live, so no Python code
// may run until the span's last use. The first item that is not a NetEvent ends the call with
// TypeError "'{type}' object cannot be converted to 'NetEvent'" (no argument prefix).
// Requires: `list` is a list (check_list first).
Result<std::vector<const EventValue*>, Error> net_event_values(Borrowed list);
// The events of `values` (net_event_values), read in place.
vantle::EventSpan net_event_span(const std::vector<const EventValue*>& values) noexcept;

}  // namespace vantle::py
