// Dependent-row elimination: random LPs with a known optimum whose
// equality rows include combinations of others (row mode) or whose free
// columns include combinations of others (free-column mode), the
// elimination alone and the way back through the presolved model; the
// verdicts on sides and costs that disagree; and the start-basis mode on
// LP working records, whose installed basis must be nonsingular.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "env/limits.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstruct.h"
#include "reduceone.h"
#include "torvek_c.h"

namespace {

using tvktest::HandLp;
using tvktest::KnownLp;

int deprows(tvk::PresolveModel *pm, tvk::Env *e) {
  return tvk::finddeprows(pm, nullptr, e, nullptr, 1, pm->workcounter, pm->workscale);
}
int depcols(tvk::PresolveModel *pm, tvk::Env *e) {
  return tvk::finddeprows(pm, nullptr, e, nullptr, 2, pm->workcounter, pm->workscale);
}

struct DepRows : tvktest::OneReduction {};

// k equality rows over the base columns, then `extra` rows that are
// combinations of two or three of them (their sides follow from x*).
std::vector<int> addeqrows(KnownLp &lp, int k, int extra) {
  std::vector<int> eq;
  for (int t = 0; t < k; t++) {
    std::vector<double> a(lp.n, 0.0);
    for (int j = 0; j < lp.n; j++)
      if (lp.pick(0, 2)) a[j] = lp.coef();
    eq.push_back(lp.addrow(a, '=', 0.0, lp.rowdual('=')));
  }
  for (int t = 0; t < extra; t++) {
    std::vector<double> a(lp.n, 0.0);
    int parts = 2 + lp.pick(0, 1);
    std::vector<int> from = eq;
    std::shuffle(from.begin(), from.end(), lp.g);
    for (int p = 0; p < parts; p++) {
      int r = from[p];
      double mu = lp.coef() / 2.0;
      for (int j = 0; j < lp.n; j++) a[j] += mu * lp.rows[r][j];
    }
    lp.addrow(a, '=', 0.0, 0.0);
  }
  return eq;
}

TEST_F(DepRows, EqualityRowsThatCombineOthersGoAndTheOptimumStays) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    KnownLp k = tvktest::baselp(seed, 9, 2);
    int extra = 1 + static_cast<int>(seed % 3);
    addeqrows(k, 4, extra);
    HandLp lp = k.finish();
    double optimum = k.optimum(lp);
    Back b = through(lp, deprows);
    expectoptimalback(lp, optimum, b);
    // The base rows may hold equations of their own; the dependent rows
    // appended make the equality system lose exactly `extra` in rank.
    EXPECT_EQ(b.rowsdel, extra);
    EXPECT_EQ(b.rows, lp.m - extra);
    if (HasFatalFailure()) return;
  }
}

// Dense equality systems: no row or column is a singleton, so every pivot
// updates the remaining rows, walking the pivot column's rows when they
// are the shorter side (wide systems) and the pivot row's columns when
// those are (tall ones). The rank deficit is what goes, nothing more. (A
// dependent row whose elimination leaves a residual that is not negligible
// stays by design; a few other seeds build such rows.)
TEST_F(DepRows, DenseEqualitySystemsLoseExactlyTheirRankDeficit) {
  struct Shape {
    int cols, rank, extra;
  } shapes[] = {{14, 6, 3}, {6, 5, 9}};
  for (const Shape &sh : shapes) {
    for (unsigned seed = 1; seed <= 5; seed++) {
      SCOPED_TRACE(::testing::Message() << sh.cols << " columns, seed " << seed);
      KnownLp k = tvktest::baselp(seed, sh.cols, 0);
      std::vector<int> eq;
      for (int t = 0; t < sh.rank; t++) {
        std::vector<double> a(k.n);
        for (double &v : a) v = k.coef();
        eq.push_back(k.addrow(a, '=', 0.0, k.rowdual('=')));
      }
      for (int t = 0; t < sh.extra; t++) {
        std::vector<double> a(k.n, 0.0);
        for (int r : eq) {
          double mu = k.coef() / 2.0;
          for (int j = 0; j < k.n; j++) a[j] += mu * k.rows[r][j];
        }
        k.addrow(a, '=', 0.0, 0.0);
      }
      HandLp lp = k.finish();
      double optimum = k.optimum(lp);
      Back b = through(lp, deprows);
      expectoptimalback(lp, optimum, b);
      EXPECT_EQ(b.rowsdel, sh.extra);
      if (HasFatalFailure()) return;
    }
  }
}

