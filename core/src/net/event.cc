/*
 * Implements NetEvent equality and adoption, timestamp conversion, and the storage of EventList.
 * Equality first compares the timestamp and kind, then the kind's fields as tuples of references.
 * adopt() reaches each kind's names and locations through overloads chosen by std::visit.
 * EventList keeps its first event in the in-place slot one_. It moves to a heap block on growth
 * and returns to one_ after a move-from or destruction.
 */
#include "net/event.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <tuple>

namespace vantle {
namespace {

using E = NetEvent;

// Each overload ties its kind's members into a tuple of references, so operator== compares them
// member by member without copying.
auto fields(const E::PacketCreated& e) { return std::tie(e.packet_id); }
auto fields(const E::PacketConsumed& e) { return std::tie(e.packet_id, e.location); }
auto fields(const E::PacketDestroyed& e) { return std::tie(e.packet_id, e.location); }
auto fields(const E::EpochCreated& e) { return std::tie(e.epoch_id); }
auto fields(const E::EpochStarted& e) { return std::tie(e.epoch_id); }
auto fields(const E::EpochFinished& e) { return std::tie(e.epoch); }
auto fields(const E::EpochCancelled& e) { return std::tie(e.epoch); }
auto fields(const E::PacketMoved& e) {
  return std::tie(e.packet_id, e.from_location, e.to_location, e.from_index);
}
auto fields(const E::InputSalvoTriggered& e) { return std::tie(e.epoch_id, e.salvo_condition); }
auto fields(const E::OutputSalvoTriggered& e) { return std::tie(e.epoch_id, e.salvo_condition); }
auto fields(const E::PacketOrphaned& e) {
  return std::tie(e.packet_id, e.epoch_id, e.node_name, e.orphaned_port_name, e.salvo_condition);
}
auto fields(const E::RequestCreated& e) { return std::tie(e.node_name, e.label, e.request_source); }
auto fields(const E::RequestCascadeResolved& e) { return std::tie(e.source_nodes, e.label); }
auto fields(const E::RequestEpochCreated& e) {
  return std::tie(e.epoch_id, e.source_node, e.label);
}

}  // namespace

// Example: seconds 5, nanoseconds -1 gives carry 0, since division truncates toward zero. The
// negative remainder then becomes 999999999 with carry -1, so the result is 4*1000 + 999 = 4999
// ms.
Timestamp timestamp_from(int64_t seconds, int64_t nanoseconds) {
  // The 128-bit intermediate keeps seconds*1000 from overflowing for any int64 input before the
  // clamp below.
  __extension__ typedef __int128 Wide;
  constexpr int64_t kNanosPerSecond = 1000000000;
  // Normalise so that 0 <= nanoseconds < 1e9; then both parts round down.
  int64_t carry = nanoseconds / kNanosPerSecond;
  nanoseconds -= carry * kNanosPerSecond;
  if (nanoseconds < 0) {
    nanoseconds += kNanosPerSecond;
    carry -= 1;
  }
  const Wide ms = (static_cast<Wide>(seconds) + carry) * 1000 + nanoseconds / 1000000;
  if (ms > kTimestampMax) return kTimestampMax;
  if (ms < kTimestampMin) return kTimestampMin;
  return static_cast<Timestamp>(ms);
}

const char* request_created_source_name(RequestCreatedSource source) {
  switch (source) {
    case RequestCreatedSource::External:
      return "External";
    case RequestCreatedSource::OnStartup:
      return "OnStartup";
    case RequestCreatedSource::OnNoSalvoTriggered:
      return "OnNoSalvoTriggered";
  }
  // Reached only for a value outside the three enumerators.
  return "Unknown";
}

namespace {

void adopt_fields(E::PacketConsumed& e) noexcept { e.location.adopt(); }
void adopt_fields(E::PacketDestroyed& e) noexcept { e.location.adopt(); }
void adopt_fields(E::PacketMoved& e) noexcept {
  e.from_location.adopt();
  e.to_location.adopt();
}
void adopt_fields(E::InputSalvoTriggered& e) noexcept { e.salvo_condition.adopt(); }
void adopt_fields(E::OutputSalvoTriggered& e) noexcept { e.salvo_condition.adopt(); }
void adopt_fields(E::PacketOrphaned& e) noexcept {
  e.node_name.adopt();
  e.orphaned_port_name.adopt();
  e.salvo_condition.adopt();
}
void adopt_fields(E::RequestCreated& e) noexcept {
  e.node_name.adopt();
  e.label.adopt();
}
void adopt_fields(E::RequestCascadeResolved& e) noexcept { e.label.adopt(); }
void adopt_fields(E::RequestEpochCreated& e) noexcept {
  e.source_node.adopt();
  e.label.adopt();
}
// The kinds without names or locations, and those that box an epoch (which holds its own texts).
template <typename T>
void adopt_fields(T&) noexcept {}

}  // namespace

void NetEvent::adopt() noexcept {
  // Boxed kinds have no matching overload and fall to the empty template.
  std::visit([](auto& fields) { adopt_fields(fields); }, value);
}

bool operator==(const NetEvent& a, const NetEvent& b) {
  if (a.timestamp != b.timestamp || a.value.index() != b.value.index()) return false;
  return a.visit([&](const auto& x) {
    using T = std::decay_t<decltype(x)>;
    // The indices are equal, so get_if<T> on b is non-null; for boxed kinds, both visit and get_if
    // hand out the unboxed struct.
    return fields(x) == fields(*b.get_if<T>());
  });
}
bool operator!=(const NetEvent& a, const NetEvent& b) { return !(a == b); }

// ---------------------------------------------------------------------------------------------
// EventList

EventList::EventList(std::initializer_list<NetEvent> events) {
  reserve(events.size());
  for (const NetEvent& event : events) push_back(event);
}

EventList::EventList(const EventList& other) {
  reserve(other.size_);
  for (const NetEvent& event : other) push_back(event);
}

// The new list starts with data_ at its own one_. An in-place event is moved there, while a heap
// block is stolen whole. Either way `other` ends empty, pointing at its own slot, and no sink is
// carried over.
EventList::EventList(EventList&& other) noexcept {
  if (other.in_place()) {
    if (other.size_ == 1) new (&one_) NetEvent(std::move(other.one_));
    size_ = other.size_;
    other.truncate(0);
  } else {
    data_ = std::exchange(other.data_, &other.one_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 1);
  }
}

EventList& EventList::operator=(const EventList& other) {
  if (this != &other) {
    // The copy is made first, so a throwing copy leaves *this unchanged.
    EventList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EventList& EventList::operator=(EventList&& other) noexcept {
  if (this != &other) {
    // The list is destroyed and rebuilt in place. This drops the sink, because the move
    // constructor carries none.
    this->~EventList();
    new (this) EventList(std::move(other));
  }
  return *this;
}

EventList::~EventList() {
  truncate(0);
  // The in-place slot belongs to the object and is never freed.
  if (!in_place()) ::operator delete(data_);
}

const NetEvent& EventList::at(size_t i) const {
  if (i >= size_) throw std::out_of_range("EventList::at");
  return data_[i];
}

void EventList::grow_to(size_t capacity) {
  // Allocation comes before any event is touched, so a failure leaves the list as it was. The
  // moves below cannot throw, because NetEvent is nothrow-movable.
  auto* block = static_cast<NetEvent*>(::operator new(capacity * sizeof(NetEvent)));
  for (size_t i = 0; i < size_; ++i) {
    new (&block[i]) NetEvent(std::move(data_[i]));
    data_[i].~NetEvent();
  }
  if (!in_place()) ::operator delete(data_);
  data_ = block;
  capacity_ = capacity;
}

void EventList::reserve(size_t n) {
  // Example: with capacity 1, reserve(5) grows to max(5, 2) = 5; a later reserve(6) grows to
  // max(6, 10) = 10, doubling.
  if (sink_ != nullptr) n = std::min(n, chunk_);
  if (n > capacity_) grow_to(std::max(n, 2 * capacity_));
}

void EventList::hand_over() {
  sink_(sink_context_, *this);
  // If the sink throws, this line is not reached and the list keeps its events.
  truncate(0);
}

void EventList::push_back(NetEvent event) {
  make_room();
  new (&data_[size_]) NetEvent(std::move(event));
  ++size_;
}

void EventList::truncate(size_t n) noexcept {
  while (size_ > n) data_[--size_].~NetEvent();
}

bool operator==(const EventList& a, const EventList& b) {
  // The sizes must match, and each pair of events must be equal under NetEvent's ==, timestamps
  // included.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace vantle
