// Reductions of columns whose only nonlinear trace is the quadratic
// objective (fixing at the one-dimensional minimiser, dual fixing and
// following a binary neighbour), and the integer expansion that makes a
// non-convex objective over small-range integers linear; the whole solves
// are checked against brute force over the integer points.
#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "model/model.h"
#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/prepquad.h"
#include "presolve/prepstubs.h"

namespace {

using tvk::PresolveModel;

struct QobjCols : PrepTest {
  // n columns with objective c x + sum u_j x_j^2 (squares) plus products
  // (i, j, v) as TVKaddqpterms takes them, over the given rows.
  PresolveModel *work(int mode, int m, int n, const std::vector<double> &a, const char *sense,
                      const std::vector<double> &rhs, const std::vector<double> &c, const std::vector<double> &lb,
                      const std::vector<double> &ub, const char *types, const std::vector<double> &u,
                      const std::vector<std::tuple<int, int, double>> &prods = {}) {
    TVKmodel *h = load(m, n, a, sense, rhs, c, lb, ub, types);
    for (int j = 0; j < n; j++)
      if (u[j] != 0) {
        EXPECT_EQ(TVKaddqpterms(h, 1, &j, &j, &u[j]), 0);
      }
    for (auto [i, j, v] : prods) EXPECT_EQ(TVKaddqpterms(h, 1, &i, &j, &v), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    return linkedwork(h, mode);
  }
  tvk::Env *penv = nullptr;
  // The least objective of the working model over the binary points of
  // its live columns among the first n (removed ones hold no term).
  static double bestbinary(const PresolveModel *pm, int n) {
    double best = INFINITY;
    for (int p = 0; p < (1 << n); p++) {
      double f = pm->objconst;
      for (int j = 0; j < n; j++) {
        if (pm->colcnt[j] < 0 || !(p >> j & 1)) continue;
        f += pm->obj[j] + 0.5 * pm->qdiag[j];
        for (int t = pm->qbeg[j]; t < pm->qbeg[j] + pm->qcnt[j]; t++) {
          int k = pm->qind[t];
          if (k < n && pm->colcnt[k] >= 0 && (p >> k & 1)) f += 0.5 * pm->qval[t];
        }
      }
      best = std::fmin(best, f);
    }
    return best;
  }
  // The working model's objective in column j alone, the others at 0.
  static double objat(const PresolveModel *pm, int j, double x) {
    return 0.5 * pm->qdiag[j] * x * x + pm->obj[j] * x + pm->objconst;
  }
};

// ---- Columns in no row with only a square term -----------------------------------

TEST_F(QobjCols, EmptyColumnGoesToTheMinimiserOfItsSquare) {
  struct Case {
    const char *what;
    double u, c, lb, ub;
    char type;
    int rc;
    double fixed;
  } cases[] = {
      {"interior vertex", 1, -4, 0, 10, 'C', 0, 2},
      {"vertex below the box", 1, -4, 3, 10, 'C', 0, 3},
      {"integer tie keeps the lower point", 1, -3, 0, 10, 'I', 0, 1},
      {"integer point above the vertex is better", 1, -3.2, 0, 10, 'I', 0, 2},
      {"vertex of an unbounded box", 1, -1, 0, 1e31, 'C', 0, 0.5},
      {"concave square takes the better bound", -1, 1, 0, 4, 'C', 0, 4},
      {"concave square on a box without upper bound", -1, 0, 0, 1e31, 'C', 5, 0},
  };
  for (const Case &k : cases) {
    std::string types = {k.type, 'C'};
    PresolveModel *pm =
        work(1, 1, 2, {0, 1}, "<", {5}, {k.c, 1}, {k.lb, 0}, {k.ub, 10}, types.c_str(), {k.u, 0});
    ASSERT_NE(pm, nullptr) << k.what;
    ASSERT_EQ(tvk::prepfixemptyqcols(penv, pm), k.rc) << k.what;
    if (k.rc) continue;
    EXPECT_LT(pm->colcnt[0], 0) << k.what;
    EXPECT_DOUBLE_EQ(pm->lb[0], k.fixed) << k.what;
    EXPECT_DOUBLE_EQ(pm->ub[0], k.fixed) << k.what;
    EXPECT_NEAR(pm->objconst, k.u * k.fixed * k.fixed + k.c * k.fixed, 1e-12) << k.what;
  }
}

TEST_F(QobjCols, ColumnsThatTheRuleDoesNotCoverStay) {
  // x in a row; y in a product with z; w with a square in a row: none is
  // fixed.
  PresolveModel *pm = work(1, 1, 4, {1, 0, 0, 1}, "<", {5}, {-4, -1, -1, -4}, {0, 0, 0, 0}, {10, 10, 10, 10},
                           "CCCC", {1, 0, 0, 1}, {{1, 2, 1}});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepfixemptyqcols(penv, pm), 0);
  for (int j = 0; j < 4; j++) EXPECT_GE(pm->colcnt[j], 0) << j;
}

TEST_F(QobjCols, BinarySquaresBecomeLinearInTheMipBuild) {
  // 3 b^2 + b with b in a row: b^2 = b gives 4 b.
  for (int mode : {0, 1}) {
    PresolveModel *pm = work(mode, 1, 2, {1, 1}, "<", {1}, {1, 1}, {0, 0}, {1, 5}, "BC", {3, 0});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepfixemptyqcols(penv, pm), 0);
    if (mode == 1) {
      EXPECT_EQ(pm->qdiag[0], 0.0);
      EXPECT_DOUBLE_EQ(pm->obj[0], 4.0);
      EXPECT_FALSE(pm->colflags[0] & tvk::PCF_QOBJ);
    } else {
      EXPECT_DOUBLE_EQ(pm->qdiag[0], 6.0);
      EXPECT_DOUBLE_EQ(pm->obj[0], 1.0);
    }
  }
}