// A row off its combination by at least 1000 rho (rho = 10 FeasibilityTol)
// proves infeasibility; off by less stays in the model.
TEST_F(DepRows, ADependentRowWhoseSideDisagreesIsInfeasibleOrKept) {
  struct Case {
    double shift;
    int result;
    int removed;
  } cases[] = {{0.0, 0, 1}, {0.02, 3, 0}, {-0.5, 3, 0}, {1e-3, 0, 0}, {5e-6, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shift);
    // x + y = 1, y + z = 2, x + 2y + z = 3 + shift in [0, 5]^3.
    HandLp lp;
    lp.m = 3;
    lp.n = 3;
    lp.a = {1, 1, 0, 0, 1, 1, 1, 2, 1};
    lp.sense = "===";
    lp.rhs = {1, 2, 3 + c.shift};
    lp.lb.assign(3, 0.0);
    lp.ub.assign(3, 5.0);
    lp.obj = {1, 2, 3};
    Back b = through(lp, deprows, false);
    EXPECT_EQ(b.reduced, c.result);
    EXPECT_EQ(b.rowsdel, c.removed);
  }
}

TEST_F(DepRows, ARowOfTinyEntriesIsNeverRemoved) {
  // Three equations that every column meets more than once, and a fourth,
  // t z = 0, that looks dependent because its entry is below 1e-6: with
  // t = 1e-8 it stays; with t = 1e-12, negligible, it is an empty row whose
  // side agrees, and goes.
  for (double t : {1e-8, 1e-12}) {
    SCOPED_TRACE(t);
    HandLp lp;
    lp.m = 4;
    lp.n = 3;
    lp.a = {1, 1, 1, 1, -1, 2, 1, 2, -1, 0, 0, t};
    lp.sense = "====";
    lp.rhs = {1, 0.5, 0.7, 0};
    lp.lb.assign(3, -5.0);
    lp.ub.assign(3, 5.0);
    lp.obj = {1, 2, 3};
    Back b = through(lp, deprows, false);
    EXPECT_EQ(b.reduced, 0);
    EXPECT_EQ(b.rowsdel, t > 1e-10 ? 0 : 1);
  }
}

TEST_F(DepRows, WithoutEqualityRowsNothingHappens) {
  HandLp lp;
  lp.m = 1;
  lp.n = 2;
  lp.a = {1, 1};
  lp.sense = "<";
  lp.rhs = {1};
  lp.lb.assign(2, 0.0);
  lp.ub.assign(2, 5.0);
  lp.obj = {-1, -2};
  Back b = through(lp, deprows);
  EXPECT_EQ(b.reduced, 0);
  EXPECT_EQ(b.rowsdel, 0);
  b = through(lp, depcols);
  EXPECT_EQ(b.reduced, 0);
  EXPECT_EQ(b.colsdel, 0);
}

// Free columns between their (infinite) bounds carry reduced cost 0, so a
// free column that combines others has the combination's cost: it is
// fixed at 0 and the others take its part.
TEST_F(DepRows, FreeColumnsThatCombineOthersAreFixedAtZero) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    KnownLp k = tvktest::baselp(seed, 6, 0);
    addeqrows(k, 5, 0);
    for (int t = 0; t < 3; t++) k.randomrow();
    std::vector<int> freecols;
    for (int t = 0; t < 3; t++) {
      int j = k.addcol(-1e30, 1e30, k.pick(-3, 3), 0.0);
      for (int i = 0; i < k.m; i++) k.rows[i][j] = k.pick(0, 1) ? k.coef() : 0.0;
      freecols.push_back(j);
    }
    int extra = 1 + static_cast<int>(seed % 2);
    for (int t = 0; t < extra; t++) {
      int j = k.addcol(-1e30, 1e30, k.pick(-3, 3), 0.0);
      double mu1 = k.coef(), mu2 = k.coef() / 2;
      for (int i = 0; i < k.m; i++) k.rows[i][j] = mu1 * k.rows[i][freecols[0]] + mu2 * k.rows[i][freecols[t + 1]];
    }
    HandLp lp = k.finish();
    double optimum = k.optimum(lp);
    Back b = through(lp, depcols);
    expectoptimalback(lp, optimum, b);
    EXPECT_EQ(b.colsdel, extra);
    if (HasFatalFailure()) return;
  }
}

