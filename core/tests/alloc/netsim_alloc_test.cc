// Allocation failures in every changing call of the simulator.
//
// The contract: do_action (every kind), run_step, run_until_blocked and undo_action either return
// or throw std::bad_alloc and leave the simulator exactly as it was before the call; after a call
// returns, revert() takes the simulator back to its state before the call, until commit() or the
// next changing call. NetSim::create and the copies throw cleanly: the source stays as it was and
// nothing leaks.
//
// The cases (netsim_alloc_cases.cc) each prepare a simulator and name one call on it. The driver
// first runs the call with nothing failing, counting its allocations; then, for n = 0, 1, 2, ...
// until the call no longer reaches allocation n, it runs the call on a fresh copy of the prepared
// simulator with allocation n failing: only that one, or (the second mode) every one from it on,
// so that a rollback that needs memory fails too.
//   - When the call throws std::bad_alloc, every query that shows the state must read as before
//     and the invariant check must pass; revert() must change nothing (the failed call has
//     dropped the log); the same call, with nothing failing, must then give the same kind of
//     result as without failures (and revert() must take that back, where it works at all).
//   - When the call returns although an allocation failed, its result must be of the same kind
//     and the state consistent (unchanged, for a refusal, a create or a copy).
//   - No trial may leak: once its simulator is gone, the live allocations are what they were.
// The first faulty trial of a case is reported in full at once (a later trial may crash on the
// broken state), the others as a list of allocation numbers at the end.
//
// RevertTest checks revert() and commit() after each call made without failures, on its own, so
// that a revert() that does not work does not hide what the failures do.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "alloc/failing_allocator.h"
#include "alloc/netsim_alloc_cases.h"
#include "support/net_fixture.h"

