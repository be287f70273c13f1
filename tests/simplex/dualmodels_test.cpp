// The dual simplex through the simplex driver on small models with known
// answers: optimal solutions with their duals and bases, the status
// outcomes (infeasible, unbounded, cutoff), determinism, warm starts and
// the log texts of the start.
#include <regex>

#include "dualfixture.h"
#include "model/warmstart.h"

using namespace tvktest;

namespace {

struct Known {
  const char *what;
  Lp lp;
  double obj;
  std::vector<double> x;
  std::vector<double> y;  // row duals of the minimisation form, rows as stored
  std::vector<int> basis;
};

// min -x1 - 2 x2: x1 + x2 <= 4, x1 + 3 x2 <= 6, x >= 0. Optimum (3, 1),
// both rows tight with duals -1/2 each.
Known twobytwo() {
  Known k{"two rows", {}, -5, {3, 1}, {-0.5, -0.5}, {0, 0, -1, -1}};
  k.lp.row('<', 4);
  k.lp.row('<', 6);
  k.lp.col(-1, 0, 1e100, {{0, 1}, {1, 1}});
  k.lp.col(-2, 0, 1e100, {{0, 1}, {1, 3}});
  return k;
}

// max 3 x + 2 y: x + y = 4, x - y >= -2, 0 <= x <= 3, y free. The equality
// decides y = 4 - x and the objective x + 8 takes x to its bound 3.
Known boxedfree() {
  Known k{"equality, boxed and free", {}, 11, {3, 1}, {-2, 0}, {-2, 0, -1, 0}};
  k.lp.sense = -1;
  k.lp.row('=', 4);
  k.lp.row('>', -2);
  k.lp.col(3, 0, 3, {{0, 1}, {1, 1}});
  k.lp.col(2, -1e100, 1e100, {{0, 1}, {1, -1}});
  return k;
}

// min 2 a + 4 b + c: a + b >= 2, b + c >= 1, a + c <= 4, bounds [0, 10].
// With a = 2 - b and c = 1 - b the objective is 5 + b, so b = 0, a = 2,
// c = 1; the duals of the two covering rows are 2 and 1 (b's reduced
// cost 4 - 2 - 1 = 1), the third row is slack.
Known covering() {
  Known k{"covering rows", {}, 5, {2, 0, 1}, {2, 1, 0}, {0, -1, 0, -1, -1, 0}};
  k.lp.row('>', 2);
  k.lp.row('>', 1);
  k.lp.row('<', 4);
  k.lp.col(2, 0, 10, {{0, 1}, {2, 1}});
  k.lp.col(4, 0, 10, {{0, 1}, {1, 1}});
  k.lp.col(1, 0, 10, {{1, 1}, {2, 1}});
  return k;
}

}  // namespace

TEST_F(DualTest, KnownOptimaWithDualsAndBasis) {
  // Both ratio tests: bound flipping (the default) and the plain one.
  for (int ratio : {1, 0})
  for (const Known &k : {twobytwo(), boxedfree(), covering()}) {
    SCOPED_TRACE(std::string(k.what) + (ratio ? "" : ", plain ratio test"));
    tvk::Model *model = load(k.lp);
    tvk::Model *fresh = load(k.lp);
    ASSERT_NE(model, nullptr);
    model->env->TORV_PAR_SIMPLEXPWRATIO = ratio;
    Solution s = solvedual(model);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.status, 2);
    EXPECT_NEAR(s.obj, k.obj, 1e-9);
    ASSERT_EQ(s.x.size(), k.x.size());
    for (size_t j = 0; j < k.x.size(); j++) EXPECT_NEAR(s.x[j], k.x[j], 1e-9) << "x" << j;
    // Row duals in the stored orientation ('>' rows are stored negated),
    // minimisation form.
    const tvk::ProblemData *p = fresh->pdata;
    for (size_t i = 0; i < k.y.size(); i++) {
      double want = k.y[i] * (p->sense[i] == '>' && p->gtmarker != 0 ? -1 : 1);
      EXPECT_NEAR(s.y[i], want, 1e-9) << "y" << i;
    }
    EXPECT_EQ(s.basis, k.basis);
    Kkt kk = checkkkt(p, s);
    EXPECT_LE(kk.primal, 1e-9);
    EXPECT_LE(kk.dual, 1e-9);
    EXPECT_LE(kk.compl_, 1e-9);
    // The record's reduced costs are c - A^T y of the returned duals.
    for (size_t j = 0; j < k.x.size(); j++) EXPECT_NEAR(s.rc[j], s.rcy[j], 1e-9) << "rc" << j;
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    TVKfreemodel(reinterpret_cast<TVKmodel *>(fresh));
  }
}

