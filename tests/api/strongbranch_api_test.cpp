// Strong branching through the public call on solved LP relaxations: every
// output is checked against a fresh solve of the child LP on a copy of the
// model (an independent path), and the relaxation must stay solved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct Child {
  bool infeasible;
  double obj;
};

struct StrongBranch : ModelHost {
  double z = 0;

  void solve() {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(model), 0);
    int st = 0;
    ASSERT_EQ(TVKgetintattr(model, "Status", &st), 0);
    ASSERT_EQ(st, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &z), 0);
  }
  // The child LP with one bound of column j changed, solved from scratch
  // on a copy.
  Child child(int j, const char *attr, double value) {
    TVKmodel *c = TVKcopymodel(model);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(TVKsetdblattrelement(c, attr, j, value), 0);
    EXPECT_EQ(TVKoptimize(c), 0);
    int st = 0;
    double obj = 0;
    EXPECT_EQ(TVKgetintattr(c, "Status", &st), 0);
    if (st == TVK_OPTIMAL) {
      EXPECT_EQ(TVKgetdblattr(c, "ObjVal", &obj), 0);
    }
    EXPECT_TRUE(st == TVK_OPTIMAL || st == TVK_INFEASIBLE) << "child status " << st;
    TVKfreemodel(c);
    return {st == TVK_INFEASIBLE, obj};
  }
  // max 5x + 4y (min -5x - 4y) s.t. 6x + 4y <= 24, x + 2y <= 6, x, y >= 0:
  // optimum (3, 1.5), -21, the only one.
  void loadhand() {
    const int beg[] = {0, 2}, len[] = {2, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {6, 1, 4, 2}, obj[] = {-5, -4}, rhs[] = {24, 6};
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKloadmodel(env, &m, "lp", 2, 2, 1, 0.0, obj, "<<", rhs, beg, len, ind, val, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
              0);
    adopt(m);
  }
  // Re-optimising the relaxation after strong branching takes no
  // iteration and gives the same objective.
  void expectstillsolved() {
    ASSERT_EQ(TVKoptimize(model), 0);
    double it = -1, obj = 0;
    ASSERT_EQ(TVKgetdblattr(model, "IterCount", &it), 0);
    ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_EQ(it, 0);
    EXPECT_NEAR(obj, z, 1e-9 * (1 + std::fabs(z)));
  }
};

// The hand LP's children, by hand: y <= 1 gives x = 10/3, -62/3; y >= 2
// gives (2, 2), -18; x <= 3 keeps -21; x >= 4 gives (4, 0), -20.
TEST_F(StrongBranch, MatchesHandSolvedChildren) {
  loadhand();
  solve();
  EXPECT_NEAR(z, -21, 1e-9);
  struct Case {
    int col;
    double down, up;
  } cases[] = {{1, -62.0 / 3, -18}, {0, -21, -20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.col);
    double down = 0, up = 0;
    int st = 99;
    ASSERT_EQ(TVKstrongbranch(model, 1, &c.col, &down, &up, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(down, c.down, 1e-9);
    EXPECT_NEAR(up, c.up, 1e-9);
    expectstillsolved();
  }
}

// min x^2 + y^2 - 3x - 3y with x + y <= 2.5: optimum x = y = 1.25, -4.375.
// By hand: x <= 1 gives y = 1.5, -4.25; x >= 2 gives y = 0.5, -3.25; y
// alike by symmetry.
TEST_F(StrongBranch, QuadraticObjectiveByHand) {
  const int beg[] = {0, 1}, len[] = {1, 1}, ind[] = {0, 0}, qr[] = {0, 1};
  const double val[] = {1, 1}, obj[] = {-3, -3}, rhs[] = {2.5}, qv[] = {1, 1};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &m, "qp", 2, 1, 1, 0.0, obj, "<", rhs, beg, len, ind, val, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            0);
  adopt(m);
  ASSERT_EQ(TVKaddqpterms(model, 2, qr, qr, qv), 0);
  solve();
  EXPECT_NEAR(z, -4.375, 1e-9);
  // A solve that left no simplex basis makes the first call re-solve to
  // one (status 1, nothing computed); the next call strong-branches.
  int cand[] = {0, 1}, st = 99;
  double down[2], up[2];
  ASSERT_EQ(TVKstrongbranch(model, 2, cand, down, up, &st), 0);
  if (st == 1) {
    ASSERT_EQ(TVKstrongbranch(model, 2, cand, down, up, &st), 0);
  }
  ASSERT_EQ(st, 0);
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(down[i], -4.25, 1e-7);
    EXPECT_NEAR(up[i], -3.25, 1e-7);
  }
  expectstillsolved();
}

