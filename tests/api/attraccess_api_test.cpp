// The typed attribute calls and name lookups on missing handles, as a host
// reaches them.
#include <gtest/gtest.h>

#include "torvek_c.h"

namespace {

TEST(AttrAccessHost, MissingModelHandles) {
  int i = 3;
  double d = 3;
  char *s = nullptr;
  EXPECT_EQ(TVKgetintattr(nullptr, "NumVars", &i), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetdblattr(nullptr, "ObjVal", &d), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetstrattr(nullptr, "ModelName", &s), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetdblattrelement(nullptr, "LB", 0, 1.0), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetattrinfo(nullptr, "X", &i, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(TVKisattravailable(nullptr, "X"), 0);
  // An empty range or list needs nothing else, not even a model.
  EXPECT_EQ(TVKgetdblattrarray(nullptr, "X", 0, 0, nullptr), 0);
  EXPECT_EQ(TVKsetintattrlist(nullptr, "VBasis", 0, nullptr, nullptr), 0);
}

TEST(AttrAccessHost, LookupsOnMissingHandles) {
  int idx = 5;
  EXPECT_EQ(TVKgetvarbyname(nullptr, "x", nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetvarbyname(nullptr, "x", &idx), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(idx, -1);
  idx = 5;
  EXPECT_EQ(TVKgetconstrbyname(nullptr, "c", &idx), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(TVKgetqconstrbyname(nullptr, "q", nullptr), TVK_ERROR_NULL_ARGUMENT);
}

}  // namespace