namespace vantle {
namespace testing_alloc {

void PrintTo(FailureMode mode, std::ostream* out) {
  *out << (mode == FailureMode::kOnce ? "one allocation fails" : "every allocation from n fails");
}

namespace {

using namespace fixture;

// --- the state as every query shows it

// A fixed order of locations (by kind, then field by field), for comparing unordered listings.
bool location_less(const PacketLocation& a, const PacketLocation& b) {
  if (a.kind() != b.kind()) return a.kind() < b.kind();
  using L = PacketLocation;
  auto port_key = [](const PortRef& p) { return std::tie(p.node_name, p.port_name); };
  switch (a.kind()) {
    case LocationKind::Node:
      return a.get_if<L::Node>()->epoch_id < b.get_if<L::Node>()->epoch_id;
    case LocationKind::InputPort: {
      const auto *x = a.get_if<L::InputPort>(), *y = b.get_if<L::InputPort>();
      return std::tie(x->node_name, x->port_name) < std::tie(y->node_name, y->port_name);
    }
    case LocationKind::OutputPort: {
      const auto *x = a.get_if<L::OutputPort>(), *y = b.get_if<L::OutputPort>();
      return std::tie(x->epoch_id, x->port_name) < std::tie(y->epoch_id, y->port_name);
    }
    case LocationKind::Edge: {
      const Edge &x = a.get_if<L::Edge>()->edge, &y = b.get_if<L::Edge>()->edge;
      if (port_key(x.source) != port_key(y.source)) return port_key(x.source) < port_key(y.source);
      return port_key(x.target) < port_key(y.target);
    }
    case LocationKind::OutsideNet:
      return false;
  }
  return false;
}

// What the queries show of a simulator: its snapshot, and what the snapshot leaves out (empty
// entries of the packet index, the counts its lookup gives, the startable list as listed).
struct Observed {
  NetSimSnapshot snapshot;
  struct Entry {
    PacketLocation location;
    std::vector<Ulid> ids;
    uint64_t count;  // packet_count_at(location)
  };
  std::vector<Entry> entries;   // by location_less
  std::vector<Ulid> startable;  // sorted
  size_t packets = 0;
  size_t epochs = 0;
  bool blocked = false;
};

Observed observe(const NetSim& sim) {
  Observed o;
  o.snapshot = sim.snapshot();
  auto index = sim.packet_index();
  std::vector<size_t> order(index.size());  // sorting positions, not the locations: cheaper
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return location_less(index[x].first, index[y].first); });
  o.entries.reserve(index.size());
  for (size_t i : order) {
    uint64_t count = sim.packet_count_at(index[i].first);
    o.entries.push_back(
        Observed::Entry{std::move(index[i].first), std::move(index[i].second), count});
  }
  o.startable = sim.get_startable_epochs();
  std::sort(o.startable.begin(), o.startable.end());
  o.packets = sim.packet_count();
  o.epochs = sim.epoch_count();
  o.blocked = sim.is_blocked();
  return o;
}

bool operator==(const Observed::Entry& a, const Observed::Entry& b) {
  return a.location == b.location && a.ids == b.ids && a.count == b.count;
}

bool same(const Observed& a, const Observed& b) {
  return a.snapshot == b.snapshot && a.entries == b.entries && a.startable == b.startable &&
         a.packets == b.packets && a.epochs == b.epochs && a.blocked == b.blocked;
}

// The observation as sorted lines of text, for showing differences.
std::vector<std::string> facts(const Observed& o) {
  std::vector<std::string> f = snapshot_lines(o.snapshot);
  for (const Ulid& id : o.startable) f.push_back("listed as startable " + short_id(id));
  for (const Observed::Entry& e : o.entries) {
    std::string ids;
    for (const Ulid& id : e.ids) ids += " " + short_id(id);
    f.push_back("entry " + location_text(e.location) + " counting " + std::to_string(e.count) +
                (ids.empty() ? "" : ":" + ids));
  }
  f.push_back("packets " + std::to_string(o.packets));
  f.push_back("epochs " + std::to_string(o.epochs));
  f.push_back(o.blocked ? "blocked" : "not blocked");
  std::sort(f.begin(), f.end());
  return f;
}

// The facts only `before` holds (-) and only `after` holds (+); empty when the two agree.
std::string differences(const Observed& before, const Observed& after) {
  if (same(before, after)) return "";
  std::vector<std::string> was = facts(before), is = facts(after), gone, added;
  std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
  std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(added));
  if (gone.empty() && added.empty()) return "\n    (a difference the facts do not show)";
  constexpr size_t kShown = 16;   // of each side
  constexpr size_t kWidth = 160;  // long id lists are cut: the packet facts name each id
  std::string out;
  for (const auto* list : {&gone, &added}) {
    const char* sign = list == &gone ? "\n    - " : "\n    + ";
    for (size_t i = 0; i < list->size() && i < kShown; ++i) {
      const std::string& fact = (*list)[i];
      out += sign + fact.substr(0, kWidth) + (fact.size() > kWidth ? " ..." : "");
    }
    if (list->size() > kShown) {
      out += sign + std::string("... and ") + std::to_string(list->size() - kShown) + " more";
    }
  }
  return out;
}

// The broken invariants of the simulator, one per line.
std::string broken_invariants(const NetSim& sim) {
  std::string out;
  for (const std::string& text : sim.check_invariants()) out += "\n    " + text;
  return out.empty() ? "" : "\n  broken invariants:" + out;
}

// The simulator's problems: broken invariants and differences from `before`.
std::string state_problems(const NetSim& sim, const Observed& before) {
  std::string out = broken_invariants(sim);
  std::string diff = differences(before, observe(sim));
  if (!diff.empty()) out += "\n  state differs (- before, + after):" + diff;
  return out;
}

// --- the driver

// A note of the trial running now, printed when the process dies in it: a broken state can make
// the checks themselves crash, and the report of the sanitizer or the signal does not say where
// in the loop that was. Written without allocating, printed with write(2) only.
char running_trial[512] = "";