TEST_F(DepRows, TwoEqualFreeColumnsWithDifferentCostsAreUnbounded) {
  // min x - y + z with x, y free and equal columns, z in [0, 1]: x = -y = t
  // for any t lowers the cost without end.
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, 1, 1, 2, 2, 0};
  lp.sense = "=<";
  lp.rhs = {1, 4};
  lp.lb = {-1e30, -1e30, 0};
  lp.ub = {1e30, 1e30, 1};
  lp.obj = {1, -1, 1};
  Back b = through(lp, depcols);
  EXPECT_EQ(b.reduced, 5);
  // With equal costs one of them goes, fixed at 0.
  lp.obj = {1, 1, 1};
  b = through(lp, depcols);
  EXPECT_EQ(b.reduced, 0);
  EXPECT_EQ(b.colsdel, 1);
  // A bounded column is never a candidate.
  lp.lb[0] = -10;
  b = through(lp, depcols);
  EXPECT_EQ(b.colsdel, 0);
}

TEST_F(DepRows, AFreeColumnsOnlyEntryInARowKeepsItApartFromItsTwin) {
  // x and y free, equal in rows 0 and 1; row 2 holds y (when t is 1) and
  // the bounded z only. With y's entry there the two are independent
  // whatever their costs; without it they are twins: equal costs fix one
  // at 0, different costs prove unboundedness.
  struct Case {
    double t, ycost;
    int reduced, colsdel;
  };
  const Case cases[] = {{1, 1, 0, 0}, {1, -1, 0, 0}, {0, 1, 0, 1}, {0, -1, 5, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "t " << c.t << " cost of y " << c.ycost);
    HandLp lp;
    lp.m = 3;
    lp.n = 3;
    lp.a = {1, 1, 1, 2, 2, 0, 0, c.t, 1};
    lp.sense = "=<<";
    lp.rhs = {1, 4, 3};
    lp.lb = {-1e30, -1e30, 0};
    lp.ub = {1e30, 1e30, 1};
    lp.obj = {1, c.ycost, 1};
    Back b = through(lp, depcols, false);
    EXPECT_EQ(b.reduced, c.reduced);
    EXPECT_EQ(b.colsdel, c.colsdel);
  }
}

// ---- Start-basis mode ---------------------------------------------------------------

struct StartBasis : tvktest::PostFixture {
  tvk::Model *M = nullptr;
  tvk::LpWork *lp = nullptr;
  int n = 0, m = 0;
  int lastlumode = 0;

