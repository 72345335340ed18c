// Result: a value or an error, each made, moved, copied and destroyed exactly once per owner.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/fault.h"
#include "base/result.h"

namespace vantle {
namespace {

// Counts the objects alive, so that a missed or doubled destructor shows.
struct Counted {
  static inline int alive = 0;
  explicit Counted(std::string t) : text(std::move(t)) { ++alive; }
  Counted(const Counted& other) : text(other.text) { ++alive; }
  Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++alive; }
  Counted& operator=(const Counted&) = delete;
  Counted& operator=(Counted&&) = delete;
  ~Counted() { --alive; }
  std::string text;
};

using R = Result<Counted, Counted>;

R value(const char* text) { return Counted(text); }
R error(const char* text) { return Err(Counted(text)); }

TEST(ResultTest, HoldsAValueOrAnErrorAndDestroysItOnce) {
  {
    R v = value("v");
    R e = error("e");
    EXPECT_TRUE(v.ok());
    EXPECT_FALSE(e.ok());
    EXPECT_EQ(v.value().text, "v");
    EXPECT_EQ(e.error().text, "e");
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(std::move(v).value().text, "v");
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(ResultTest, CopiesMovesAndAssignmentsKeepEachSide) {
  {
    R v = value("v");
    R e = error("e");
    R v_copy = v;
    R e_moved = std::move(e);
    EXPECT_EQ(v_copy.value().text, "v");
    EXPECT_EQ(e_moved.error().text, "e");
    v_copy = e_moved;  // a value replaced by an error
    ASSERT_FALSE(v_copy.ok());
    EXPECT_EQ(v_copy.error().text, "e");
    e_moved = std::move(v);  // an error replaced by a value
    ASSERT_TRUE(e_moved.ok());
    EXPECT_EQ(e_moved.value().text, "v");
    R& self = e_moved;
    e_moved = self;  // assignment to itself changes nothing
    EXPECT_EQ(e_moved.value().text, "v");
    EXPECT_EQ(Counted::alive, 4);  // one in each of the four, the moved-from ones included
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(ResultTest, TheMacrosPassTheErrorOnAndTheValueOut) {
  auto twice = [](R r) -> Result<std::string, Counted> {
    ASSIGN_OR_RETURN(Counted c, std::move(r));
    return c.text + c.text;
  };
  EXPECT_EQ(twice(value("ab")).value(), "abab");
  EXPECT_EQ(twice(error("no")).error().text, "no");
  auto check = [](R r) -> Status<Counted> {
    RETURN_IF_ERROR(std::move(r));
    return Unit{};
  };
  EXPECT_TRUE(check(value("x")).ok());
  EXPECT_EQ(check(error("y")).error().text, "y");
  EXPECT_EQ(Counted::alive, 0);
}

// Reading the side a result does not hold is a fault in every build, not undefined behaviour.
TEST(ResultTest, ReadingTheSideItDoesNotHoldIsAFault) {
  {
    R v = value("v");
    R e = error("e");
    const R& const_v = v;
    const R& const_e = e;
    EXPECT_THROW((void)e.value(), InternalFault);
    EXPECT_THROW((void)const_e.value(), InternalFault);
    EXPECT_THROW((void)error("t").value(), InternalFault);
    EXPECT_THROW((void)v.error(), InternalFault);
    EXPECT_THROW((void)const_v.error(), InternalFault);
    EXPECT_THROW((void)value("t").error(), InternalFault);
    EXPECT_EQ(v->text, "v");  // the unchecked reads, after ok()
    EXPECT_EQ((*const_v).text, "v");
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
}  // namespace vantle
