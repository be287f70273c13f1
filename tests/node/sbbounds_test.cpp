#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "model/update.h"
#include "node/strongbranch.h"

using namespace tvk;

// The bounds of a strong-branching trial with their consequences through
// cliques, implications and SOS sets of a MIP record; the LP model is the
// record's user model, whose bounds the trial changes and puts back.
struct TrialBoundsTest : MipTest {
  TVKmodel *h = nullptr;
  MipWork *w = nullptr;
  TrialBounds tb{};

  void TearDown() override {
    freetrialbounds(M(h)->env, &tb);
    MipTest::TearDown();
  }
  void setup(int n, std::vector<double> ub, const char *vtype) {
    std::vector<double> a(static_cast<size_t>(n), 1.0);
    h = load(1, n, a, "<", {100.0}, {}, std::vector<double>(static_cast<size_t>(n), 0.0), ub, vtype);
  }
  void makerecord() {
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(newcliquetable(&w->cliques, w, 4, 1000), 0);
  }
  // The model's bounds once the queued changes are applied.
  std::vector<double> bounds(const char *attr) {
    EXPECT_EQ(applypendingchanges(M(h)), 0);
    int n = tb.n;
    std::vector<double> v(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(h, attr, 0, n, v.data()), 0);
    return v;
  }
  void expectundone(const std::vector<double> &lb, const std::vector<double> &ub) {
    ASSERT_EQ(undotrialbounds(M(h), &tb, nullptr), 0);
    EXPECT_EQ(tb.count, 0);
    EXPECT_EQ(bounds("LB"), lb);
    EXPECT_EQ(bounds("UB"), ub);
  }
};

// Binaries b0, b1, b2, y integer in [0, 5]. Clique (1 - b0) + b1 + (1 - b2)
// <= 1 and the implication b1 = 0 -> y <= 2. The down branch b0 <= 0 makes
// 1 - b0 = 1: b1 = 0, b2 = 1, then y <= 2.
TEST_F(TrialBoundsTest, DownBranchOnABinaryFollowsItsCliquesAndImplications) {
  setup(4, {1, 1, 1, 5}, "BBBI");
  makerecord();
  int32_t lits[3] = {-1, 1, -3};
  ASSERT_EQ(addclique(E(w), w->cliques, w, 3, lits, 0), 0);
  ASSERT_EQ(addimplbd(w, 1, 0, 3, '<', 2.0), 0);
  ASSERT_EQ(newtrialbounds(M(h), w, &tb), 0);
  int inf = -1;
  double work = 0;
  ASSERT_EQ(trialbranchbound(M(h), w, &tb, 0, '<', 0.0, &inf, &work), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_GT(work, 0);
  EXPECT_EQ(bounds("LB"), (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(bounds("UB"), (std::vector<double>{0, 0, 1, 2}));
  expectundone({0, 0, 0, 0}, {1, 1, 1, 5});
}

// A clique whose other literal is already forced the wrong way is an
// infeasible branch; the changes made so far are undone.
TEST_F(TrialBoundsTest, CliqueAgainstAFixedColumnIsInfeasible) {
  setup(3, {1, 1, 1}, "BBB");
  ASSERT_EQ(TVKsetdblattrelement(h, "LB", 1, 1.0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  makerecord();
  int32_t lits[2] = {0, 1};
  ASSERT_EQ(addclique(E(w), w->cliques, w, 2, lits, 0), 0);
  ASSERT_EQ(newtrialbounds(M(h), w, &tb), 0);
  int inf = 0;
  ASSERT_EQ(trialbranchbound(M(h), w, &tb, 0, '>', 1.0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 1);
  expectundone({0, 1, 0}, {1, 1, 1});
}

// b0 = 1 -> y <= 2 read the other way: y >= 3 forces b0 = 0, while a y
// bound that passes 2 by less than 100 x FeasibilityTol forces nothing.
TEST_F(TrialBoundsTest, VariableBoundImplicationNeedsAClearCrossing) {
  setup(2, {1, 5}, "BC");
  makerecord();
  ASSERT_EQ(addimplbd(w, 0, 1, 1, '<', 2.0), 0);
  ASSERT_EQ(newtrialbounds(M(h), w, &tb), 0);
  double tol = M(h)->env->FeasibilityTol;
  struct Case {
    double y;
    double b0ub;
  } cases[] = {{3.0, 0.0}, {2.0 + 50 * tol, 1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    int inf = -1;
    ASSERT_EQ(trialbranchbound(M(h), w, &tb, 1, '>', c.y, &inf, nullptr), 0);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(bounds("UB")[0], c.b0ub);
    EXPECT_EQ(bounds("LB")[1], c.y);
    expectundone({0, 0}, {1, 5});
  }
}

// y0, y1, z0 binary, x continuous with z0 = 0 -> y0 <= 0: the up branch
// y0 >= 1 is no infeasible trial, since y0 = 1, z0 = 1 is feasible.
TEST_F(TrialBoundsTest, AnImplicationOnABinaryIsNoConsequenceOfThatBinary) {
  setup(4, {1, 1, 1, 10}, "BBBC");
  makerecord();
  ASSERT_EQ(addimplbd(w, 2, 0, 0, '<', 0.0), 0);
  ASSERT_EQ(newtrialbounds(M(h), w, &tb), 0);
  int inf = -1;
  ASSERT_EQ(trialbranchbound(M(h), w, &tb, 0, '>', 1.0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(bounds("LB"), (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(bounds("UB"), (std::vector<double>{1, 1, 1, 10}));
  expectundone({0, 0, 0, 0}, {1, 1, 1, 10});
  ASSERT_EQ(trialbranchbound(M(h), w, &tb, 2, '<', 0.0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(bounds("UB"), (std::vector<double>{0, 1, 0, 10}));
  expectundone({0, 0, 0, 0}, {1, 1, 1, 10});
}

// SOS2 over x0..x3 with x1 already nonzero: x2 >= 0.3 leaves x1, x2 as the
// only members that may be nonzero, so x0 and x3 are fixed at zero.
TEST_F(TrialBoundsTest, SosTwoKeepsTheNonzeroNeighbour) {
  setup(4, {1, 1, 1, 1}, "CCCC");
  int type = 2, beg = 0, ind[] = {0, 1, 2, 3};
  double wt[] = {1, 2, 3, 4};
  ASSERT_EQ(TVKaddsos(h, 1, 4, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "LB", 1, 0.5), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  makerecord();
  ASSERT_EQ(newtrialbounds(M(h), w, &tb), 0);
  int inf = -1;
  ASSERT_EQ(trialbranchbound(M(h), w, &tb, 2, '>', 0.3, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(bounds("LB"), (std::vector<double>{0, 0.5, 0.3, 0}));
  EXPECT_EQ(bounds("UB"), (std::vector<double>{0, 1, 1, 0}));
  expectundone({0, 0.5, 0, 0}, {1, 1, 1, 1});
}