TEST_F(DualTest, BinaryQuadInstanceSolvesTheSameModels) {
  for (const Known &k : {twobytwo(), boxedfree(), covering()}) {
    SCOPED_TRACE(k.what);
    tvk::Model *model = load(k.lp);
    model->env->Quad = 1;
    Solution s = solvedual(model);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(model->lpwork->precision, 1);
    EXPECT_NEAR(s.obj, k.obj, 1e-9);
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  }
}

TEST_F(DualTest, InfeasibleIsConfirmedOnAFreshFactor) {
  // x + y <= 1 and x + y >= 3 cannot both hold.
  Lp d;
  d.row('<', 1);
  d.row('>', 3);
  d.col(1, 0, 1e100, {{0, 1}, {1, 1}});
  d.col(1, 0, 1e100, {{0, 1}, {1, 1}});
  tvk::Model *model = load(d);
  Solution s = solvedual(model);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.status, 3);
  ASSERT_NE(model->lpwork->lufactor, nullptr);
  EXPECT_EQ(model->lpwork->lufactor->updatecount, 0);
  EXPECT_GE(model->lpwork->proofrow, 0);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

TEST_F(DualTest, UnboundedThroughArtificialBounds) {
  // min -x: x - y <= 1 lets x grow with y.
  Lp d;
  d.row('<', 1);
  d.col(-1, 0, 1e100, {{0, 1}});
  d.col(0, 0, 1e100, {{0, -1}});
  tvk::Model *model = load(d);
  // The confirmation on a fresh factor releases the artificial bounds; the
  // dual itself proves the unboundedness when it may not switch.
  model->env->TORV_PAR_PRIMDUALSWITCH = 0;
  Solution s = solvedual(model);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.status, 5);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

TEST_F(DualTest, CutoffEndsWithTheBound) {
  // min sum x_i with x_i >= 1 each: the dual objective rises by one per
  // pivot; a cutoff of 2.5 stops the run before the optimum 5.
  Lp d;
  for (int i = 0; i < 5; i++) d.row('>', 1);
  for (int i = 0; i < 5; i++) d.col(1, 0, 1e100, {{i, 1}});
  tvk::Model *model = load(d);
  model->env->Cutoff = 2.5;
  Solution s = solvedual(model);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.status, 6);
  EXPECT_GT(model->lpwork->objbound, 2.5);
  EXPECT_LT(s.iters, 5);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

namespace {

std::string withouttimes(const std::string &log) {
  return std::regex_replace(log, std::regex("[0-9]+s\n"), "s\n");
}

}  // namespace

TEST_F(DualTest, TwoRunsRepeatExactly) {
  std::string path = shareddata() + "/netlib/scfxm1.mps.gz";
  if (shareddata().empty()) GTEST_SKIP();
  Solution a, b;
  std::string loga, logb;
  for (int run = 0; run < 2; run++) {
    lines.clear();
    tvk::Model *model = read(path);
    model->env->DisplayInterval = 1;
    Solution s = solvedual(model);
    (run == 0 ? a : b) = s;
    (run == 0 ? loga : logb) = withouttimes(log());
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  }
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.iters, b.iters);
  EXPECT_EQ(a.work, b.work);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(loga, logb);
}

TEST_F(DualTest, LogLinesFollowTheInterval) {
  std::string path = shareddata() + "/netlib/scfxm1.mps.gz";
  if (shareddata().empty()) GTEST_SKIP();
  for (int interval : {20, 0}) {
    tvk::Model *model = read(path);
    model->env->TORV_PAR_SDISPINTERVAL = interval;
    Solution s = solvedual(model);
    ASSERT_EQ(s.status, 2);
    const tvk::LpWork *lp = model->lpwork;
    // The last pricing saw fewer flips and pivots since the last line than
    // the interval (100 by default), and a line was due at some point.
    EXPECT_GT(lp->logmark, 0);
    EXPECT_LT(lp->iterflips - lp->logmark, interval > 0 ? interval : 100 + lp->luinterval);
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  }
}

