// The interior-point run end to end through runbarrier: hand-made LPs with
// every kind of column and row, Netlib LPs and diagonal QPs against their
// published optima, infeasibility through the homogeneous form, the
// iteration limit and the log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barloopfixture.h"
#include "env/env.h"
#include "model/model.h"

using namespace bartest;

namespace {

struct HandLp {
  const char *name;
  int sense;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<char> rowsense;
  std::vector<double> rhs;
  double optimum;
  std::vector<double> x;  // the unique optimal point
};

// The LP loaded into a model that `owned` then holds; null when loading fails.
TVKmodel *buildlp(TVKenv *h, const HandLp &lp, std::vector<TVKmodel *> &owned) {
  TVKmodel *m = nullptr;
  const int n = static_cast<int>(lp.obj.size());
  std::vector<double> obj = lp.obj, lb = lp.lb, ub = lp.ub;
  if (TVKnewmodel(h, &m, lp.name, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr)) return nullptr;
  for (size_t i = 0; i < lp.rows.size(); i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, a] : lp.rows[i]) {
      ind.push_back(j);
      val.push_back(a);
    }
    TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), lp.rowsense[i], lp.rhs[i], nullptr);
  }
  TVKsetintattr(m, "ModelSense", lp.sense);
  TVKupdatemodel(m);
  owned.push_back(m);
  return m;
}

const double INF = 1e100;

// Hand-solved LPs: a maximisation over two '<' rows (vertex x + 2y = 4,
// 3x + y = 6); one column of every bound kind over '>', '=' and '<' rows
// (c = a - 1 from the '=' row, a + 3b + 1 - d is smallest at a = 2, b = 0,
// d = 5 where d meets both its bound and its row); and a column ranged by
// [2, 3] that the cost pushes to its upper bound against a '>' row.
const std::vector<HandLp> &handlps() {
  static const std::vector<HandLp> lps = {
      {"max2", -1, {1, 1}, {0, 0}, {INF, INF}, {{{0, 1}, {1, 2}}, {{0, 3}, {1, 1}}}, {'<', '<'}, {4, 6}, 2.8,
       {1.6, 1.2}},
      {"kinds",
       1,
       {2, 3, -1, -1},
       {0, 0, -INF, -INF},
       {10, INF, INF, 5},
       {{{0, 1}, {1, 1}}, {{0, 1}, {2, -1}}, {{2, 1}}, {{3, 1}, {0, 1}}},
       {'>', '=', '<', '<'},
       {2, 1, 3, 7},
       -2,
       {2, 0, 1, 5}},
      {"ranged",
       1,
       {-1, 1},
       {2, -INF},
       {3, INF},
       {{{0, 1}, {1, 1}}, {{1, 1}}},
       {'>', '<'},
       {4, 10},
       -2,
       {3, 1}},
  };
  return lps;
}

TEST_F(BarLoop, HandMadeLpsReachTheirOptimum) {
  for (const HandLp &lp : handlps()) {
    SCOPED_TRACE(lp.name);
    TVKmodel *m = buildlp(h, lp, owned);
    ASSERT_NE(m, nullptr);
    direct(m);
    const UserLp d = userlp(m);
    RunResult r = run(m);
    expectoptimal(d, r, lp.optimum);
    for (size_t j = 0; j < lp.x.size(); j++) EXPECT_NEAR(r.x[j], lp.x[j], 1e-6) << "column " << j;
  }
}

// x + y <= 1 and x + y >= 3 over x, y >= 0 have no solution: the
// homogeneous form certifies it.
TEST_F(BarLoop, HomogeneousFormFindsAnInfeasibleLp) {
  HandLp lp{"infeas", 1, {1, 1}, {0, 0}, {INF, INF}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}}, {'<', '>'}, {1, 3}, 0, {}};
  TVKmodel *m = buildlp(h, lp, owned);
  ASSERT_NE(m, nullptr);
  direct(m);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "BarHomogeneous", 1), 0);
  RunResult r = run(m);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(linesstarting("Infeasible model\n").size(), 1u) << log();
}

// A column whose upper bound lies below its lower bound ends the run
// before any record is built.
TEST_F(BarLoop, CrossedBoundsAreInfeasibleAtOnce) {
  HandLp lp{"crossed", 1, {1, 1}, {0, 2}, {1, 1}, {{{0, 1}, {1, 1}}}, {'<'}, {5}, 0, {}};
  TVKmodel *m = buildlp(h, lp, owned);
  ASSERT_NE(m, nullptr);
  direct(m);
  RunResult r = run(m);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.iters, 0);
  EXPECT_EQ(linesstarting("Barrier solved model in 0 iterations and ").size(), 1u);
  EXPECT_EQ(linesstarting("Model is infeasible\n").size(), 1u);
}