void note_trial(const std::string& trial, const char* phase) {
  std::snprintf(running_trial, sizeof running_trial, "%s, %s", trial.c_str(), phase);
}

void print_running_trial() {
  if (running_trial[0] == '\0') return;
  const char head[] = "\n*** the process stops during ";
  ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
  ignored = write(STDERR_FILENO, running_trial, std::strlen(running_trial));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  running_trial[0] = '\0';
}

extern "C" void on_fatal_signal(int signal_number) {
  print_running_trial();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the note printer once: through the sanitizer's death callback when it handles the
// crash signals itself, else as a handler of them.
void install_trial_note() {
  static bool installed = false;
  if (installed) return;
  installed = true;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(print_running_trial);
  std::signal(SIGABRT, on_fatal_signal);
#else
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, on_fatal_signal);
#endif
}

// What one trial found wrong.
struct Finding {
  uint64_t n;           // the allocation that failed
  std::string summary;  // one line
  std::string details;
};

// Prepares a case's simulator and runs its call, with and without failures.
class Driver {
 public:
  Driver(const Case& c, FailureMode mode) : c_(c), mode_(mode) { install_trial_note(); }
  ~Driver() { running_trial[0] = '\0'; }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Prepares the simulator; false (with the failure recorded) when that does not work.
  bool prepare() {
    op_ = c_.setup(bench_);
    if (::testing::Test::HasFailure() || !bench_.built()) return false;
    base().commit();  // copies of the prepared simulator start with nothing to revert
    ::testing::AssertionResult consistent = verify_state(base());
    if (!consistent) {
      ADD_FAILURE() << "the prepared simulator is inconsistent: " << consistent.message();
      return false;
    }
    before_ = observe(base());
    std::string copied = state_problems(NetSim(base()), before_);
    if (!copied.empty()) {
      ADD_FAILURE() << "a copy of the prepared simulator differs from it:" << copied;
      return false;
    }
    return true;
  }

  NetSim& base() { return bench_.sim(); }

  // Runs the call on `sim` with allocation `fail_at` failing (or none): its result, or none when
  // it threw std::bad_alloc. Other exceptions pass.
  std::optional<Outcome> run(NetSim& sim, std::optional<uint64_t> fail_at) {
    Trial t(fail_at, mode_);
    std::optional<Outcome> outcome;
    try {
      outcome = op_(sim, t);
    } catch (const std::bad_alloc&) {
    }
    if (t.armed_runs() != 1) ADD_FAILURE() << c_.name << " must make exactly one call under test";
    return outcome;
  }

  // Runs the call with nothing failing: the reference result and allocation count, and whether
  // revert() works for this call (when not, the failure trials leave it out; RevertTest reports
  // it).
  void run_reference() {
    NetSim sim(base());
    std::optional<Outcome> outcome = run(sim, std::nullopt);
    allocations_ = allocations_since_arm();
    ASSERT_TRUE(outcome) << c_.name << " throws std::bad_alloc with nothing failing";
    reference_ = *outcome;
    EXPECT_EQ(reference_, c_.expected) << c_.name << " does not do what the case says";
    EXPECT_TRUE(verify_state(sim)) << "without failures";
    if (c_.contract == Contract::kChange) {
      sim.revert();
      revert_works_ = state_problems(sim, before_).empty();
    }
  }

  // The problems of a simulator after the call returned `outcome`: a result of another kind, an
  // inconsistent state, a changed state where the contract wants none.
  std::string after_return(const NetSim& sim, const Observed& before, const Outcome& outcome) {
    std::string out;
    if (outcome != reference_) {
      out += "\n  the call gives \"" + outcome + "\" instead of \"" + reference_ + "\"";
    }
    if (c_.contract == Contract::kRefusal || c_.contract == Contract::kReadOnly) {
      out += state_problems(sim, before);
    } else {
      out += broken_invariants(sim);
    }
    return out;
  }