TEST_F(DualTest, WarmStartFromTheReturnedBasis) {
  std::string path = shareddata() + "/netlib/scagr25.mps.gz";
  if (shareddata().empty()) GTEST_SKIP();
  tvk::Model *first = read(path);
  Solution s = solvedual(first);
  ASSERT_EQ(s.status, 2);
  ASSERT_GT(s.iters, 50);
  // Again on the same record: nothing to do.
  Solution again = solvedual(first);
  EXPECT_EQ(again.status, 2);
  EXPECT_LE(again.iters, s.iters + 2);
  EXPECT_DOUBLE_EQ(again.obj, s.obj);
  int n = first->pdata->numvars, m = first->pdata->numconstrs;
  std::vector<int> cstat(s.basis.begin(), s.basis.begin() + n), rstat(s.basis.begin() + n, s.basis.end());
  // A new model given that basis: a few iterations at most.
  tvk::Model *second = read(path);
  Solution w = solvedual(second, cstat.data(), rstat.data());
  EXPECT_EQ(w.status, 2);
  EXPECT_LE(w.iters, 5);
  EXPECT_NEAR(w.obj, s.obj, 1e-9 * std::fabs(s.obj));
  // One bound changed: the given basis is still close to optimal.
  tvk::Model *third = read(path);
  int j = -1;
  for (int k = 0; k < n && j < 0; k++)
    if (s.basis[k] == 0 && s.x[k] > 1) j = k;
  ASSERT_GE(j, 0);
  third->pdata->ub[j] = 0.9 * s.x[j];
  Solution c = solvedual(third, cstat.data(), rstat.data());
  EXPECT_EQ(c.status, 2);
  EXPECT_LE(c.iters, 30);
  EXPECT_GE(c.obj, s.obj - 1e-9 * std::fabs(s.obj));
  (void)m;
  for (tvk::Model *mm : {first, second, third}) TVKfreemodel(reinterpret_cast<TVKmodel *>(mm));
}

TEST_F(DualTest, StartWarningsAreLogged) {
  // A free column left for the free-column pivots and an equality with a
  // right-hand side beyond 1e20.
  Lp d;
  d.row('=', 1e21);
  d.row('<', 4);
  d.col(0, -1e100, 1e100, {{1, 1}});
  d.col(1, 0, 1e100, {{0, 1}, {1, 1}});
  tvk::Model *model = load(d);
  model->env->ScaleFlag = 0;
  Solution s = solvedual(model);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(count("Warning: equalities with rhs larger than 1e+20\n"), 1);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

TEST_F(DualTest, TightenedMarkowitzIsLogged) {
  // 1e-8 x >= 1 without scaling: the basic value 1e8 against a right-hand
  // side of 1 asks for a Markowitz threshold of 0.0625.
  Lp d;
  d.row('>', 1);
  d.col(1, 0, 1e100, {{0, 1e-8}});
  tvk::Model *model = load(d);
  model->env->ScaleFlag = 0;
  Solution s = solvedual(model);
  EXPECT_EQ(s.status, 2);
  EXPECT_NEAR(s.x[0], 1e8, 1e-2);
  EXPECT_EQ(count("Warning: Markowitz tolerance tightened to 0.0625\n"), 1);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

TEST_F(DualTest, DualStartVectorFillsThePushList) {
  Known k = covering();
  tvk::Model *model = load(k.lp);
  model->env->ScaleFlag = 0;
  int n = k.lp.n, m = k.lp.m;
  // Duals of the user's rows, as DStart gives them, near the optimal 2, 1, 0.
  const double y[] = {1.5, 1.5, 0};
  ASSERT_EQ(tvk::chglpstart(model, 2, 0, -m, nullptr, y), 0);
  tvk::WarmStart *ws = model->warmstart;
  ASSERT_NE(ws, nullptr);
  ws->startkind = 4;  // a dual start vector only
  ASSERT_GE(ws->count, n + m);
  Solution s = solvedual(model);
  EXPECT_EQ(s.status, 2);
  EXPECT_NEAR(s.obj, k.obj, 1e-9);
  EXPECT_EQ(count("Dual warm-start: "), 1);
  EXPECT_EQ(ws->startkind, 0);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}