// The LP relaxations of shared MIPs, every fractional integer column: each
// output lies between z and the child's optimum, 1e100 only for an
// infeasible child, and nearly all equal the child's optimum. Trials cut
// short by an iteration limit still give bounds, though weaker ones.
TEST_F(StrongBranch, BoundsTheChildLpsOfSharedModels) {
  struct Case {
    const char *name;
    double iterlimit, share;  // share: of the outputs that equal the child's optimum
  } cases[] = {{"enlight8.mps.gz", 1e100, 0.9},
               {"steiner_sparse25_p025_t6.mps.gz", 1e100, 0.9},
               {"jssp_ft06.mps.gz", 1e100, 0.9},
               {"jssp_ft06.mps.gz", 2, 0}};
  for (const Case &cs : cases) {
    const char *name = cs.name;
    SCOPED_TRACE(std::string(name) + " IterationLimit " + std::to_string(cs.iterlimit));
    std::string f = shareddatafile("mip", name);
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    TVKmodel *mip = nullptr, *lp = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &mip), 0);
    int n = 0;
    ASSERT_EQ(TVKgetintattr(mip, "NumVars", &n), 0);
    std::vector<char> vtype(n);
    ASSERT_EQ(TVKgetcharattrarray(mip, "VType", 0, n, vtype.data()), 0);
    ASSERT_EQ(TVKrelaxmodel(mip, &lp), 0);
    TVKfreemodel(mip);
    TVKfreemodel(model);
    model = nullptr;
    adopt(lp);
    solve();
    std::vector<double> x(n);
    ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, n, x.data()), 0);
    std::vector<int> cand;
    for (int j = 0; j < n; j++)
      if (vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) cand.push_back(j);
    ASSERT_FALSE(cand.empty());
    int k = static_cast<int>(cand.size());
    std::vector<double> down(k, -7), up(k, -7);
    int st = 99;
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(model), "IterationLimit", cs.iterlimit), 0);
    ASSERT_EQ(TVKstrongbranch(model, k, cand.data(), down.data(), up.data(), &st), 0);
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(model), "IterationLimit", 1e100), 0);
    ASSERT_EQ(st, 0);
    expectstillsolved();
    double tol = 1e-6 * (1 + std::fabs(z));
    int equal = 0;
    for (int i = 0; i < k; i++) {
      int j = cand[i];
      Child cd = child(j, "UB", std::floor(x[j])), cu = child(j, "LB", std::ceil(x[j]));
      for (auto [value, c, side] : {std::tuple{down[i], cd, "down"}, std::tuple{up[i], cu, "up"}}) {
        SCOPED_TRACE(std::string(side) + " of column " + std::to_string(j));
        EXPECT_GE(value, z);
        if (value == 1e100) {
          EXPECT_TRUE(c.infeasible);
        }
        if (!c.infeasible) {
          EXPECT_LE(value, c.obj + tol);
        }
        equal += c.infeasible ? value == 1e100 : std::fabs(value - c.obj) <= tol;
      }
    }
    EXPECT_GE(equal, cs.share * 2 * k) << equal << " of " << 2 * k << " equal the child's optimum";
  }
}