// ---- Dual fixing and binary neighbours ---------------------------------------------

TEST_F(QobjCols, SlopeOfOneSignFixesTheColumn) {
  struct Case {
    const char *what;
    double rowcoef, u, c;
    int fixedat;  // 0 lower, 1 upper, -1 not fixed
  } cases[] = {
      // x^2 + 3x on [0, 5]: slope in [3, 13], x may go down past its '<' row.
      {"positive slope, down free", 1, 1, 3, 0},
      // -x^2 - 3x: slope in [-13, -3], up is free when the row entry is negative.
      {"negative slope, up free", -1, -1, -3, 1},
      // negative slope but the row stops x from going up.
      {"negative slope, up blocked", 1, -1, -3, -1},
      // x^2 - 3x: the slope changes sign over the box.
      {"slope changes sign", 1, 1, -3, -1},
  };
  for (const Case &k : cases) {
    PresolveModel *pm =
        work(1, 1, 2, {k.rowcoef, 1}, "<", {4}, {k.c, 1}, {0, 0}, {5, 10}, "CC", {k.u, 0});
    ASSERT_NE(pm, nullptr) << k.what;
    ASSERT_EQ(tvk::prepqobjdual(penv, pm), 0) << k.what;
    if (k.fixedat < 0) {
      EXPECT_GE(pm->colcnt[0], 0) << k.what;
      continue;
    }
    EXPECT_LT(pm->colcnt[0], 0) << k.what;
    EXPECT_DOUBLE_EQ(pm->lb[0], k.fixedat ? 5.0 : 0.0) << k.what;
  }
}

TEST_F(QobjCols, BinaryNeighbourThatDecidesTheSlopeIsFollowed) {
  // b (column 0) in a row, y in [0, 4] only in the objective -2 y b + y:
  // the slope of y is 1 - 2 b, so y = 4 b. Left in b: f(0) = 0, f(1) = -4.
  PresolveModel *pm = work(1, 1, 2, {1, 0}, "<", {1}, {0, 1}, {0, 0}, {1, 4}, "BC", {0, 0}, {{0, 1, -2}});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqobjdual(penv, pm), 0);
  EXPECT_LT(pm->colcnt[1], 0);
  ASSERT_GE(pm->colcnt[0], 0);
  EXPECT_NEAR(objat(pm, 0, 0), 0.0, 1e-12);
  EXPECT_NEAR(objat(pm, 0, 1), -4.0, 1e-12);
}

