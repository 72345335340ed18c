#include "graph/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle {
namespace {

uint32_t add(NameIndex& index, const std::string& name, uint32_t number) {
  return index.insert(name, NameIndex::hash(name), number);
}
uint32_t find(const NameIndex& index, const std::string& name) {
  return index.find(name, NameIndex::hash(name));
}

TEST(NameIndex, EmptyIndexFindsNothing) {
  NameIndex index;
  EXPECT_EQ(find(index, ""), kNone);
  EXPECT_EQ(find(index, "a"), kNone);
  index.reserve(0, 0);
  EXPECT_EQ(find(index, "a"), kNone);
}

// Whatever room was reserved, every name keeps its first number, and a name that is only a
// prefix, an extension or a one-byte change of a stored one is not found.
TEST(NameIndex, KeepsTheFirstNumberOfEveryNameThroughGrowth) {
  for (size_t room : {0, 10, 5000}) {
    NameIndex index;
    index.reserve(room, 4 * room);
    std::vector<std::string> names = {"", "a", std::string("a\0b", 3), "ab", "ba"};
    for (int i = 0; i < 3000; ++i) names.push_back("node-" + std::to_string(i));
    names.push_back(std::string(300, 'x'));
    for (uint32_t n = 0; n < names.size(); ++n) ASSERT_EQ(add(index, names[n], n), kNone);
    EXPECT_EQ(index.size(), names.size());
    for (uint32_t n = 0; n < names.size(); ++n) {
      EXPECT_EQ(add(index, names[n], 9999), n) << names[n];  // known: nothing is stored
      EXPECT_EQ(find(index, names[n]), n) << names[n];
    }
    EXPECT_EQ(index.size(), names.size());
    for (const std::string absent : {"b", "abc", "node-3000", "node-", "ode-1", "Node-1"}) {
      EXPECT_EQ(find(index, absent), kNone) << absent;
    }
    EXPECT_EQ(find(index, std::string("a\0", 2)), kNone);
    EXPECT_EQ(find(index, std::string(299, 'x')), kNone);
    EXPECT_EQ(find(index, std::string(300, 'y')), kNone);
  }
}

TEST(NameIndex, TellsNamesWithEqualHashesApartByTheirTexts) {
  NameIndex index;
  index.reserve(4, 16);
  // Four names under one hash: each is found by its text alone.
  const char* names[] = {"p", "q", "pp", "r"};
  for (uint32_t n = 0; n < 4; ++n) ASSERT_EQ(index.insert(names[n], 42, n), kNone);
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(index.find(names[n], 42), n);
  EXPECT_EQ(index.find("s", 42), kNone);
  EXPECT_EQ(index.insert("pp", 42, 7), 2u);
}

TEST(NameIndex, ACopyIsIndependent) {
  NameIndex index;
  add(index, "a", 0);
  NameIndex copy = index;
  add(copy, "b", 1);
  EXPECT_EQ(find(copy, "a"), 0u);
  EXPECT_EQ(find(index, "b"), kNone);
}

}  // namespace
}  // namespace vantle
