// Bound tightening from the quadratic constraints of the working model: the
// candidates the propagation kernel finds and which of them become bounds
// (with the row activities kept current), both sides of an equality,
// redundant constraints, infeasibility, the implied-bound mode, the
// coefficient tightening of binaries with the rebuilt linear store, and
// whole QCP solves checked against their hand optimum. Expected bounds are worked
// out by hand in each case.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/presolvequad.h"
#include "qcpmodel.h"

namespace {

using tvk::PresolveModel;
using tvktest::QcRow;

struct QcBounds : PrepTest {
  tvk::Env *penv = nullptr;

  // Columns with bounds (and types), the linear row w + x0 <= 20 over an
  // extra last column w in [0, 1] (so that the row activities show the
  // bound changes of column 0), and the quadratic constraints.
  PresolveModel *model(int mode, std::vector<double> lb, std::vector<double> ub, const std::vector<QcRow> &qcs,
                       std::string types = "", double feastol = 0) {
    int n = static_cast<int>(lb.size());
    lb.push_back(0);
    ub.push_back(1);
    if (!types.empty()) types += "C";
    std::vector<double> obj(n + 1, 0.0);
    TVKmodel *h = tvktest::buildqcp(env, "qcb", obj, lb, ub, types, {}, {{{{0, 1.0}, {n, 1.0}}, {'<', 20}}}, qcs);
    if (!h) return nullptr;
    owned.push_back(h);
    if (feastol > 0) {
      EXPECT_EQ(TVKsetdblparam(TVKgetenv(h), "FeasibilityTol", feastol), 0);
    }
    penv = E(h);
    PresolveModel *pm = linkedwork(h, mode);
    if (pm) {
      EXPECT_EQ(pm->nqc, static_cast<int>(qcs.size()));
    }
    return pm;
  }
};

bool dead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k] && pm->qcrhs[k] == 0.0;
}

// The row activity of the linear row w + x0 <= 20 over the bounds.
double maxrelof(const PresolveModel *pm) { return pm->ub[0] + pm->ub[pm->ncols - 1] - 20; }

TEST_F(QcBounds, CandidatesBecomeBoundsWhenTheyMoveEnough) {
  enum Want { DONE, INFEASIBLE };
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    QcRow q;
    std::vector<double> wantlb, wantub;
    int changes;
    bool removed;
    Want want = DONE;
    double feastol = 0;
  } cases[] = {
      // x0 <= 0.5 - min y^2 = 0.5; y^2 <= 0.5 leaves y <= 0.5 alone.
      {"candidate 0.5 for [0, 10]", {0, 0}, {10, 0.5}, {{{0, 1}}, {{1, 1, 1}}, '<', 0.5}, {0, 0}, {0.5, 0.5}, 1,
       false},
      // x0 <= 0.9999995 moves the upper bound 1 by less than 1e-6.
      {"candidate 0.9999995 for upper bound 1", {0, 0}, {1, 0.5}, {{{0, 1}}, {{1, 1, 1}}, '<', 0.9999995}, {0, 0},
       {1, 0.5}, 0, false},
      // x y = 4, x in [1, 2]: x y >= 4 gives y >= 2, then x y <= 4 gives
      // y <= 4 (x >= 4 / 4 = 1 and x <= 4 / 2 = 2 leave x alone).
      {"equality, both sides", {1, 0}, {2, 10}, {{}, {{0, 1, 1}}, '=', 4}, {1, 2}, {2, 4}, 2, false},
      // x^2 + y^2 <= 3 over [-1, 1]^2 cannot be violated.
      {"redundant inequality is emptied", {-1, -1}, {1, 1}, {{}, {{0, 0, 1}, {1, 1, 1}}, '<', 3}, {-1, -1}, {1, 1},
       0, true},
      // x^2 = 1 over [-1, 1]: the side x^2 <= 1 is redundant, x^2 >= 1 is
      // not; the equality stays.
      {"redundant equality side is kept", {-1, 0}, {1, 1}, {{}, {{0, 0, 1}}, '=', 1}, {-1, 0}, {1, 1}, 0, false},
      // x0 + y <= 0.9999995 with x0 >= 1: x0 <= 0.9999995 and y <= -5e-7
      // cross their lower bounds within the tolerance: both clipped to it.
      {"crossing within the tolerance fixes", {1, 0}, {2, 1}, {{{0, 1}, {1, 1}}, {}, '<', 0.9999995}, {1, 0}, {1, 0},
       2, false},
      // The same with FeasibilityTol 1e-9: the crossing proves infeasibility.
      {"crossing beyond the tolerance", {1, 0}, {2, 1}, {{{0, 1}, {1, 1}}, {}, '<', 0.9999995}, {}, {}, 0, false,
       INFEASIBLE, 1e-9},
      // x0^2 + y <= -1 with y >= 0.
      {"a constraint that cannot hold", {-1, 0}, {1, 1}, {{{1, 1}}, {{0, 0, 1}}, '<', -1}, {}, {}, 0, false,
       INFEASIBLE},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(0, c.lb, c.ub, {c.q}, "", c.feastol);
    ASSERT_NE(pm, nullptr) << c.what;
    int tight = pm->nbndtight, qcdel = pm->nqcdel;
    int rc = tvk::prepqcbounds(penv, pm, nullptr, nullptr);
    if (c.want == INFEASIBLE) {
      EXPECT_EQ(rc, 3) << c.what;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.what;
    for (int j = 0; j < 2; j++) {
      EXPECT_NEAR(pm->lb[j], c.wantlb[j], 1e-9) << c.what << " column " << j;
      EXPECT_NEAR(pm->ub[j], c.wantub[j], 1e-9) << c.what << " column " << j;
    }
    EXPECT_EQ(pm->nbndtight - tight, c.changes) << c.what;
    EXPECT_EQ(dead(pm, 0), c.removed) << c.what;
    EXPECT_EQ(pm->nqcdel - qcdel, c.removed ? 1 : 0) << c.what;
    EXPECT_NEAR(pm->maxrel[0], maxrelof(pm), 1e-12) << c.what;
  }
}

