// The cases of the allocation-failure suite of the simulator (netsim_alloc_test.cc): each
// prepares a simulator and names one call on it, with the contract the call keeps and its result
// when nothing fails.
//
// The big cases hold thousands of packets or epochs, so that the call under test is the one that
// makes a table grow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "alloc/failing_allocator.h"
#include "support/net_fixture.h"

namespace vantle {
namespace testing_alloc {

// What a call gave: its result reduced to what two runs of it must agree on, e.g.
// "Packet [PacketCreated]" or "error PacketNotFound".
using Outcome = std::string;

// One run of the call under test: with allocation `fail_at` failing, or with nothing failing.
class Trial {
 public:
  Trial(std::optional<uint64_t> fail_at, FailureMode mode) : fail_at_(fail_at), mode_(mode) {}

  // Runs the call under test, the only code that runs armed.
  template <typename F>
  decltype(auto) armed(F&& call) {
    ++armed_runs_;
    Armed guard(fail_at_, mode_);
    return call();
  }
  int armed_runs() const { return armed_runs_; }

 private:
  std::optional<uint64_t> fail_at_;
  FailureMode mode_;
  int armed_runs_ = 0;
};

// An operation on a simulator: it makes the call under test through Trial::armed and describes
// its result (checks of the result itself come after, unarmed).
using Op = std::function<Outcome(NetSim&, Trial&)>;

// What a case's call must do besides returning or throwing cleanly.
enum class Contract : uint8_t {
  kChange,    // a changing call: after it returns, revert() gives back the state before it
  kRefusal,   // an action refused by its checks: it changes nothing, and revert() keeps that
  kReadOnly,  // create or copy: the simulator it reads stays as it was
  kReplace,   // copy assignment: the simulator assigned to stays as it was when the copy throws
};

// The simulator a case prepares. The driver checks its state once it is prepared (some cases
// make thousands of actions), not after every action.
class Bench : public fixture::NetDriver {
 public:
  Bench() : NetDriver(/*check_each_change=*/false) {}
};

// Prepares the case's simulator and returns the call under test.
using Setup = std::function<Op(Bench&)>;

struct Case {
  const char* name;
  Contract contract;
  Setup setup;
  // The result without failures (see Outcome).
  const char* expected;
  // The call may make no allocation at all (today's engine needs none for it).
  bool may_not_allocate = false;
};

inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Every case, in a fixed order.
const std::vector<Case>& netsim_alloc_cases();

}  // namespace testing_alloc
}  // namespace vantle