TEST_F(QobjCols, TwoBinariesThatDecideEachOtherKeepOne) {
  // -3 a b + a + b with a, b in no row: each decides the other's slope
  // (1 - 3 x in [-2, 1]), so only one may follow the other in a sweep; the
  // best value is -1 (a = b = 1).
  PresolveModel *pm = work(1, 1, 3, {0, 0, 1}, "<", {1}, {1, 1, 0}, {0, 0, 0}, {1, 1, 1}, "BBC", {0, 0, 0},
                           {{0, 1, -3}});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqobjdual(penv, pm), 0);
  EXPECT_TRUE(pm->colcnt[0] < 0 || pm->colcnt[1] < 0);
  EXPECT_NEAR(bestbinary(pm, 2), -1.0, 1e-12);
}

// ---- Integer expansion of the presolved objective ----------------------------------

struct Expansion : QobjCols {
  TVKmodel *owner = nullptr;
  // The integer expansion run on h as if h were owner's presolved model.
  int expand(TVKmodel *h) {
    if (!owner) {
      EXPECT_EQ(TVKnewmodel(env, &owner, "owner", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    tvk::Model *o = M(owner);
    o->presolved = M(h);
    tvk::WorkCounter c{};
    int rc = tvk::prepqpsdadjust(o, &c);
    o->presolved = nullptr;
    return rc;
  }
  void TearDown() override {
    if (owner) TVKfreemodel(owner);
    QobjCols::TearDown();
  }
  int attr(TVKmodel *h, const char *name) {
    int v = -1;
    EXPECT_EQ(TVKgetintattr(h, name, &v), 0);
    return v;
  }
};

TEST_F(Expansion, SquaresOfSmallIntegersAreWrittenOverBinaries) {
  struct Case {
    const char *what;
    std::vector<double> u, lb, ub;
    const char *types;
    std::vector<double> costs;  // of the new binaries, in value order
    int qleft;
  } cases[] = {
      {"-x^2 on [0, 3]", {-1, 0}, {0, 0}, {3, 10}, "IC", {-1, -4, -9}, 0},
      {"x^2 - y^2, y on [-2, 2]", {1, -1}, {0, -2}, {10, 2}, "CI", {-4, -1, -1, -4}, 1},
  };
  for (const Case &k : cases) {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {20}, {0, 0}, k.lb, k.ub, k.types);
    for (int j = 0; j < 2; j++)
      if (k.u[j] != 0) {
        ASSERT_EQ(TVKaddqpterms(h, 1, &j, &j, &k.u[j]), 0);
      }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(expand(h), 0) << k.what;
    const int nb = static_cast<int>(k.costs.size());
    ASSERT_EQ(attr(h, "NumVars"), 2 + nb) << k.what;
    EXPECT_EQ(attr(h, "NumQNZs"), k.qleft) << k.what;
    EXPECT_EQ(attr(h, "NumConstrs"), 3) << k.what;
    std::vector<double> obj(nb);
    ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 2, nb, obj.data()), 0);
    std::vector<char> vt(nb);
    ASSERT_EQ(TVKgetcharattrarray(h, "VType", 2, nb, vt.data()), 0);
    for (int t = 0; t < nb; t++) {
      EXPECT_DOUBLE_EQ(obj[t], k.costs[t]) << k.what << " binary " << t;
      EXPECT_EQ(vt[t], 'B') << k.what;
    }
    // The expanded column keeps its type and loses its square.
    int x = k.types[0] == 'I' ? 0 : 1;
    char xt = 0;
    ASSERT_EQ(TVKgetcharattrelement(h, "VType", x, &xt), 0);
    EXPECT_EQ(xt, 'I');
  }
}