  // One trial with allocation n failing, on a fresh copy. Adds what it finds to `findings`;
  // returns whether the call reached allocation n.
  bool run_trial(uint64_t n, std::vector<Finding>& findings) {
    const Observed& before = before_;  // every copy of the prepared simulator reads like it
    const std::string trial = trial_name(n);
    note_trial(trial, "making the call");
    NetSim sim(base());
    std::optional<Outcome> outcome;
    try {
      outcome = run(sim, n);
    } catch (const std::exception& e) {
      std::string what = std::string("throws ") + typeid(e).name() + ": " + e.what();
      findings.push_back(Finding{n, what, ""});
      stopped_ = true;
      return true;
    }
    bool reached = failure_happened();
    if (!reached) {
      if (!outcome) findings.push_back(Finding{n, "std::bad_alloc, yet no allocation failed", ""});
      return false;
    }
    note_trial(trial, outcome ? "checking the state after the call returned"
                              : "checking the state after std::bad_alloc");
    if (outcome) {
      // The failure was absorbed: the call must still have done its work.
      std::string problems = after_return(sim, before, *outcome);
      if (!problems.empty())
        findings.push_back(Finding{n, "returns despite the failure, but", problems});
      return true;
    }
    std::string left = state_problems(sim, before);
    if (!left.empty()) {
      findings.push_back(Finding{n, "after std::bad_alloc the state is not the one before", left});
      return true;
    }
    sim.revert();  // the failed call dropped the log: nothing to take back
    std::string reverted = state_problems(sim, before);
    if (!reverted.empty()) {
      findings.push_back(Finding{n, "revert() after std::bad_alloc changes the state", reverted});
      return true;
    }
    note_trial(trial, "making the call again after std::bad_alloc");
    std::optional<Outcome> retry = run(sim, std::nullopt);
    std::string problems = retry ? after_return(sim, before, *retry)
                                 : "\n  it throws std::bad_alloc with nothing failing";
    if (retry && revert_works_ && problems.empty()) {
      sim.revert();
      std::string back = state_problems(sim, before);
      if (!back.empty()) problems += "\n  after revert() of the retry:" + back;
    }
    if (!problems.empty()) {
      findings.push_back(Finding{n, "after std::bad_alloc the call, retried, fails", problems});
    }
    return true;
  }

  // The allocations that a trial with allocation n failing leaves behind once its simulator and
  // everything the call returned are gone.
  int64_t leaked(uint64_t n) {
    note_trial(trial_name(n), "counting what the trial leaves allocated");
    uint64_t live = live_allocations();
    {
      NetSim sim(base());
      (void)run(sim, n);
    }
    return static_cast<int64_t>(live_allocations()) - static_cast<int64_t>(live);
  }

  std::string trial_name(uint64_t n) const {
    return std::string(c_.name) + ", allocation " + std::to_string(n) + " of " +
           std::to_string(allocations_) + " failing" +
           (mode_ == FailureMode::kOnce ? "" : " and every later one");
  }

  const Case& c_;
  const FailureMode mode_;
  Bench bench_;
  Op op_;
  Observed before_;  // the prepared simulator
  Outcome reference_;
  uint64_t allocations_ = 0;
  bool revert_works_ = false;
  bool stopped_ = false;
};

// Runs of one summary over consecutive n, as "n = 3..7: summary".
std::string summarize(const std::vector<Finding>& findings) {
  std::string out;
  for (size_t i = 0; i < findings.size();) {
    size_t j = i;
    while (j + 1 < findings.size() && findings[j + 1].summary == findings[i].summary &&
           findings[j + 1].n == findings[j].n + 1) {
      ++j;
    }
    out += "\n  n = " + std::to_string(findings[i].n);
    if (j > i) out += ".." + std::to_string(findings[j].n);
    out += ": " + findings[i].summary;
    i = j + 1;
  }
  return out;
}

using Param = std::tuple<Case, FailureMode>;

