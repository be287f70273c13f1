// The attribute enumeration calls as a host reaches them.
#include <gtest/gtest.h>

#include "torvek_c.h"

namespace {

TEST(AttrApiHost, RefusesMissingHandles) {
  EXPECT_EQ(TVKgetnumattributes(nullptr), -1);
  char *name = const_cast<char *>("stale");
  EXPECT_EQ(TVKgetattrname(nullptr, 0, &name), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(TVKgetattrname(nullptr, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

}  // namespace