// A row without coefficients next to the solvable x + y >= 2 (min x + y):
// when its sense rejects its right-hand side the model is infeasible and
// the run says so before iterating (the normal equations have no pivot for
// the row, so its residual could never shrink); when the side holds, the
// row is harmless and the optimum 2 is reached. The coefficient given as 0
// counts as no coefficient at all.
TEST_F(BarLoop, EmptyRowsAreInfeasibleExactlyWhenTheirSideFails) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, double>> entries;
    char sense;
    double rhs;
    bool infeasible;
  };
  const std::vector<Case> cases = {
      {"eq-negative", {}, '=', -11, true},  {"eq-positive", {}, '=', 0.5, true},
      {"le-negative", {}, '<', -1, true},   {"ge-positive", {}, '>', 2, true},
      {"zero-coef", {{0, 0.0}}, '=', 3, true},  {"eq-zero", {}, '=', 0, false},
      {"eq-within-tol", {}, '=', 1e-9, false}, {"le-positive", {}, '<', 5, false},
      {"ge-negative", {}, '>', -2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HandLp lp{c.name, 1, {1, 1}, {0, 0}, {INF, INF}, {{{0, 1}, {1, 1}}, c.entries}, {'>', c.sense}, {2, c.rhs},
              2, {}};
    TVKmodel *m = buildlp(h, lp, owned);
    ASSERT_NE(m, nullptr);
    direct(m);
    const UserLp d = userlp(m);
    RunResult r = run(m);
    ASSERT_EQ(r.rc, 0);
    if (c.infeasible) {
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.iters, 0);
      EXPECT_EQ(linesstarting("Model is infeasible\n").size(), 1u) << log();
    } else {
      expectoptimal(d, r, 2);
    }
  }
}

// The same for a QP: min x^2 over a free x with the row 0 x = -11.
TEST_F(BarLoop, EmptyRowWithNonzeroSideMakesAQpInfeasible) {
  HandLp lp{"qp", 1, {0}, {-INF}, {INF}, {{}}, {'='}, {-11}, 0, {}};
  TVKmodel *m = buildlp(h, lp, owned);
  ASSERT_NE(m, nullptr);
  int j = 0;
  double q = 1;
  ASSERT_EQ(TVKaddqpterms(m, 1, &j, &j, &q), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  direct(m);
  RunResult r = run(m);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.iters, 0);
}

// The log of a run: the table header, one line per iteration in its
// format, the closing lines; with BarIterLimit 0 only iteration 0.
TEST_F(BarLoop, LogLinesAndIterationLimit) {
  TVKmodel *m = readshared("netlib/afiro.mps.gz");
  if (!m) GTEST_SKIP() << "netlib data absent";
  direct(m);
  RunResult r = run(m);
  ASSERT_EQ(r.status, 2);
  EXPECT_EQ(linesstarting("                  Objective                Residual\n").size(), 1u);
  EXPECT_EQ(linesstarting("Iter       Primal          Dual         Primal    Dual     Compl     Time\n").size(), 1u);
  std::vector<IterLine> its = iterlines();
  ASSERT_EQ(static_cast<int>(its.size()), r.iters + 1) << log();
  for (int k = 0; k <= r.iters; k++) {
    EXPECT_EQ(its[k].k, k);
    EXPECT_EQ(its[k].mark, ' ');
  }
  // Each iteration line has the exact layout of its fields.
  for (const auto &l : lines) {
    int k;
    char mark;
    if (l.size() > 60 && std::sscanf(l.c_str(), " %d%c", &k, &mark) == 2 && k == r.iters) {
      char expect[200];
      double p, dd, a, b, c, t;
      ASSERT_EQ(std::sscanf(l.c_str() + 5, "%lf %lf %lf %lf %lf %lfs", &p, &dd, &a, &b, &c, &t), 6);
      std::snprintf(expect, sizeof expect, " %3d%c %15.8e %15.8e  %.2e %.2e  %.2e  %4.0fs\n", k, ' ', p, dd, a, b, c,
                    t);
      EXPECT_EQ(l, expect);
    }
  }
  char closing[120];
  std::snprintf(closing, sizeof closing, "Barrier solved model in %d iterations and ", r.iters);
  EXPECT_EQ(linesstarting(closing).size(), 1u) << log();
  char objline[80];
  std::snprintf(objline, sizeof objline, "Optimal objective %.8e\n", -464.753142857);
  EXPECT_EQ(linesstarting(objline).size(), 1u) << log();

  TVKmodel *m0 = readshared("netlib/afiro.mps.gz");
  ASSERT_NE(m0, nullptr);
  direct(m0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m0), "BarIterLimit", 0), 0);
  RunResult r0 = run(m0);
  EXPECT_EQ(r0.rc, 0);
  EXPECT_EQ(r0.status, 7);
  EXPECT_EQ(r0.iters, 0);
  its = iterlines();
  ASSERT_EQ(its.size(), 1u) << log();
  EXPECT_EQ(its[0].k, 0);
  EXPECT_EQ(linesstarting("Barrier performed 0 iterations in ").size(), 1u) << log();
  EXPECT_EQ(linesstarting("Iteration limit reached\n").size(), 1u) << log();
}