// Arguments that name no column or no array are refused before anything
// is written.
TEST_F(StrongBranch, RefusesBadArguments) {
  loadlp();
  solve();
  int good = 1, low = -1, high = 3;
  double d = -7, u = -7;
  int st = 99;
  struct Case {
    const char *what;
    int count;
    const int *cand;
    double *down, *up;
    int *status;
    int rc;
  } cases[] = {
      {"null candidates", 1, nullptr, &d, &u, &st, TVK_ERROR_NULL_ARGUMENT},
      {"null down", 1, &good, nullptr, &u, &st, TVK_ERROR_NULL_ARGUMENT},
      {"null up", 1, &good, &d, nullptr, &st, TVK_ERROR_NULL_ARGUMENT},
      {"null status", 1, &good, &d, &u, nullptr, TVK_ERROR_NULL_ARGUMENT},
      {"negative count", -1, &good, &d, &u, &st, TVK_ERROR_INVALID_ARGUMENT},
      {"index below", 1, &low, &d, &u, &st, TVK_ERROR_INDEX_OUT_OF_RANGE},
      {"index past the end", 1, &high, &d, &u, &st, TVK_ERROR_INDEX_OUT_OF_RANGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TVKstrongbranch(model, c.count, c.cand, c.down, c.up, c.status), c.rc);
    EXPECT_EQ(d, -7);
    EXPECT_EQ(u, -7);
  }
  EXPECT_EQ(TVKstrongbranch(nullptr, 1, &good, &d, &u, &st), TVK_ERROR_NULL_ARGUMENT);
  // count 0 needs no arrays.
  EXPECT_EQ(TVKstrongbranch(model, 0, nullptr, nullptr, nullptr, &st), 0);
  EXPECT_EQ(st, 0);
}

// Relaxations strong branching cannot start from leave the outputs alone:
// a maximisation (-1), one that needs iterations to be optimal again (1),
// an infeasible one (1, with a warning).
TEST_F(StrongBranch, ComputesNothingWithoutAnOptimalStart) {
  struct Case {
    const char *what;
    int status;
    const char *warning;
  } cases[] = {{"maximisation", -1, nullptr},
               {"y <= 1", 1, nullptr},
               {"x >= 5", 1, "Warning: relaxation becomes infeasible in strong branch.\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKfreemodel(model);
    model = nullptr;
    loadhand();
    solve();
    if (c.status == -1) {
      ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
    } else if (!c.warning) {
      ASSERT_EQ(TVKsetdblattrelement(model, "UB", 1, 1), 0);
    } else {
      ASSERT_EQ(TVKsetdblattrelement(model, "LB", 0, 5), 0);
    }
    ASSERT_EQ(update(), 0);
    lines.clear();
    int cand = 1, st = 99;
    double d = -7, u = -7;
    ASSERT_EQ(TVKstrongbranch(model, 1, &cand, &d, &u, &st), 0);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(d, -7);
    EXPECT_EQ(u, -7);
    if (c.warning) {
      EXPECT_EQ(logged(c.warning), 1);
    }
  }
}

// A model without rows: no trial is made and every output is z.
TEST_F(StrongBranch, ModelWithoutRowsGivesTheObjective) {
  const double obj[] = {1, -2}, lb[] = {0.5, 0}, ub[] = {4, 2.5}, val[] = {0};
  const int beg[] = {0, 0}, len[] = {0, 0}, ind[] = {0};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &m, "box", 2, 0, 1, 0.0, obj, "", nullptr, beg, len, ind, val, lb, ub, nullptr, nullptr,
                         nullptr),
            0);
  adopt(m);
  solve();
  EXPECT_NEAR(z, 0.5 - 5, 1e-12);
  int cand[] = {0, 1}, st = 99;
  double d[2] = {-7, -7}, u[2] = {-7, -7};
  ASSERT_EQ(TVKstrongbranch(model, 2, cand, d, u, &st), 0);
  EXPECT_EQ(st, 0);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(d[i], z);
    EXPECT_EQ(u[i], z);
  }
}

}  // namespace
