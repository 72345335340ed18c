// Shared immutable values behind one pointer.
//
// Shared<T> holds an immutable T that copies of the handle share: a copy adds to an atomic count
// of handles, the last handle frees the value. A handle is one pointer; the default handle (and a
// moved-from one) reads as a default-made T and owns nothing, so it costs no allocation.
//
// A borrowed handle (Shared::borrow) reads the value of a counted handle without adding to the
// count: making and dropping it touch no shared memory. It is valid only while some counted
// handle of the same value lives, and it stays borrowed only while it is moved: a copy of it is
// counted, and adopt() makes it counted in place. The simulator's events borrow the names and
// edges of its tables this way (event.h).
//
// Name is a Shared<std::string> that reads as text: it converts to const std::string& and to
// std::string_view, compares with texts of every kind, and joins them with +. A graph makes the
// names of its nodes, ports, conditions and labels once, and the simulators on it hand the same
// Names out in every location and event that mentions them; a Name made from text elsewhere has
// its own copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace vantle {

template <typename T>
class Shared {
 public:
  Shared() noexcept = default;
  // A handle of a new copy of `value`. Allocates.
  explicit Shared(T value) : bits_(reinterpret_cast<uintptr_t>(new Record{std::move(value)})) {}
  // A counted handle, also when `other` is borrowed.
  Shared(const Shared& other) noexcept : bits_(other.bits_ & ~kBorrowed) {
    if (bits_ != 0) record()->handles.fetch_add(1, std::memory_order_relaxed);
  }
  Shared(Shared&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): copy and swap
  Shared& operator=(const Shared& other) noexcept {
    Shared(other).swap(*this);
    return *this;
  }
  Shared& operator=(Shared&& other) noexcept {
    Shared(std::move(other)).swap(*this);
    return *this;
  }
  ~Shared() {
    if (bits_ != 0 && (bits_ & kBorrowed) == 0 &&
        record()->handles.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete record();
    }
  }

  // A borrowed handle of the value of `owner` (see above).
  static Shared borrow(const Shared& owner) noexcept {
    Shared handle;
    handle.bits_ = owner.bits_ == 0 ? 0 : owner.bits_ | kBorrowed;
    return handle;
  }
  bool borrowed() const noexcept { return (bits_ & kBorrowed) != 0; }
  // Makes a borrowed handle counted, so that it no longer depends on another handle.
  void adopt() noexcept {
    if ((bits_ & kBorrowed) == 0) return;
    bits_ &= ~kBorrowed;
    record()->handles.fetch_add(1, std::memory_order_relaxed);
  }

  const T& get() const noexcept { return bits_ != 0 ? record()->value : empty(); }
  const T& operator*() const noexcept { return get(); }
  const T* operator->() const noexcept { return &get(); }
  // Whether both handles hold the same value object (not merely equal values).
  bool same_as(const Shared& other) const noexcept {
    return ((bits_ ^ other.bits_) & ~kBorrowed) == 0;
  }
  void swap(Shared& other) noexcept { std::swap(bits_, other.bits_); }

 private:
  // Records are 16-aligned, so that bit 3 of their address is free for the borrowed mark (and the
  // low three bits stay 0, which PacketLocation relies on).
  struct alignas(16) Record {
    explicit Record(T v) : value(std::move(v)) {}
    std::atomic<uint64_t> handles{1};
    const T value;
  };
  static constexpr uintptr_t kBorrowed = 8;
  static const T& empty() noexcept {
    static const T kEmpty{};
    return kEmpty;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the borrowed mark is one bit of the address
  Record* record() const noexcept { return reinterpret_cast<Record*>(bits_ & ~kBorrowed); }

  uintptr_t bits_ = 0;  // the record's address, with kBorrowed set in a borrowed handle
};

class Name {
 public:
  Name() noexcept = default;  // the empty text
  // The text `text`; allocates unless it is empty.
  Name(std::string text);                              // NOLINT(google-explicit-constructor)
  Name(const char* text) : Name(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  explicit Name(std::string_view text) : Name(std::string(text)) {}
  // A borrowed Name of the text of `owner` (see Shared::borrow).
  static Name borrow(const Name& owner) noexcept {
    Name name;
    name.text_ = Shared<std::string>::borrow(owner.text_);
    return name;
  }
  void adopt() noexcept { text_.adopt(); }
  bool borrowed() const noexcept { return text_.borrowed(); }

  const std::string& str() const noexcept { return text_.get(); }
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator const std::string&() const noexcept { return str(); }
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator std::string_view() const noexcept { return str(); }
  const char* c_str() const noexcept { return str().c_str(); }
  size_t size() const noexcept { return str().size(); }
  bool empty() const noexcept { return str().empty(); }

  friend bool operator==(const Name& a, const Name& b) noexcept {
    return a.text_.same_as(b.text_) || a.str() == b.str();
  }
  friend bool operator==(const Name& a, std::string_view b) noexcept { return a.str() == b; }
  friend bool operator==(std::string_view a, const Name& b) noexcept { return a == b.str(); }
  friend bool operator==(const Name& a, const std::string& b) noexcept { return a.str() == b; }
  friend bool operator==(const std::string& a, const Name& b) noexcept { return a == b.str(); }
  friend bool operator==(const Name& a, const char* b) noexcept { return a.str() == b; }
  friend bool operator==(const char* a, const Name& b) noexcept { return a == b.str(); }
  template <typename T>
  friend bool operator!=(const Name& a, const T& b) noexcept {
    return !(a == b);
  }
  template <typename T, typename = std::enable_if_t<!std::is_same_v<T, Name>>>
  friend bool operator!=(const T& a, const Name& b) noexcept {
    return !(a == b);
  }
  friend bool operator<(const Name& a, const Name& b) noexcept { return a.str() < b.str(); }

  friend std::string operator+(const Name& a, const Name& b) { return a.str() + b.str(); }
  friend std::string operator+(const Name& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const Name& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const Name& b) { return std::move(a) += b.str(); }
  friend std::string operator+(const Name& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Name& b) { return a + b.str(); }

 private:
  Shared<std::string> text_;
};

std::ostream& operator<<(std::ostream& out, const Name& name);

}  // namespace vantle

template <>
struct std::hash<vantle::Name> {
  size_t operator()(const vantle::Name& name) const noexcept {
    return std::hash<std::string_view>()(name.str());
  }
};