struct NetlibCase {
  const char *name;
  bool large;  // iteration count checked to lie in 15..60
};

class BarLoopNetlib : public BarLoop, public ::testing::WithParamInterface<NetlibCase> {};

TEST_P(BarLoopNetlib, ReachesThePublishedOptimum) {
  const NetlibCase c = GetParam();
  TVKmodel *m = readshared(std::string("netlib/") + c.name + ".mps.gz");
  if (!m) GTEST_SKIP() << "netlib data absent";
  const double opt = optimum("netlib", c.name);
  ASSERT_FALSE(std::isnan(opt));
  direct(m);
  const UserLp d = userlp(m);
  RunResult r = run(m);
  expectoptimal(d, r, opt);
  if (c.large) {
    EXPECT_GE(r.iters, 15);
    EXPECT_LE(r.iters, 60);
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarLoopNetlib,
                         ::testing::Values(NetlibCase{"afiro", false}, NetlibCase{"adlittle", false},
                                           NetlibCase{"blend", false}, NetlibCase{"sc50a", false},
                                           NetlibCase{"share2b", false}, NetlibCase{"kb2", false},
                                           NetlibCase{"israel", false}, NetlibCase{"boeing2", false},
                                           NetlibCase{"25fv47", true}, NetlibCase{"bnl1", true},
                                           NetlibCase{"scfxm1", true}, NetlibCase{"ship04s", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// greenbea: every row has right-hand side 0, and the optimum puts columns
// near 3e8 (lower bounds of up to 1e4 are shifted into the rows). That x is
// no sign of an infeasible or unbounded model: the run must stay in the
// plain form and reach the optimum (the homogeneous form ended it at a
// point 1.3e-3 off with status 13).
TEST_F(BarLoop, GreenbeaReachesItsOptimumWithoutTheHomogeneousSwitch) {
  TVKmodel *m = readshared("netlib/greenbea.mps.gz");
  if (!m) GTEST_SKIP() << "netlib data absent";
  const double opt = optimum("netlib", "greenbea");
  ASSERT_FALSE(std::isnan(opt));
  direct(m);
  const UserLp d = userlp(m);
  RunResult r = run(m);
  expectoptimal(d, r, opt);
}

// QPs of the Maros-Meszaros set at their published optima: HS21 and HS118
// with a diagonal Q, QAFIRO and HS35 with off-diagonal terms (solved through
// the model whose Q is replaced by its factor).
TEST_F(BarLoop, QpsReachTheirOptimum) {
  const struct {
    const char *name;
    int qkind;  // 1 diagonal Q, 2 off-diagonal terms
  } cases[] = {{"HS21", 1}, {"HS118", 1}, {"QAFIRO", 2}, {"HS35", 2}};
  for (const auto &c : cases) {
    const char *name = c.name;
    SCOPED_TRACE(name);
    TVKmodel *m = readshared(std::string("maros-meszaros/") + name + ".qps.gz");
    if (!m) GTEST_SKIP() << "QP data absent";
    direct(m);
    ASSERT_EQ(tvk::objqkind(reinterpret_cast<tvk::Model *>(m)), c.qkind);
    const UserLp d = userlp(m);
    RunResult r = run(m);
    // The published optima carry eight digits.
    expectoptimal(d, r, optimum("maros-meszaros", name), 1e-7);
  }
}

// CVXQP3_M with its dense columns as rank-one updates of the factor: the
// sparse part of the normal matrix is singular there, and the updates
// have to bring back the full matrix from the start point on (with zero
// pivots left in place the run ended with numerical trouble at once).
TEST_F(BarLoop, ProductFormDenseColumnsOnASingularSparsePart) {
  TVKmodel *m = readshared("maros-meszaros/CVXQP3_M.qps.gz");
  if (!m) GTEST_SKIP() << "QP data absent";
  direct(m);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_BARDENSEGS", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Threads", 4), 0);
  const UserLp d = userlp(m);
  RunResult r = run(m);
  EXPECT_FALSE(linesstarting(" Dense cols").empty());
  // Objective and feasibility from the model data; the published optimum
  // carries eight digits.
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.status, 2);
  ASSERT_EQ(static_cast<int>(r.x.size()), d.n);
  const Quality q = measure(d, r);
  const double opt = optimum("maros-meszaros", "CVXQP3_M");
  EXPECT_LE(std::fabs(q.pobj - opt) / std::fabs(opt), 1e-6) << q.pobj;
  EXPECT_LE(std::fabs(q.dobj - opt) / std::fabs(opt), 1e-6) << q.dobj;
  EXPECT_LE(q.primal, 1e-6);
}

// HS268: a sum of squares of five free variables, objective constant
// 14463 against terms of ten thousand; at x = (1, 2, -1, 3, -4) the
// gradient c + Q x vanishes, the rows hold and the objective is 0, so the
// optimum is 0 (the published table's eight digits give 5.7e-7). The
// model scales its objective down, and a run that judged complementarity
// in the scaled units stopped with an objective of 7.9e-6.
TEST_F(BarLoop, QpWithLargeObjectiveConstantReachesItsZeroOptimum) {
  TVKmodel *m = readshared("maros-meszaros/HS268.qps.gz");
  if (!m) GTEST_SKIP() << "QP data absent";
  direct(m);
  const UserLp d = userlp(m);
  RunResult r = run(m);
  expectoptimal(d, r, 0.0, 1e-6);
}

}  // namespace