  // The model of a dense column-major matrix with an LP working record.
  void open(int rows, int cols, const std::vector<double> &colmajor) {
    HandLp h;
    h.m = rows;
    h.n = cols;
    h.a.assign(static_cast<size_t>(rows) * cols, 0.0);
    for (int j = 0; j < cols; j++)
      for (int i = 0; i < rows; i++) h.a[static_cast<size_t>(i) * cols + j] = colmajor[static_cast<size_t>(j) * rows + i];
    h.sense.assign(rows, '<');
    h.rhs.assign(rows, 1.0);
    h.lb.assign(cols, 0.0);
    h.ub.assign(cols, 1.0);
    h.obj.assign(cols, 1.0);
    TVKmodel *t = load(h);
    ASSERT_EQ(TVKupdatemodel(t), 0);
    M = tvktest::internal(t);
    ASSERT_EQ(tvk::setuplpwork(M, 1, nullptr), 0);
    lp = M->lpwork;
    ASSERT_NE(lp, nullptr);
    ASSERT_NE(lp->lufactor, nullptr);
    n = cols;
    m = rows;
    for (int j = 0; j < n; j++) lp->vstat[j] = -1;
    for (int i = 0; i < m; i++) lp->vstat[n + i] = -1;
  }
  int select(const std::vector<int32_t> &cand, int lumode = 0, int augment = 0) {
    tvk::InitBasisRequest r{M->pdata, lp, static_cast<int32_t>(cand.size()), cand.data(), augment, lumode};
    tvk::WorkCounter c{};
    lp->status = 1;
    int rc = tvk::finddeprows(nullptr, &r, M->env, nullptr, 0, &c, 1.0);
    lastlumode = r.lumode;
    // Only the ordered second phase (lumode 1 or 2) leaves lumode as it was.
    EXPECT_EQ(r.lumode, lp->status == 1 && lumode != 1 && lumode != 2 ? 0 : lumode);
    return rc;
  }
  std::vector<int32_t> head() const { return std::vector<int32_t>(lp->lufactor->basishead, lp->lufactor->basishead + m); }
  // The rank of the basis matrix of the head (columns of the model's data,
  // unit columns for slacks) by elimination with partial pivoting.
  int rank(const std::vector<int32_t> &h) const {
    const tvk::ProblemData *pd = M->pdata;
    std::vector<std::vector<double>> B(m, std::vector<double>(m, 0.0));
    for (int k = 0; k < m; k++) {
      int v = h[k];
      if (v >= n) {
        B[v - n][k] = 1.0;
        continue;
      }
      for (int64_t e = pd->vbeg[v]; e < pd->vbeg[v] + pd->vlen[v]; e++) B[pd->vind[e]][k] = pd->vval[e];
    }
    return denserank(B);
  }
  // The rank of a dense matrix (rows of equal length) by elimination with
  // partial pivoting.
  static int denserank(std::vector<std::vector<double>> B) {
    const int rows = static_cast<int>(B.size()), cols = rows > 0 ? static_cast<int>(B[0].size()) : 0;
    int r = 0;
    for (int c = 0; c < cols && r < rows; c++) {
      int p = r;
      for (int i = r; i < rows; i++)
        if (std::fabs(B[i][c]) > std::fabs(B[p][c])) p = i;
      if (std::fabs(B[p][c]) < 1e-9) continue;
      std::swap(B[p], B[r]);
      for (int i = r + 1; i < rows; i++) {
        double f = B[i][c] / B[r][c];
        for (int t = c; t < cols; t++) B[i][t] -= f * B[r][t];
      }
      r++;
    }
    return r;
  }
  // Every variable of the head is basic at its position, and no other.
  void expectconsistent(const std::vector<int32_t> &h) const {
    std::vector<int> pos(n + m, -1);
    for (int k = 0; k < m; k++) pos[h[k]] = k;
    for (int v = 0; v < n + m; v++) {
      if (pos[v] >= 0) {
        EXPECT_EQ(lp->vstat[v], pos[v]) << v;
      } else {
        EXPECT_LT(lp->vstat[v], 0) << v;
      }
    }
  }
};

TEST_F(StartBasis, SlackCandidatesComeFirstThenTheSlacksOfTheOtherRows) {
  std::vector<double> a(4 * 3, 1.0);
  open(4, 3, a);
  ASSERT_EQ(select({3 + 2, 3 + 0}), 0);
  EXPECT_EQ(head(), (std::vector<int32_t>{5, 3, 4, 6}));
  expectconsistent(head());
  EXPECT_EQ(lp->runiters, 2);
  EXPECT_EQ(lp->lufactor->fresh, 0);
}

TEST_F(StartBasis, OneOfTwoEqualColumnsIsDroppedForASlack) {
  // Columns 0 and 1 equal, column 2 independent of both.
  open(3, 3, {1, 2, 0, 1, 2, 0, 0, 1, 3});
  ASSERT_EQ(select({0, 1, 2}), 0);
  std::vector<int32_t> h = head();
  int structurals = 0;
  for (int v : h) structurals += v < n;
  EXPECT_EQ(structurals, 2);
  EXPECT_TRUE(h[0] == 0 || h[0] == 1);
  EXPECT_EQ(h[1], 2);
  EXPECT_EQ(rank(h), m);
  expectconsistent(h);
}

// A dense block of rank r: columns beyond r combine the first ones. The
// elimination leaves it to the dense finish, which keeps r of them.
TEST_F(StartBasis, ADenseRemainderKeepsAsManyCandidatesAsItsRank) {
  std::mt19937 g(3);
  std::uniform_real_distribution<double> u(-1, 1);
  const int rows = 60, cols = 60, rk = 52;
  std::vector<double> a(static_cast<size_t>(rows) * cols);
  for (int j = 0; j < rk; j++)
    for (int i = 0; i < rows; i++) a[static_cast<size_t>(j) * rows + i] = u(g);
  for (int j = rk; j < cols; j++) {
    double m1 = u(g), m2 = u(g);
    int p = j % rk, q = (j * 7) % rk;
    for (int i = 0; i < rows; i++)
      a[static_cast<size_t>(j) * rows + i] = m1 * a[static_cast<size_t>(p) * rows + i] + m2 * a[static_cast<size_t>(q) * rows + i];
  }
  open(rows, cols, a);
  std::vector<int32_t> cand(cols);
  for (int j = 0; j < cols; j++) cand[j] = j;
  for (int lumode : {0, -1}) {
    SCOPED_TRACE(lumode);
    ASSERT_EQ(select(cand, lumode), 0);
    std::vector<int32_t> h = head();
    int structurals = 0;
    for (int v : h) structurals += v < n;
    EXPECT_EQ(structurals, rk);
    EXPECT_EQ(rank(h), m);
    expectconsistent(h);
  }
}

