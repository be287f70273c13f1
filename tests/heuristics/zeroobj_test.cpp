// The zero-objective heuristic on small models known by hand: the point it
// submits is feasible on the model's data, ZeroObjNodes 0 turns it off,
// and an infeasible copy proves the model infeasible only when the copy
// holds the root's box; at a deeper node only that node is empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "heuristics/minrel.h"
#include "listedoptimum.h"
#include "node/node.h"
#include "roundfixture.h"

namespace {

struct ZeroObj : RoundTest {
  int infeasible = -1;
  double obj = 0;

  int run(tvk::NodeHandle *node, int nodes, int mode = 0) {
    tvk::mipenv(w)->ZeroObjNodes = nodes;
    return tvk::zeroobjheur(node, nullptr, &infeasible, &obj, mode, &counter, 1e100);
  }
  // max 5x + 4y + 3z, 2x + 3y + z <= 5, 4x + y + 2z <= 11,
  // 3x + 4y + 2z <= 8 over integers in [0, 10].
  void knapsacks() {
    setup(load(3, 3, {2, 3, 1, 4, 1, 2, 3, 4, 2}, "<<<", {5, 11, 8}, {-5, -4, -3}, {0, 0, 0}, {10, 10, 10},
               "III"));
    relax({2, 0, 1}, {});
  }
  // Three pigeons in two holes, one pigeon a hole at most: adding the
  // pigeon rows gives 3 = sum of all x <= 2, so no point exists, nor one
  // of the relaxation.
  void pigeons() {
    std::vector<double> a = {1, 1, 0, 0, 0, 0,  // pigeon 0 in hole 0 or 1
                             0, 0, 1, 1, 0, 0,  //
                             0, 0, 0, 0, 1, 1,  //
                             1, 0, 1, 0, 1, 0,  // hole 0
                             0, 1, 0, 1, 0, 1};
    setup(load(5, 6, a, "===<<", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, {}, std::vector<double>(6, 1), "BBBBBB"));
    relax(std::vector<double>(6, 0.5), {0, 1, 2, 3, 4, 5});
  }
  // A child of the root with its own copy of the global box.
  tvk::NodeHandle *child() {
    tvk::NodeHandle *c = nullptr;
    EXPECT_EQ(tvk::createnode(root, w, &c), 0);
    if (!c) return nullptr;
    c->data->lb = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n));
    c->data->ub = c->data->lb + n;
    std::copy(tvk::getgloballb(w), tvk::getgloballb(w) + n, c->data->lb);
    std::copy(tvk::getglobalub(w), tvk::getglobalub(w) + n, c->data->ub);
    return c;
  }
};

TEST_F(ZeroObj, SubmitsAFeasiblePointAndIsOffAtZeroNodes) {
  knapsacks();
  ASSERT_EQ(run(root, 0), 0);
  EXPECT_GE(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
  ASSERT_EQ(run(root, 500), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(submitted(obj).size(), 3u);
}

TEST_F(ZeroObj, TheRootProvesTheModelInfeasible) {
  pigeons();
  ASSERT_EQ(run(root, 500), 0);
  EXPECT_EQ(infeasible, 1);
  EXPECT_GE(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

TEST_F(ZeroObj, ADeeperNodeIsOnlyMarkedEmpty) {
  pigeons();
  tvk::NodeHandle *c = child();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(run(c, 500), 0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(c->data->status, tvk::NODE_INFEASIBLE);
  EXPECT_GE(obj, 1e100);
  // The child's release lets the root go with it.
  tvk::releasenode(E(w), c, nullptr, 0);
  root = w->root = nullptr;
}

// A shared model at its solved root: the point is feasible and no better
// than the listed optimum.
TEST_F(ZeroObj, FindsAFeasiblePointOfASharedModel) {
  openshared("sprt_e30_s60_sd42_uniform");
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_EQ(run(root, 500), 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(static_cast<int>(submitted(obj).size()), n);
  EXPECT_GE(obj, listedoptimum("sprt_e30_s60_sd42_uniform") - 1e-6 * (1 + std::fabs(obj)));
}

}  // namespace