TEST_F(Expansion, FixedIntegerKeepsTheValueOfItsSquare) {
  // -x^2 with x fixed at 3 beside -y^2, y in [0, 2]: x's square is worth
  // -9 at its one value, so its linear cost becomes -3 (not -1, as x^2 = x
  // would give); y is expanded as usual.
  TVKmodel *h = load(1, 2, {1, 1}, "<", {20}, {0, 0}, {3, 0}, {3, 2}, "II");
  double u = -1;
  for (int j = 0; j < 2; j++) ASSERT_EQ(TVKaddqpterms(h, 1, &j, &j, &u), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(expand(h), 0);
  ASSERT_EQ(attr(h, "NumVars"), 4);
  EXPECT_EQ(attr(h, "NumQNZs"), 0);
  double obj[4];
  ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, 4, obj), 0);
  EXPECT_DOUBLE_EQ(obj[0] * 3, -9.0);
  EXPECT_DOUBLE_EQ(obj[1], 0.0);
  EXPECT_DOUBLE_EQ(obj[2], -1.0);
  EXPECT_DOUBLE_EQ(obj[3], -4.0);
}

TEST_F(Expansion, FormsThatTheExpansionCannotMendAreLeftAsTheyWere) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<std::tuple<int, int, double>> q;
  } cases[] = {
      {"integer range beyond 100", {-200, 0}, {0, 10}, {{0, 0, -1}, {1, 1, 1}}},
      {"negative square of a continuous column", {0, 0}, {3, 10}, {{0, 0, 1}, {1, 1, -1}}},
      {"product that PSDTol cannot absorb", {0, 0}, {3, 10}, {{0, 1, 1}, {1, 1, 1}}},
  };
  for (const Case &k : cases) {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {20}, {1, 2}, k.lb, k.ub, "IC");
    for (auto [i, j, v] : k.q) ASSERT_EQ(TVKaddqpterms(h, 1, &i, &j, &v), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(expand(h), TVK_ERROR_Q_NOT_PSD) << k.what;
    EXPECT_EQ(attr(h, "NumVars"), 2) << k.what;
    EXPECT_EQ(attr(h, "NumConstrs"), 1) << k.what;
    EXPECT_EQ(attr(h, "NumQNZs"), static_cast<int>(k.q.size())) << k.what;
    char t = 0;
    ASSERT_EQ(TVKgetcharattrelement(h, "VType", 0, &t), 0);
    EXPECT_EQ(t, 'I') << k.what;
    double obj[2];
    ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, 2, obj), 0);
    EXPECT_EQ(obj[0], 1.0) << k.what;
    EXPECT_EQ(obj[1], 2.0) << k.what;
  }
}

// ---- Whole solves ------------------------------------------------------------------

struct NonConvexMiqp : tvktest::QuietEnv {
  struct Spec {
    const char *what;
    int sense;
    std::vector<double> lb, ub, c, u;  // objective c x + sum u_j x_j^2
    std::vector<std::vector<double>> rows;
    std::string senses;
    std::vector<double> rhs;
  };
  // The optimum over every integer point of the box.
  static double bruteforce(const Spec &s) {
    const int n = static_cast<int>(s.lb.size());
    std::vector<double> x(s.lb);
    double best = s.sense > 0 ? INFINITY : -INFINITY;
    for (;;) {
      bool ok = true;
      for (size_t i = 0; i < s.rows.size() && ok; i++) {
        double a = 0;
        for (int j = 0; j < n; j++) a += s.rows[i][j] * x[j];
        ok = s.senses[i] == '<' ? a <= s.rhs[i] + 1e-9 : s.senses[i] == '>' ? a >= s.rhs[i] - 1e-9
                                                                             : std::fabs(a - s.rhs[i]) <= 1e-9;
      }
      if (ok) {
        double f = 0;
        for (int j = 0; j < n; j++) f += s.c[j] * x[j] + s.u[j] * x[j] * x[j];
        best = s.sense > 0 ? std::fmin(best, f) : std::fmax(best, f);
      }
      int j = 0;
      while (j < n && x[j] >= s.ub[j]) x[j] = s.lb[j], j++;
      if (j == n) break;
      x[j] += 1;
    }
    return best;
  }
  double solve(const Spec &s, int *status) {
    const int n = static_cast<int>(s.lb.size());
    TVKmodel *m = nullptr;
    std::string types(n, 'I');
    EXPECT_EQ(TVKnewmodel(env, &m, "miqp", n, const_cast<double *>(s.c.data()), const_cast<double *>(s.lb.data()),
                          const_cast<double *>(s.ub.data()), types.data(), nullptr),
              0);
    if (!m) return NAN;
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", s.sense), 0);
    for (int j = 0; j < n; j++)
      if (s.u[j] != 0) {
        EXPECT_EQ(TVKaddqpterms(m, 1, &j, &j, const_cast<double *>(&s.u[j])), 0);
      }
    for (size_t i = 0; i < s.rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (s.rows[i][j] != 0) ind.push_back(j), val.push_back(s.rows[i][j]);
      EXPECT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), s.senses[i], s.rhs[i], nullptr),
                0);
    }
    EXPECT_EQ(TVKoptimize(m), 0) << s.what << ": " << TVKgeterrormsg(env);
    *status = -1;
    double v = NAN;
    TVKgetintattr(m, "Status", status);
    TVKgetdblattr(m, "ObjVal", &v);
    TVKfreemodel(m);
    return v;
  }
};

