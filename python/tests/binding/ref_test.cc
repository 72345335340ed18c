// Ref's release of the last references that a call lets go of (binding/ref.h), in an embedded
// interpreter. Each test drops objects of a str subclass whose finalizer counts itself.
#include <gtest/gtest.h>

#include "vantle_py/binding/entry.h"

namespace vantle::py {
namespace {

// Runs `body` as a module call does and returns what it returned. The tests drop the last
// reference to an item only inside such a call, as the module does.
template <typename F>
Ref call(F&& body) {
  return Ref::steal(entry([&]() -> Result<Ref, Error> {
    body();
    return none();
  }));
}

class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    Py_InitializeEx(0);
    (void)call([] {
      Ref code = Ref::steal(Py_CompileString(
          "finalized = []\n"
          "class Item(str):\n"
          "    def __del__(self):\n"
          "        finalized.append(1)\n",
          "<test>", Py_file_input));
      ASSERT_TRUE(code);
      PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
      ASSERT_TRUE(Ref::steal(PyEval_EvalCode(code.get(), globals, globals)));
    });
  }
};

// The __main__ attribute `name` (borrowed).
PyObject* main_attribute(const char* name) {
  PyObject* main = PyImport_AddModule("__main__");
  Ref attribute = Ref::steal(PyObject_GetAttrString(main, name));
  return attribute.get();  // __main__ keeps it
}

// How many items were finalized since the last call, which forgets them.
Py_ssize_t take_finalized() {
  PyObject* finalized = main_attribute("finalized");
  const Py_ssize_t n = PyList_Size(finalized);
  EXPECT_EQ(PyList_SetSlice(finalized, 0, n, nullptr), 0);
  return n;
}

// A new item, the only reference to it.
Ref new_item() {
  Ref item = Ref::steal(PyObject_CallFunction(main_attribute("Item"), "s", "x"));
  EXPECT_TRUE(item);
  return item;
}

TEST(SetAside, WhatACallLetsGoOfIsReleasedWhenItEnds) {
  take_finalized();
  Ref result = call([] {
    { Ref item = new_item(); }
    EXPECT_EQ(take_finalized(), 0);  // not inside the destructor
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(take_finalized(), 1);
}

TEST(SetAside, HasNoLimit) {
  take_finalized();
  (void)call([] {
    for (int i = 0; i < 10'000; ++i) Ref item = new_item();
    EXPECT_EQ(take_finalized(), 0);
  });
  EXPECT_EQ(take_finalized(), 10'000);
}

TEST(SetAside, ASafePointReleasesWhatWasLetGoOfSoFar) {
  take_finalized();
  (void)call([] {
    for (int i = 0; i < 20; ++i) Ref item = new_item();
    release_set_aside_here();
    EXPECT_EQ(take_finalized(), 20);
    Ref kept = new_item();
    release_set_aside_here();
    EXPECT_EQ(take_finalized(), 0);
  });
  EXPECT_EQ(take_finalized(), 1);
}

TEST(SetAside, AnotherReferenceIsDroppedAtOnce) {
  (void)call([] {
    Ref item = new_item();
    Ref copy = Ref::borrow(item);
    EXPECT_EQ(Py_REFCNT(item.get()), 2);
    copy = Ref();
    EXPECT_EQ(Py_REFCNT(item.get()), 1);
  });
}

// A release outside any module call would run Python code inside the destructor: a debug
// build ends the process with a notice; a release build trusts that no Ref is dropped so.
TEST(SetAsideDeathTest, ALastReferenceLetGoOfOutsideACallIsReported) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in a debug build";
#else
  EXPECT_DEATH({ Ref item = new_item(); }, "let go of outside a module call");
#endif
}

}  // namespace
}  // namespace vantle::py

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vantle::py::Interpreter);
  return RUN_ALL_TESTS();
}
