/*
 * Tests for the graph's value types. fixed_hash and append_hash_bytes turn port types, port
 * references and edges into byte streams and fixed signed 64-bit hashes, whose expected values are
 * pinned so that any change to the stream layout shows up here. siphash13 is checked on its own at
 * the 8-byte block boundaries. The file also tests equality and std hashing of PortRef and Edge,
 * deep copying of Node, and the insertion order of OrderedMap.
 */
#include "graph/types.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "graph/siphash.h"
#include "support/graph_fixture.h"

namespace vantle {
namespace {

using namespace fixture;

TEST(FixedHash, MatchesTheFixedValues) {
  EXPECT_EQ(fixed_hash(PortType::Input), -4800647303603446203LL);
  EXPECT_EQ(fixed_hash(PortType::Output), 2206609067086327257LL);
  EXPECT_EQ(fixed_hash(PortRef{"a", PortType::Input, "x"}), 8069347297769235466LL);
  // a.out.x -> b.in.y: the source's stream followed by the target's.
  EXPECT_EQ(fixed_hash(edge("a.x", "b.y")), 5823167384095112980LL);
}

TEST(FixedHash, StreamTerminatesEachTextSoFieldsCannotShift) {
  // Without the 0xFF terminators "ab"+"c" and "a"+"bc" would hash alike.
  EXPECT_NE(fixed_hash(PortRef{"ab", PortType::Input, "c"}),
            fixed_hash(PortRef{"a", PortType::Input, "bc"}));
  std::string bytes;
  append_hash_bytes(PortRef{"a", PortType::Output, ""}, bytes);
  // An empty port name still adds its terminator, so the stream ends with 0xFF; the length 11 is
  // passed because the expected bytes contain zeros.
  EXPECT_EQ(bytes, std::string("a\xff\x01\0\0\0\0\0\0\0\xff", 11));
}

// SipHash-1-3 with zero keys over the bytes 0, 1, ..., n-1: lengths around the 8-byte block
// boundaries, where the tail handling differs.
struct SipCase {
  size_t length;
  int64_t expected;
};

class SipHashVectors : public ::testing::TestWithParam<SipCase> {};

TEST_P(SipHashVectors, MatchesReference) {
  std::string data;
  // Each byte is its own position, so length n gives the bytes 0 to n - 1.
  for (size_t i = 0; i < GetParam().length; ++i) data += static_cast<char>(i);
  // The hash's unsigned result is cast to signed to match the constants.
  EXPECT_EQ(static_cast<int64_t>(siphash13(0, 0, data)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    BlockBoundaries, SipHashVectors,
    ::testing::Values(SipCase{1, 7541581120933061747LL}, SipCase{7, 3389392686435873370LL},
                      SipCase{8, -1525574692105212182LL}, SipCase{9, 8471974163824919394LL},
                      SipCase{15, -932606700130547222LL}, SipCase{16, -8542738587087157833LL},
                      SipCase{17, 5225236159122152477LL}),
    [](const ::testing::TestParamInfo<SipCase>& info) {
      // Names such as Length8 show which boundary case failed.
      return "Length" + std::to_string(info.param.length);
    });

TEST(PortRefEquality, EveryFieldCounts) {
  const PortRef a = out_ref("a.x");
  EXPECT_EQ(a, out_ref("a.x"));
  // Changing only the port type makes the refs unequal.
  EXPECT_NE(a, in_ref("a.x"));
  EXPECT_NE(a, out_ref("b.x"));
  EXPECT_NE(a, out_ref("a.y"));
}

TEST(EdgeEquality, AllSixFieldsCount) {
  const Edge e = edge("a.x", "b.y");
  EXPECT_EQ(e, edge("a.x", "b.y"));
  EXPECT_NE(e, edge("a.x2", "b.y"));
  EXPECT_NE(e, edge("a.x", "b.y2"));
  // The same names with both ends typed as inputs, or both as outputs, make different edges.
  EXPECT_NE(e, (Edge{in_ref("a.x"), in_ref("b.y")}));
  EXPECT_NE(e, (Edge{out_ref("a.x"), out_ref("b.y")}));
}

TEST(ValueHashing, KeysDifferingOnlyInPortTypeAreDistinct) {
  // The repeated in_ref collapses, while the out_ref with the same names stays, which leaves two.
  std::unordered_set<PortRef> ports{in_ref("a.x"), out_ref("a.x"), in_ref("a.x")};
  EXPECT_EQ(ports.size(), 2u);
  std::unordered_set<Edge> edges{edge("a.x", "b.y"), edge("a.x", "b.y"),
                                 Edge{in_ref("a.x"), in_ref("b.y")}};
  // The repeated edge likewise collapses, while the all-input edge remains.
  EXPECT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges.count(edge("a.x", "b.y")), 1u);
}

TEST(NodeCopy, IsDeep) {
  Node original = node("n").in("i").out("o");
  SalvoCondition condition;
  condition.max_salvos = MaxSalvos::finite(1);
  condition.ports.emplace("i", PacketCount::count(0));
  condition.term = not_term(port_is("i", PortState::full()));
  original.in_salvo_conditions.insert_or_assign("c", condition);
  original.dependency_request_config = DependencyRequestConfig{
      {DependencyRequestTrigger::OnStartup, DependencyRequestTrigger::OnStartup}, "label"};

  // The copy's ports, salvo condition and request label are changed next; the checks show that the
  // original keeps its own.
  Node copy = original;
  copy.in_ports.clear();
  copy.in_salvo_conditions.insert_or_assign("c", SalvoCondition{});
  copy.dependency_request_config->label = "changed";

  EXPECT_EQ(original.in_ports.size(), 1u);
  const SalvoCondition* kept = original.in_salvo_conditions.find("c");
  ASSERT_NE(kept, nullptr);
  // The original's condition still holds its Not term over port "i".
  EXPECT_EQ(kept->term.kind(), SalvoConditionTerm::Kind::Not);
  EXPECT_EQ(kept->term.inner().port_name(), "i");
  EXPECT_EQ(original.dependency_request_config->label, "label");
  EXPECT_EQ(original.dependency_request_config->triggers.size(), 2u);
}

TEST(OrderedMapTest, KeepsInsertionOrderAndReassignsInPlace) {
  OrderedMap<int> map;
  map.insert_or_assign("z", 1);
  map.insert_or_assign("a", 2);
  map.insert_or_assign("m", 3);
  // Reassigning "z" keeps its first position and takes the new value 4.
  map.insert_or_assign("z", 4);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(0), (std::pair<std::string, int>("z", 4)));
  EXPECT_EQ(map.at(1).first, "a");
  EXPECT_EQ(map.at(2).first, "m");
  EXPECT_EQ(*map.find("m"), 3);
  EXPECT_EQ(map.find("q"), nullptr);
}

}  // namespace
}  // namespace vantle