class AllocationFailureTest : public ::testing::TestWithParam<Param> {};

TEST_P(AllocationFailureTest, LeavesTheSimulatorAsItWas) {
  // More allocations than any case makes: a loop that gets here is not ending.
  constexpr uint64_t kMaxAllocations = 20000;
  Driver d(std::get<0>(GetParam()), std::get<1>(GetParam()));
  if (!d.prepare()) return;
  d.run_reference();
  if (HasFailure()) return;

  std::vector<Finding> findings;
  std::string leaks;
  uint64_t n = 0;
  for (; n < kMaxAllocations && !d.stopped_; ++n) {
    bool first = findings.empty();
    bool reached = d.run_trial(n, findings);
    if (first && !findings.empty()) {
      // The first fault in full, at once: a later trial may crash.
      ADD_FAILURE() << d.trial_name(n) << ": " << findings[0].summary << findings[0].details;
    }
    if (!d.stopped_) {
      int64_t left = d.leaked(n);
      if (left != 0) leaks += "\n  n = " + std::to_string(n) + ": " + std::to_string(left);
    }
    if (!reached) break;
  }
  const char* name = d.c_.name;
  ASSERT_LT(n, kMaxAllocations) << name << " keeps reaching new allocations";
  if (!d.c_.may_not_allocate) {
    EXPECT_GT(n, 0u) << name << " makes no allocation: the failing allocator is not in place";
  }
  if (findings.size() > 1) {
    ADD_FAILURE() << name << " (" << d.allocations_
                  << " allocations) fails at:" << summarize(findings);
  }
  EXPECT_EQ(leaks, "") << name << " leaks allocations when an allocation fails:" << leaks;
  RecordProperty("allocations", std::to_string(d.allocations_));
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == FailureMode::kOnce ? "_OneFails" : "_AllFailFromN");
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailureTest,
                         ::testing::Combine(::testing::ValuesIn(netsim_alloc_cases()),
                                            ::testing::Values(FailureMode::kOnce,
                                                              FailureMode::kFromThenOn)),
                         param_name);

// After a changing call returns, revert() gives back the state before it, until commit() or the
// next changing call; a refused call leaves nothing to revert.
class RevertTest : public ::testing::TestWithParam<Case> {};

TEST_P(RevertTest, GivesBackTheStateBeforeTheCall) {
  Driver d(GetParam(), FailureMode::kOnce);
  if (!d.prepare()) return;
  NetSim& sim = d.base();
  const Observed& before = d.before_;
  std::optional<Outcome> outcome = d.run(sim, std::nullopt);
  ASSERT_TRUE(outcome);
  ASSERT_EQ(*outcome, d.c_.expected);
  d.reference_ = *outcome;
  Observed after = observe(sim);
  if (d.c_.contract == Contract::kRefusal) {
    std::string changed = differences(before, after);
    EXPECT_TRUE(changed.empty()) << "a refusal changed the state:" << changed;
  } else {
    EXPECT_FALSE(same(before, after)) << "the call changes nothing: the case is wrong";
  }

  sim.revert();
  std::string problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "after revert():" << problems;
  sim.revert();
  problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "after a second revert():" << problems;
  // Still working: the call again, kept this time.
  std::optional<Outcome> again = d.run(sim, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, d.reference_) << "the call after revert()";
  Observed kept = observe(sim);
  sim.commit();
  sim.revert();
  problems = state_problems(sim, kept);
  EXPECT_TRUE(problems.empty()) << "revert() after commit():" << problems;
}

