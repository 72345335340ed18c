/*
 * Tests that salvo condition terms evaluate correctly against per-port packet counts and port
 * capacities, and covers the term helpers: collecting port names, measuring depth, moving, and the
 * nesting-depth limit. A parameter table checks each PortState on one port. Where a state has an
 * exact opposite, the table also checks that the opposite gives the reverse result. Other tests
 * cover constant terms, how And, Or and Not combine, short-circuiting seen through a probe
 * callback, and the rule that trees deeper than kMaxTermDepth are refused while trees at the limit
 * still work.
 */
#include "graph/term.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/graph_fixture.h"

namespace vantle {
namespace {

using namespace fixture;

using Counts = std::unordered_map<std::string, uint64_t>;

// Ports: "inf" unlimited, "cap0" Finite(0), "cap2" Finite(2); "ghost" is in no port map.
PortMap test_ports() {
  // Because "ghost" has no entry here, its capacity is unknown and it can never count as full.
  return PortMap{{"inf", Port{PortSlotSpec::infinite()}},
                 {"cap0", Port{PortSlotSpec::finite(0)}},
                 {"cap2", Port{PortSlotSpec::finite(2)}}};
}

// One table row: the port to test, its packet count, the state to ask about, and whether the term
// should hold.
struct StateCase {
  const char* name;
  const char* port;
  uint64_t count;  // Packets at the port; put into the counts map when in_counts.
  // When false, the port is left out of the counts map, so the test relies on a missing port
  // counting as 0 rather than on an explicit zero.
  bool in_counts;
  PortState state;
  bool holds;
};

class PortStateTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(PortStateTable, Evaluates) {
  const StateCase& c = GetParam();
  Counts counts;
  if (c.in_counts) counts[c.port] = c.count;
  const SalvoConditionTerm term = port_is(c.port, c.state);
  EXPECT_EQ(evaluate_term(term, counts, test_ports()), c.holds);
  // The opposite states are exact opposites.
  PortState opposite = c.state;
  // Only Empty/NonEmpty and Full/NonFull are paired. The numeric comparisons fall to default and
  // skip the second check. For example, Cap2FullAt2 holds, so non_full on the same count must
  // evaluate false.
  bool has_opposite = true;
  switch (c.state.kind) {
    case PortState::Kind::Empty:
      opposite = PortState::non_empty();
      break;
    case PortState::Kind::NonEmpty:
      opposite = PortState::empty();
      break;
    case PortState::Kind::Full:
      opposite = PortState::non_full();
      break;
    case PortState::Kind::NonFull:
      opposite = PortState::full();
      break;
    default:
      has_opposite = false;
  }
  if (has_opposite) {
    EXPECT_EQ(evaluate_term(port_is(c.port, opposite), counts, test_ports()), !c.holds);
  }
}

// The largest uint64_t. It puts counts and thresholds at the very top of the range.
constexpr uint64_t kMax = 18446744073709551615ULL;

// The lambda turns each row's name into the test's name, so a failure shows the row directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortStateTable,
    ::testing::Values(
        // A port in neither map counts 0 and has no limit.
        StateCase{"GhostEmpty", "ghost", 0, false, PortState::empty(), true},
        StateCase{"GhostNonFull", "ghost", 0, false, PortState::non_full(), true},
        StateCase{"GhostEquals0", "ghost", 0, false, PortState::equals(0), true},
        StateCase{"GhostAtMost5", "ghost", 0, false, PortState::equals_or_less_than(5), true},
        StateCase{"GhostAtLeast0", "ghost", 0, false, PortState::equals_or_greater_than(0), true},
        StateCase{"GhostLessThan0", "ghost", 0, false, PortState::less_than(0), false},
        StateCase{"GhostGreaterThan5", "ghost", 0, false, PortState::greater_than(5), false},
        // Finite(0) is full even without packets.
        StateCase{"Cap0Full", "cap0", 0, false, PortState::full(), true},
        StateCase{"Cap2FullAt2", "cap2", 2, true, PortState::full(), true},
        StateCase{"Cap2FullAbove", "cap2", 3, true, PortState::full(), true},
        StateCase{"Cap2NotFullAt1", "cap2", 1, true, PortState::full(), false},
        StateCase{"InfiniteNeverFull", "inf", kMax, true, PortState::full(), false},
        // Counted but not in the port map: never full.
        StateCase{"CountedGhostNotFull", "ghost", 9, true, PortState::full(), false},
        StateCase{"NonEmpty", "inf", 1, true, PortState::non_empty(), true},
        StateCase{"EqualsHit", "inf", 3, true, PortState::equals(3), true},
        StateCase{"EqualsMiss", "inf", 4, true, PortState::equals(3), false},
        StateCase{"LessThanEdge", "inf", 3, true, PortState::less_than(3), false},
        StateCase{"GreaterThanEdge", "inf", 3, true, PortState::greater_than(2), true},
        StateCase{"AtMostEdge", "inf", 3, true, PortState::equals_or_less_than(3), true},
        StateCase{"AtLeastEdge", "inf", 2, true, PortState::equals_or_greater_than(3), false},
        StateCase{"AtLeastHuge", "inf", kMax, true, PortState::equals_or_greater_than(kMax), true}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

// An empty And holds and an empty Or does not, so Not reverses each. With empty maps, "p" counts
// 0, so empty_p holds. Two Nots keep it true and three make it false.
TEST(EvaluateTerm, ConstantsNotChainsAndEmptyLists) {
  const Counts none;
  const PortMap ports;
  EXPECT_TRUE(evaluate_term(SalvoConditionTerm::make_true(), none, ports));
  EXPECT_FALSE(evaluate_term(SalvoConditionTerm::make_false(), none, ports));
  EXPECT_TRUE(evaluate_term(SalvoConditionTerm(), none, ports));  // Default is True.
  EXPECT_TRUE(evaluate_term(and_term({}), none, ports));
  EXPECT_FALSE(evaluate_term(or_term({}), none, ports));
  EXPECT_FALSE(evaluate_term(not_term(and_term({})), none, ports));
  EXPECT_TRUE(evaluate_term(not_term(or_term({})), none, ports));
  const SalvoConditionTerm empty_p = port_is("p", PortState::empty());
  EXPECT_TRUE(evaluate_term(not_term(not_term(empty_p)), none, ports));
  EXPECT_FALSE(evaluate_term(not_term(not_term(not_term(empty_p))), none, ports));
}

// Only "a" has packets. "b" has no entry, so it counts 0 and its non_empty term fails. The And is
// false, while the Or holds whichever operand comes first.
TEST(EvaluateTerm, AndOrCombineInOrder) {
  const Counts counts{{"a", 1}};
  const PortMap ports;
  const auto a_full = port_is("a", PortState::non_empty());
  const auto b_full = port_is("b", PortState::non_empty());
  EXPECT_FALSE(evaluate_term(and_term({a_full, b_full}), counts, ports));
  EXPECT_TRUE(evaluate_term(or_term({b_full, a_full}), counts, ports));
  EXPECT_TRUE(evaluate_term(and_term({a_full, not_term(b_full)}), counts, ports));
}

// The probe records every port it is asked about. The first two terms are settled by their
// constant operand, so p is never read. In the third, q must report empty for the And to continue
// to not(p), which fails. Evaluation then stops before reaching r.
TEST(EvaluateTerm, AndAndOrStopEarly) {
  std::vector<std::string> probed;
  auto probe = [&](const std::string& name) {
    probed.push_back(name);
    return PortProbe{};
  };
  const auto p = port_is("p", PortState::empty());
  const auto q = port_is("q", PortState::empty());
  EXPECT_FALSE(evaluate_term_with(and_term({SalvoConditionTerm::make_false(), p}), probe));
  EXPECT_TRUE(evaluate_term_with(or_term({SalvoConditionTerm::make_true(), p}), probe));
  EXPECT_TRUE(probed.empty());
  EXPECT_FALSE(
      evaluate_term_with(and_term({q, not_term(p), port_is("r", PortState::empty())}), probe));
  EXPECT_EQ(probed, (std::vector<std::string>{"q", "p"}));
}

// Here a count function replaces the counts map, but capacities still come from ports. cap2
// reports 2 against Finite(2), so it is full; inf has no limit and is never full.
TEST(EvaluateTerm, CallbackFormReadsCountsAndCapacities) {
  const PortMap ports = test_ports();
  auto count_of = [](const std::string& name) -> uint64_t { return name == "cap2" ? 2 : 0; };
  EXPECT_TRUE(evaluate_term(port_is("cap2", PortState::full()), count_of, ports));
  EXPECT_FALSE(evaluate_term(port_is("inf", PortState::full()), count_of, ports));
}

// Names are gathered from every branch, including under Not. Repeats collapse because the output
// is a set, and a second call adds to the set rather than clearing it.
TEST(CollectTermPorts, GathersEveryPortNameOnce) {
  std::unordered_set<std::string> names;
  collect_term_ports(
      and_term({port_is("a", PortState::empty()), not_term(port_is("a", PortState::full())),
                or_term({port_is("b", PortState::non_empty())})}),
      names);
  EXPECT_EQ(names, (std::unordered_set<std::string>{"a", "b"}));
  collect_term_ports(not_term(port_is("c", PortState::empty())), names);
  EXPECT_EQ(names.size(), 3u);  // Adds to what the set holds.

  std::unordered_set<std::string> none;
  collect_term_ports(SalvoConditionTerm::make_true(), none);
  EXPECT_TRUE(none.empty());
}

// A leaf or an empty And is one level. Or over Not(Not(True)) stacks four levels: Or, Not, Not,
// True.
TEST(TermDepth, CountsLevels) {
  EXPECT_EQ(port_is("p", PortState::empty()).depth(), 1u);
  EXPECT_EQ(and_term({}).depth(), 1u);
  EXPECT_EQ(
      or_term({SalvoConditionTerm::make_true(), not_term(not_term(SalvoConditionTerm()))}).depth(),
      4u);
}

// A moved-from term becomes True with depth 1, so it can still be read and evaluated.
TEST(TermMove, LeavesTheSourceTrue) {
  SalvoConditionTerm source = not_term(port_is("p", PortState::full()));
  SalvoConditionTerm target = std::move(source);
  EXPECT_EQ(target.kind(), SalvoConditionTerm::Kind::Not);
  EXPECT_EQ(target.depth(), 2u);
  // A moved-from Not would otherwise have no inner term to read.
  EXPECT_EQ(source.kind(), SalvoConditionTerm::Kind::True);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.depth(), 1u);
  EXPECT_TRUE(evaluate_term(source, Counts{}, PortMap{}));
  // Moving back the other way leaves target as True in the same way.
  source = std::move(target);
  EXPECT_EQ(source.inner().port_name(), "p");
  EXPECT_EQ(target.kind(), SalvoConditionTerm::Kind::True);  // NOLINT(bugprone-use-after-move)
}

// Builds Not(Not(...(True))) of the given depth, level by level.
Result<SalvoConditionTerm, TermTooDeep> not_chain(uint32_t depth) {
  SalvoConditionTerm t = SalvoConditionTerm::make_true();
  for (uint32_t d = 2; d <= depth; ++d) {
    auto next = SalvoConditionTerm::make_not(std::move(t));
    if (!next.ok()) return next;
    t = std::move(next).value();
  }
  return t;
}

TEST(TermDepth, TreesAtTheLimitWorkAndDeeperOnesAreRefused) {
  // The chain has an odd number of Nots around True, so it evaluates false.
  auto deepest = not_chain(kMaxTermDepth);
  ASSERT_TRUE(deepest.ok());
  EXPECT_EQ(deepest.value().depth(), kMaxTermDepth);
  // Depth 1000 holds 999 Nots around True.
  EXPECT_FALSE(evaluate_term(deepest.value(), Counts{}, PortMap{}));

  // One more wrapper would make the depth 1001. That depth is refused and reported in the error.
  // make_and and make_or refuse too, because any parent of the deepest term is one level too deep.
  auto refused = SalvoConditionTerm::make_not(deepest.value());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().depth, kMaxTermDepth + 1);
  EXPECT_EQ(refused.error().message(),
            "salvo condition term exceeds the maximum nesting depth of 1000");
  EXPECT_FALSE(SalvoConditionTerm::make_and({SalvoConditionTerm(), deepest.value()}).ok());
  EXPECT_FALSE(SalvoConditionTerm::make_or({deepest.value()}).ok());

  // And/Or nesting at the limit: recursion in evaluation, collection, copy and destruction.
  SalvoConditionTerm nested = port_is("p", PortState::empty());
  // Odd d wraps the term in And and even d in Or. Each wrapper has one child, so the result is
  // still decided by the Empty leaf on the unmapped "p", which holds.
  for (uint32_t d = 2; d <= kMaxTermDepth; ++d) {
    nested = (d % 2 ? and_term({std::move(nested)}) : or_term({std::move(nested)}));
  }
  EXPECT_EQ(nested.depth(), kMaxTermDepth);
  const SalvoConditionTerm copy = nested;
  EXPECT_TRUE(evaluate_term(copy, Counts{}, PortMap{}));
  std::unordered_set<std::string> names;
  collect_term_ports(copy, names);
  EXPECT_EQ(names.size(), 1u);
  // Wrapping the limit-depth tree once more is refused for And as well.
  EXPECT_FALSE(SalvoConditionTerm::make_and({nested}).ok());
}

}  // namespace
}  // namespace vantle