// Sparse candidates with repeated and combined columns, wider than tall and
// taller than wide, through the ordered second phase: the basis keeps as
// many candidates as their rank and is nonsingular.
TEST_F(StartBasis, TheOrderedPhaseKeepsAsManyCandidatesAsTheirRank) {
  for (auto [rows, cols] : {std::pair{80, 120}, std::pair{120, 80}}) {
    for (int lumode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << rows << "x" << cols << " lumode " << lumode);
      std::mt19937 g(rows + lumode);
      std::uniform_real_distribution<double> u(-1, 1);
      std::uniform_int_distribution<int> pick(0, rows - 1);
      std::vector<double> a(static_cast<size_t>(rows) * cols, 0.0);
      for (int j = 0; j < cols; j++) {
        double *c = &a[static_cast<size_t>(j) * rows];
        if (j % 9 == 8) {  // a combination of two earlier columns
          double m1 = u(g), m2 = u(g);
          const double *p = &a[static_cast<size_t>(j - 3) * rows], *q = &a[static_cast<size_t>(j - 7) * rows];
          for (int i = 0; i < rows; i++) c[i] = m1 * p[i] + m2 * q[i];
        } else if (j % 13 == 12) {  // a copy
          for (int i = 0; i < rows; i++) c[i] = a[static_cast<size_t>(j - 5) * rows + i];
        } else {
          for (int e = 0; e < 3; e++) c[pick(g)] = u(g);
        }
      }
      open(rows, cols, a);
      std::vector<int32_t> cand(cols);
      for (int j = 0; j < cols; j++) cand[j] = j;
      // Rank of the candidates by dense elimination.
      std::vector<std::vector<double>> B(rows, std::vector<double>(cols));
      for (int j = 0; j < cols; j++)
        for (int i = 0; i < rows; i++) B[i][j] = a[static_cast<size_t>(j) * rows + i];
      const int rk = denserank(B);
      ASSERT_EQ(select(cand, lumode), 0);
      EXPECT_EQ(lastlumode, lumode);
      std::vector<int32_t> h = head();
      int structurals = 0;
      for (int v : h) structurals += v < n;
      EXPECT_EQ(structurals, rk);
      EXPECT_EQ(rank(h), m);
      expectconsistent(h);
    }
  }
}

TEST_F(StartBasis, ALargeDenseRemainderGoesToLapackWhenAugmentIsAllowed) {
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const int size = 1001;
  std::vector<double> a(static_cast<size_t>(size) * size);
  for (double &v : a) v = u(g);
  // Column 0 repeats column 1: one candidate goes.
  for (int i = 0; i < size; i++) a[i] = a[static_cast<size_t>(size) + i];
  open(size, size, a);
  std::vector<int32_t> cand(size);
  for (int j = 0; j < size; j++) cand[j] = j;
  ASSERT_EQ(select(cand, 0, 1), 0);
  std::vector<int32_t> h = head();
  int structurals = 0;
  for (int v : h) structurals += v < n;
  EXPECT_EQ(structurals, size - 1);
  expectconsistent(h);
}

TEST_F(StartBasis, ATerminationRequestKeepsTheBasisAndSetsTheStatus) {
  open(3, 3, {1, 2, 0, 1, 2, 0, 0, 1, 3});
  std::vector<int32_t> before = head();
  tvk::requestterminate(M->env);
  tvk::InitBasisRequest r{M->pdata, lp, 3, nullptr, 0, 0};
  std::vector<int32_t> cand{0, 1, 2};
  r.cand = cand.data();
  tvk::WorkCounter c{};
  lp->status = 1;
  ASSERT_EQ(tvk::finddeprows(nullptr, &r, M->env, nullptr, 0, &c, 1.0), 0);
  EXPECT_EQ(lp->status, tvk::STATUS_INTERRUPTED);
  EXPECT_EQ(head(), before);
  tvk::resetterminate(M->env);
}

}  // namespace
