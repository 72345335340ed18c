#include "graph/number_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantle {
namespace {

// Names kept in an array and indexed by their position, with a hash function of the test's
// choosing (a constant one makes every key collide).
class Names {
 public:
  explicit Names(std::function<size_t(const std::string&)> hash) : hash_(std::move(hash)) {}

  // The position of `name`: the one it was given before, or a new one.
  uint32_t add(const std::string& name) {
    const auto next = static_cast<uint32_t>(names_.size());
    const uint32_t old = index_.insert(hash_(name), next, same(name));
    if (old != kNone) return old;
    names_.push_back(name);
    return next;
  }
  uint32_t find(const std::string& name) const { return index_.find(hash_(name), same(name)); }
  size_t size() const { return index_.size(); }

 private:
  std::function<bool(uint32_t)> same(const std::string& name) const {
    return [this, name](uint32_t n) { return names_[n] == name; };
  }

  std::function<size_t(const std::string&)> hash_;
  std::vector<std::string> names_;
  NumberIndex index_;
};

TEST(NumberIndex, EmptyIndexFindsNothing) {
  NumberIndex index;
  EXPECT_EQ(index.find(42, [](uint32_t) { return true; }), kNone);
  EXPECT_EQ(index.size(), 0u);
}

TEST(NumberIndex, KeepsEveryNumberThroughGrowthAndReturnsTheOldOneForAKnownKey) {
  Names names{std::hash<std::string>()};
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(names.add("k" + std::to_string(i)), uint32_t(i));
  EXPECT_EQ(names.size(), 5000u);
  EXPECT_EQ(names.add("k1234"), 1234u);  // already there: no new entry
  EXPECT_EQ(names.size(), 5000u);
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(names.find("k" + std::to_string(i)), uint32_t(i));
  EXPECT_EQ(names.find("k5000"), kNone);
}

TEST(NumberIndex, TellsCollidingKeysApartByAskingTheCaller) {
  Names names{[](const std::string&) { return size_t{7}; }};
  for (int i = 0; i < 100; ++i) ASSERT_EQ(names.add("c" + std::to_string(i)), uint32_t(i));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(names.find("c" + std::to_string(i)), uint32_t(i));
  EXPECT_EQ(names.find("c100"), kNone);
}

}  // namespace
}  // namespace vantle