TEST_F(QcBounds, TheVerdictNamesTheColumnWhoseBoundCrossed) {
  // x0 + y <= 0.9999995 with x0 >= 1 and FeasibilityTol 1e-9: the first
  // candidate (x0 <= 0.9999995) already crosses.
  PresolveModel *pm = model(0, {1, 0}, {2, 1}, {{{{0, 1}, {1, 1}}, {}, '<', 0.9999995}}, "", 1e-9);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqcbounds(penv, pm, nullptr, nullptr), 3);
  int j = pm->verdict[0];
  ASSERT_TRUE(j == 0 || j == 1) << j;
  EXPECT_LT(pm->ub[j], pm->lb[j]);
}

// A constraint that died earlier is not counted again.
TEST_F(QcBounds, ADeadConstraintIsLeftAlone) {
  PresolveModel *pm = model(0, {-1, -1}, {1, 1}, {{{}, {{0, 0, 1}}, '<', 5}, {{}, {{1, 1, 1}}, '<', 0.25}});
  ASSERT_NE(pm, nullptr);
  tvk::prepqcsettle(pm, 0);
  int qcdel = pm->nqcdel;
  ASSERT_EQ(tvk::prepqcbounds(penv, pm, nullptr, nullptr), 0);
  EXPECT_EQ(pm->nqcdel, qcdel);
  EXPECT_TRUE(dead(pm, 0));
  // y^2 <= 0.25.
  EXPECT_NEAR(pm->lb[1], -0.5, 1e-12);
  EXPECT_NEAR(pm->ub[1], 0.5, 1e-12);
}

// With implied-bound arrays the candidates go there; the column bounds take
// only ranges that shrank to a point, or every move with bound reductions
// at 2.
TEST_F(QcBounds, ImpliedArraysTakeTheCandidates) {
  for (int level : {1, 2}) {
    // x0 + y^2 <= 0.5 (x0 <= 0.5); z^2 <= 0 (z = 0).
    PresolveModel *pm = model(0, {0, 0, -1}, {10, 0.5, 1}, {{{{0, 1}}, {{1, 1, 1}}, '<', 0.5}, {{}, {{2, 2, 1}}, '<', 0}});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(TVKsetintparam(reinterpret_cast<TVKenv *>(penv), "TORV_PAR_PREBOUND", level), 0);
    const int n = pm->ncols;
    std::vector<double> il(n, -1e30), iu(n, 1e30);
    il[1] = -3;  // wider than the column's bounds: raised to them first
    ASSERT_EQ(tvk::prepqcbounds(penv, pm, il.data(), iu.data()), 0) << level;
    EXPECT_DOUBLE_EQ(iu[0], 0.5) << level;
    EXPECT_DOUBLE_EQ(il[1], 0) << level;
    EXPECT_DOUBLE_EQ(iu[1], 0.5) << level;
    EXPECT_NEAR(il[2], 0, 1e-12) << level;
    EXPECT_NEAR(iu[2], 0, 1e-12) << level;
    EXPECT_NEAR(pm->lb[2], 0, 1e-12) << level;
    EXPECT_NEAR(pm->ub[2], 0, 1e-12) << level;
    EXPECT_DOUBLE_EQ(pm->ub[0], level == 2 ? 0.5 : 10) << level;
    EXPECT_NEAR(pm->maxrel[0], maxrelof(pm), 1e-12) << level;
  }
}

