// Models created on and freed from the loopback worker.
#include <gtest/gtest.h>

#include <algorithm>

#include "remotefixture.h"

namespace {

class RemoteModel : public RemoteModels {};

bool has(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST_F(RemoteModel, ReadModelCreatesTheWorkersCopyAndFreeRemovesIt) {
  // The asserted connect matters because the later calls use env, and TearDown frees env even when
  // the test stops here.
  ASSERT_EQ(connect(), 0);
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, shareddata("netlib/afiro.mps.gz").c_str(), &m), 0) << TVKgeterrormsg(env) << ::testing::PrintToString(commands());
  ASSERT_NE(m, nullptr);
  std::vector<int> cmds = commands();
  // The load, then an empty update that hands the counts back.
  auto at = std::find(cmds.begin(), cmds.end(), 3);
  ASSERT_NE(at, cmds.end());
  // The distance counts the load itself, so 3 means two more commands follow it and at[1] and
  // at[2] can be read.
  ASSERT_GE(cmds.end() - at, 3);
  EXPECT_EQ(at[1], 7);
  EXPECT_EQ(at[2], 8);
  TVKmodel *w = workermodel(1);
  ASSERT_NE(w, nullptr);
  int nv = 0, nc = 0, nz = 0;
  EXPECT_EQ(TVKgetintattr(w, "NumVars", &nv), 0);
  EXPECT_EQ(TVKgetintattr(w, "NumConstrs", &nc), 0);
  EXPECT_EQ(TVKgetintattr(w, "NumNZs", &nz), 0);
  EXPECT_EQ(nv, 32);
  EXPECT_EQ(nc, 27);
  EXPECT_EQ(nz, 83);
  // The model is freed by hand and so is not passed to keep(), which would free it a second time
  // in TearDown.
  ASSERT_EQ(TVKfreemodel(m), 0);
  EXPECT_TRUE(has(commands(), 5));
  EXPECT_EQ(workermodel(1), nullptr);
}

TEST_F(RemoteModel, RefusedLoadLeavesNoModel) {
  ASSERT_EQ(connect(), 0);
  // An unknown variable type is refused.
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
  // Only the second of the two types is bad, so a load that is partly valid must still leave
  // nothing behind on either side.
  char vtype[2] = {'C', 'Q'};
  TVKmodel *m = nullptr;
  int rc = TVKnewmodel(env, &m, "bad", 2, obj, lb, ub, vtype, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(workermodel(1), nullptr);
}

}  // namespace