namespace {

// A run as the root relaxation of a maximisation (root-relaxation field
// -1) announces itself and shows every objective negated, the closing
// line included.
TEST_F(BarLoop, RootRelaxationOfAMaximisationLogsNegatedObjectives) {
  TVKmodel *m = readshared("netlib/afiro.mps.gz");
  if (!m) GTEST_SKIP() << "netlib data absent";
  direct(m);
  RunResult plain = run(m);
  ASSERT_EQ(plain.status, 2);
  std::vector<IterLine> before = iterlines();
  TVKmodel *m2 = readshared("netlib/afiro.mps.gz");
  ASSERT_NE(m2, nullptr);
  direct(m2);
  reinterpret_cast<tvk::Model *>(m2)->env->relaxlog = -1;
  RunResult root = run(m2);
  ASSERT_EQ(root.status, 2);
  EXPECT_EQ(linesstarting("Root barrier log...\n").size(), 1u) << log();
  std::vector<IterLine> after = iterlines();
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); k++) {
    EXPECT_EQ(after[k].pobj, -before[k].pobj);
    EXPECT_EQ(after[k].dobj, -before[k].dobj);
  }
  char objline[80];
  std::snprintf(objline, sizeof objline, "Optimal objective %.8e\n", 464.753142857);
  EXPECT_EQ(linesstarting(objline).size(), 1u) << log();
  // The stored result keeps the model's own sign.
  EXPECT_NEAR(root.objval, -464.753142857, 1e-6);
}

// The progress line of a nested basis-building solve: shown with the
// saved output flag once per display interval, the muted flag back after.
TEST_F(BarLoop, BasisBuildingProgressLine) {
  tvk::Env *e = env;
  capturelog(e);
  e->DisplayInterval = 2;
  const int muted = -1;
  e->OutputFlag = muted;
  tvk::WorkCounter c;
  tvk::workcounterinit(&c, 1);
  c.start = tvk::getwalltime() - 4.2;
  double last = 0;
  e->savedoutputflag = -1;
  tvk::logbasisprogress(e, &last, &c);
  EXPECT_TRUE(lines.empty()) << "no saved flag, no nested solve";
  e->savedoutputflag = 1;
  last = 4.1;  // the same interval [4, 6) as now
  tvk::logbasisprogress(e, &last, &c);
  EXPECT_TRUE(lines.empty());
  last = 3.9;
  tvk::logbasisprogress(e, &last, &c);
  ASSERT_EQ(lines.size(), 1u);
  char expect[80];
  std::snprintf(expect, sizeof expect, "  Building initial crossover basis %33.0fs\n", 4.0);
  EXPECT_EQ(lines[0], expect);
  EXPECT_GE(last, 4.2);
  EXPECT_EQ(e->OutputFlag, muted);
  e->savedoutputflag = -1;
}

}  // namespace