// In a MIP build x z + y <= 2 (z binary, x in [0, 1], y in [0, 1.5]) holds
// with slack 0.5 at z = 0, which goes into a new linear coefficient of z:
// x z - 0.5 z + y <= 1.5. The grown linear part gets room again for one
// entry per quadratic term, and the constraint after it keeps its data.
TEST_F(QcBounds, BinaryCoefficientsTightenAndTheLinearStoreIsRebuilt) {
  enum { X, Z, Y, U };
  PresolveModel *pm = model(1, {0, 0, 0, 0}, {1, 1, 1.5, 2},
                            {{{{Y, 1}}, {{X, Z, 1}}, '<', 2}, {{{Y, 1}}, {{U, U, 1}}, '<', 3}}, "CBCC");
  ASSERT_NE(pm, nullptr);
  int coef = pm->ncoefmod;
  ASSERT_EQ(tvk::prepqcbounds(penv, pm, nullptr, nullptr), 0);
  EXPECT_EQ(pm->ncoefmod - coef, 1);
  std::vector<std::pair<int, double>> lin;
  for (int p = pm->qclinbeg[0]; p < pm->qclinend[0]; p++) lin.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  std::sort(lin.begin(), lin.end());
  EXPECT_EQ(lin, (std::vector<std::pair<int, double>>{{Z, -0.5}, {Y, 1}}));
  EXPECT_DOUBLE_EQ(pm->qcrhs[0], 1.5);
  for (int k = 0; k < 2; k++)
    EXPECT_GE(pm->qclinbeg[k + 1] - pm->qclinbeg[k],
              (pm->qclinend[k] - pm->qclinbeg[k]) + (pm->qcqend[k] - pm->qcqbeg[k]))
        << k;
  ASSERT_EQ(pm->qclinend[1] - pm->qclinbeg[1], 1);
  EXPECT_EQ(pm->qclinind[pm->qclinbeg[1]], Y);
  EXPECT_EQ(pm->qclinval[pm->qclinbeg[1]], 1);
  // u^2 <= 3 - min y = 3.
  EXPECT_NEAR(pm->ub[U], std::sqrt(3.0), 1e-9);
  // Over the box the new form admits exactly the points the old one did.
  auto grid = [](double hi, int i) { return hi * i / 20.0; };
  for (int z = 0; z <= 1; z++)
    for (int i = 0; i <= 20; i++)
      for (int t = 0; t <= 20; t++) {
        double x = grid(1, i), y = grid(1.5, t);
        bool before = x * z + y <= 2 + 1e-12, after = x * z - 0.5 * z + y <= 1.5 + 1e-12;
        EXPECT_EQ(before, after) << "z " << z << " x " << x << " y " << y;
      }
}

// ---- Whole solve -----------------------------------------------------------------

// Continuous models through the public API with default parameters; the
// LP presolve runs the tightening on its implied-bound arrays. Optima by
// hand:
// - min -x - y - z, x^2 + y^2 <= 2, z^2 <= 0: (1, 1, 0), -2 (z's implied
//   range is the point 0);
// - min -x - 2 y, x + y^2 <= 0.5: x = 0.5 - y^2, so max 0.5 - y^2 + 2 y at
//   y = 1, x = -0.5, -1.5 (x <= 0.5 implied).
TEST_F(QcBounds, QcpSolvesReachTheHandOptimum) {
  struct Case {
    const char *what;
    std::vector<double> obj, lb, ub;
    std::vector<QcRow> qcs;
    std::vector<double> x;
    double opt;
  } cases[] = {
      {"a column fixed by its square", {-1, -1, -1}, {-10, -10, -5}, {10, 10, 5},
       {{{}, {{0, 0, 1.0}, {1, 1, 1.0}}, '<', 2}, {{}, {{2, 2, 1.0}}, '<', 0}}, {1, 1, 0}, -2},
      {"a linear column bounded by a square", {-1, -2}, {-10, 0}, {10, 10}, {{{{0, 1.0}}, {{1, 1, 1.0}}, '<', 0.5}},
       {-0.5, 1}, -1.5},
  };
  for (const Case &c : cases) {
    TVKmodel *h = tvktest::buildqcp(env, "qcp", c.obj, c.lb, c.ub, "", {}, {}, c.qcs);
    ASSERT_NE(h, nullptr) << c.what;
    owned.push_back(h);
    ASSERT_EQ(TVKoptimize(h), 0) << c.what << ": " << TVKgeterrormsg(TVKgetenv(h));
    int st = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    ASSERT_EQ(st, TVK_OPTIMAL) << c.what;
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, c.opt, 1e-5) << c.what;
    const int n = static_cast<int>(c.x.size());
    std::vector<double> x(n);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, n, x.data()), 0);
    for (int j = 0; j < n; j++) EXPECT_NEAR(x[j], c.x[j], 1e-3) << c.what << " column " << j;
  }
}

}  // namespace