TEST_F(NonConvexMiqp, PresolvedModelOfConcaveIntegerSquaresIsLinear) {
  // min x - 6 y - 2 x^2 + y^2 - 3 z^2 over x + y + z <= 5, y - x >= -1,
  // x in [-3, 3], y in [0, 5], z in [0, 2] integers: the presolved model
  // carries no quadratic term; x and z are written over binaries.
  TVKmodel *m = nullptr;
  double c[] = {1, -6, 0}, lb[] = {-3, 0, 0}, ub[] = {3, 5, 2}, u[] = {-2, 1, -3};
  double r0[] = {1, 1, 1}, r1[] = {-1, 1};
  int ind[] = {0, 1, 2};
  char types[] = {'I', 'I', 'I'};
  ASSERT_EQ(TVKnewmodel(env, &m, "miqp", 3, c, lb, ub, types, nullptr), 0);
  for (int j = 0; j < 3; j++) ASSERT_EQ(TVKaddqpterms(m, 1, &j, &j, &u[j]), 0);
  ASSERT_EQ(TVKaddconstr(m, 3, ind, r0, '<', 5, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(m, 2, ind, r1, '>', -1, nullptr), 0);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(m, &pre), 0) << TVKgeterrormsg(env);
  ASSERT_NE(pre, nullptr);
  int q = -1, n = -1;
  EXPECT_EQ(TVKgetintattr(pre, "NumQNZs", &q), 0);
  EXPECT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
  EXPECT_EQ(q, 0);
  EXPECT_GE(n, 3 + 6 + 2);
  TVKfreemodel(pre);
  TVKfreemodel(m);
}

TEST_F(NonConvexMiqp, ConcaveSquaresOfIntegersReachTheBruteForceOptimum) {
  const Spec specs[] = {
      {"-x^2, x in [0, 3]", 1, {0, 0}, {3, 4}, {0, 1}, {-1, 0}, {{1, 1}}, "<", {4}},
      {"two concave squares against a budget", 1, {0, 0}, {3, 3}, {3, 2}, {-1, -1}, {{1, 1}, {1, -1}}, "<>",
       {4, -1}},
      {"maximised convex squares over signed ranges", -1, {-2, -1}, {2, 3}, {0, -2}, {1, 1}, {{1, -1}, {1, 1}},
       "<>", {1, -1}},
      {"mixed concave and convex squares", 1, {-3, 0, 0}, {3, 5, 2}, {1, -6, 0}, {-2, 1, -3},
       {{1, 1, 1}, {-1, 1, 0}}, "<>", {5, -1}},
      {"squares in an equation", 1, {-2, -2, 0}, {2, 3, 4}, {0, 1, -1}, {-1, -2, 1}, {{1, 1, 1}}, "=", {3}},
  };
  for (const Spec &s : specs) {
    int status = -1;
    double v = solve(s, &status);
    EXPECT_EQ(status, TVK_OPTIMAL) << s.what;
    EXPECT_NEAR(v, bruteforce(s), 1e-6) << s.what;
  }
}

}  // namespace