namespace {

struct Variant {
  const char *label;
  const char *param;
  int value;
};

// The run reaches the same optimum under every setting that changes its
// path: the corrector count, single-precision factors, product-form dense
// columns, threads, the separator rule for dense columns, the homogeneous
// form and working on the model's own matrix arrays. israel has dense
// columns, scfxm1 none.
TEST_F(BarLoop, SettingsThatChangeThePathKeepTheOptimum) {
  const Variant variants[] = {{"one corrector", "BarCorrectors", 0},
                              {"five correctors", "BarCorrectors", 5},
                              {"single precision", "TORV_PAR_BARQUICKSTART", 1},
                              {"product-form dense columns", "TORV_PAR_BARDENSEGS", 1},
                              {"four threads", "Threads", 4},
                              {"separator dense rule", "TORV_PAR_BARDENSESEP", 1},
                              {"homogeneous", "BarHomogeneous", 1},
                              {"own matrix arrays", "TORV_PAR_BARSAVEMATRIX", 0}};
  for (const char *name : {"israel", "scfxm1"}) {
    for (const Variant &v : variants) {
      SCOPED_TRACE(std::string(name) + ": " + v.label);
      TVKmodel *m = readshared(std::string("netlib/") + name + ".mps.gz");
      if (!m) GTEST_SKIP() << "netlib data absent";
      direct(m);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(m), v.param, v.value), 0);
      const UserLp d = userlp(m);
      RunResult r = run(m);
      expectoptimal(d, r, optimum("netlib", name));
    }
  }
}

}  // namespace

namespace {

// max x + y - (x^2 + xy + y^2) over x + y <= 10, x, y >= 0: the gradient
// vanishes at x = y = 1/3, objective 1/3. The off-diagonal term sends the
// maximisation through the factored-Q model.
TEST_F(BarLoop, ConcaveMaximisationWithCrossTerm) {
  TVKmodel *m = nullptr;
  double obj[] = {1, 1};
  ASSERT_EQ(TVKnewmodel(h, &m, "cross", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(m);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '<', 10, nullptr), 0);
  int qr[] = {0, 0, 1}, qc[] = {0, 1, 1};
  double qv[] = {-1, -1, -1};
  ASSERT_EQ(TVKaddqpterms(m, 3, qr, qc, qv), 0);
  ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  direct(m);
  const UserLp d = userlp(m);
  RunResult r = run(m);
  expectoptimal(d, r, 1.0 / 3);
  EXPECT_NEAR(r.x[0], 1.0 / 3, 1e-6);
  EXPECT_NEAR(r.x[1], 1.0 / 3, 1e-6);
}

}  // namespace

namespace {

// min x^2 + xy + y^2 - 3x with x <= 5 and y <= -1.5 (both bounded only
// above) and x + y >= -10: y sits at its bound, 2x + y = 3 gives x = 2.25,
// objective -2.8125. Columns bounded only above are flipped in the working
// form, so their values must come back unflipped through the factored-Q
// model.
TEST_F(BarLoop, CrossTermWithColumnsBoundedOnlyAbove) {
  TVKmodel *m = nullptr;
  double obj[] = {-3, 0}, lb[] = {-1e100, -1e100}, ub[] = {5, -1.5};
  ASSERT_EQ(TVKnewmodel(h, &m, "upper", 2, obj, lb, ub, nullptr, nullptr), 0);
  owned.push_back(m);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '>', -10, nullptr), 0);
  int qr[] = {0, 0, 1}, qc[] = {0, 1, 1};
  double qv[] = {1, 1, 1};
  ASSERT_EQ(TVKaddqpterms(m, 3, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  direct(m);
  const UserLp d = userlp(m);
  RunResult r = run(m);
  expectoptimal(d, r, -2.8125);
  EXPECT_NEAR(r.x[0], 2.25, 1e-6);
  EXPECT_NEAR(r.x[1], -1.5, 1e-6);
}

}  // namespace
