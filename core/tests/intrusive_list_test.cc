#include "base/intrusive_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "base/none.h"

namespace vantle {
namespace {

struct Record {
  uint32_t prev = kNone;
  uint32_t next = kNone;
};

// A list through a table of records, beside the order it must have.
class Linked {
 public:
  explicit Linked(uint32_t records) : records_(records) {}
  // The records, as the list operations reach them.
  auto at() {
    return [this](uint32_t p) -> Record& { return records_[p]; };
  }

  void link_after(uint32_t p, uint32_t prev) {
    list_.link_after(p, prev, at());
    model_.insert(prev == kNone ? model_.begin() : std::next(find(prev)), p);
  }
  void unlink(uint32_t p) {
    list_.unlink(p, at());
    model_.erase(find(p));
    EXPECT_EQ(records_[p].prev, kNone);
    EXPECT_EQ(records_[p].next, kNone);
  }
  bool holds(uint32_t p) const {
    return std::find(model_.begin(), model_.end(), p) != model_.end();
  }
  const std::list<uint32_t>& model() const { return model_; }

  // The list walked both ways agrees with the model, and its ends and size too.
  void check() const {
    std::vector<uint32_t> forward;
    for (uint32_t p = list_.head; p != kNone && forward.size() <= records_.size();
         p = records_[p].next)
      forward.push_back(p);
    std::vector<uint32_t> backward;
    for (uint32_t p = list_.tail; p != kNone && backward.size() <= records_.size();
         p = records_[p].prev)
      backward.push_back(p);
    std::reverse(backward.begin(), backward.end());
    const std::vector<uint32_t> expected(model_.begin(), model_.end());
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(list_.size, expected.size());
  }

 private:
  std::list<uint32_t>::iterator find(uint32_t p) {
    return std::find(model_.begin(), model_.end(), p);
  }

  std::vector<Record> records_;
  IntrusiveList<> list_;
  std::list<uint32_t> model_;
};

TEST(IntrusiveList, LinksAndUnlinksAtEveryPlace) {
  Linked l(6);
  l.check();
  l.link_after(0, kNone);  // the only record
  l.check();
  l.link_after(1, 0);      // after the tail
  l.link_after(2, kNone);  // at the front
  l.link_after(3, 2);      // in the middle
  l.check();
  ASSERT_EQ(l.model(), (std::list<uint32_t>{2, 3, 0, 1}));
  for (uint32_t p : {0u, 2u, 1u, 3u}) {  // middle, head, tail, the last one
    l.unlink(p);
    l.check();
  }
  l.link_after(4, kNone);  // an emptied list takes a record again
  l.check();
}

TEST(IntrusiveList, AgreesWithAListUnderRandomChanges) {
  constexpr uint32_t kRecords = 12;
  std::mt19937 random(7);
  Linked l(kRecords);
  for (int step = 0; step < 2000; ++step) {
    const uint32_t p = random() % kRecords;
    if (l.holds(p)) {
      l.unlink(p);
    } else {
      // After a random member, or at the front.
      const std::vector<uint32_t> members(l.model().begin(), l.model().end());
      const size_t pick = random() % (members.size() + 1);
      l.link_after(p, pick == members.size() ? kNone : members[pick]);
    }
    l.check();
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace vantle