std::vector<Case> revertible_cases() {
  std::vector<Case> out;
  for (const Case& c : netsim_alloc_cases()) {
    if (c.contract == Contract::kChange || c.contract == Contract::kRefusal) out.push_back(c);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Calls, RevertTest, ::testing::ValuesIn(revertible_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// The other exception run_until_blocked() lets through: one from the interrupt check, here at
// its first call, after kInterruptCheckInterval steps. The run must leave the simulator as it was.
TEST(RunUntilBlockedInterrupt, AnExceptionFromTheCheckLeavesTheSimulatorAsItWas) {
  struct CheckFailed {};
  Bench b;
  b.build({node("a").out("o"), node("b").in("x")}, {edge("a.o", "b.x")});
  b.packets_at(on_edge("a.o", "b.x"), kInterruptCheckInterval + 2);  // one step each
  NetSim& sim = b.sim();
  sim.commit();
  Observed before = observe(sim);
  int calls = 0;
  bool thrown = false;
  try {
    (void)sim.run_until_blocked([&]() -> bool {
      ++calls;
      throw CheckFailed{};
    });
  } catch (const CheckFailed&) {
    thrown = true;
  }
  ASSERT_TRUE(thrown);
  EXPECT_EQ(calls, 1);
  std::string problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "after the exception:" << problems;
  sim.revert();
  problems = state_problems(sim, before);
  EXPECT_TRUE(problems.empty()) << "revert() after the exception:" << problems;
  // And the run still works.
  RunUntilBlockedResult run = sim.run_until_blocked();
  EXPECT_EQ(run.steps, kInterruptCheckInterval + 2);
  EXPECT_TRUE(sim.is_blocked());
  EXPECT_EQ(broken_invariants(sim), "");
}

// The allocator itself: every form of operator new fails where armed, and only there.
TEST(FailingAllocator, FailsEveryFormOfNewWhereArmed) {
  struct Form {
    const char* name;
    std::function<bool()> allocates;  // whether it got memory (false: threw or returned null)
  };
  auto throws = [](auto allocate) {
    return [allocate]() -> bool {
      try {
        allocate();
        return true;
      } catch (const std::bad_alloc&) {
        return false;
      }
    };
  };
  const std::align_val_t wide{64};
  const Form forms[] = {
      {"new", throws([] { ::operator delete(::operator new(8)); })},
      {"new[]", throws([] { ::operator delete[](::operator new[](8)); })},
      {"aligned new", throws([&] { ::operator delete(::operator new(8, wide), wide); })},
      {"aligned new[]", throws([&] { ::operator delete[](::operator new[](8, wide), wide); })},
      {"nothrow new",
       [] {
         void* p = ::operator new(8, std::nothrow);
         ::operator delete(p, std::nothrow);
         return p != nullptr;
       }},
      {"nothrow new[]",
       [] {
         void* p = ::operator new[](8, std::nothrow);
         ::operator delete[](p, std::nothrow);
         return p != nullptr;
       }},
      {"nothrow aligned new",
       [&] {
         void* p = ::operator new(8, wide, std::nothrow);
         ::operator delete(p, wide, std::nothrow);
         return p != nullptr;
       }},
      {"nothrow aligned new[]",
       [&] {
         void* p = ::operator new[](8, wide, std::nothrow);
         ::operator delete[](p, wide, std::nothrow);
         return p != nullptr;
       }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    uint64_t live = live_allocations();
    bool got[4];
    {
      Armed armed(1, FailureMode::kOnce);
      for (bool& g : got) g = form.allocates();
      EXPECT_EQ(allocations_since_arm(), 4u);
      EXPECT_TRUE(failure_happened());
    }
    EXPECT_EQ(std::vector<bool>(got, got + 4), (std::vector<bool>{true, false, true, true}));
    {
      Armed armed(1, FailureMode::kFromThenOn);
      for (bool& g : got) g = form.allocates();
    }
    EXPECT_EQ(std::vector<bool>(got, got + 4), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(form.allocates());  // disarmed
    EXPECT_EQ(live_allocations(), live);
  }
  // An aligned block is aligned.
  void* p = ::operator new(1, wide);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  ::operator delete(p, wide);
}

}  // namespace
}  // namespace testing_alloc
}  // namespace vantle
