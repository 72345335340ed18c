#include "graph/types.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(PythonHash, MatchesTheFixedValues) {
  EXPECT_EQ(python_hash(PortType::Input), -4800647303603446203LL);
  EXPECT_EQ(python_hash(PortType::Output), 2206609067086327257LL);
  EXPECT_EQ(python_hash(PortRef{"a", PortType::Input, "x"}), 8069347297769235466LL);
}

}  // namespace
}  // namespace vantle
