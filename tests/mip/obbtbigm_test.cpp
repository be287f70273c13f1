// Bound tightening of big-M rows on small facility models: which rows are
// candidates, the proven maximum that replaces the big-M coefficient, the
// binary fixed when holding it open is provably infeasible, and an LP that
// ends early leaving every row alone.
#include <algorithm>
#include <vector>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/adaptrows.h"
#include "mip/obbt.h"
#include "mip/obbtbigm.h"
#include "model/update.h"
#include "rcroot.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "solve/solve.h"

namespace {

// F facilities, each with three continuous flows in [0, 300 s] under the
// switching row x1 + x2 + x3 <= 1000 s y (written with b = y, K < 0, or
// with b = 1 - y closing it, K > 0) and two capacity rows
// x1 + x2 <= (60 + f) s, x2 + x3 <= (50 + 2 f) s; so the flows of f total
// at most (110 + 3 f) s. Facility 0 may also need 100 s of flow when open,
// more than a third capacity row lets it carry.
// Three more groups hold rows that are never candidates: a row with two
// binaries, one whose binary is fixed, and one with a big-M of 50.
struct Facility {
  RcModel g;
  std::vector<int> bigm;  // the switching row of each facility
  std::vector<int> bin;   // its binary
  std::vector<double> most;  // the true maximum of its flows
  int rows = 0;
};

// With greater, every row is written negated as a '>' row.
Facility facilities(int F, double s, bool closing, bool demand, bool greater = false) {
  Facility d;
  RcModel &g = d.g;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rhs;
  auto col = [&](double c, double lb, double ub, char t) {
    g.c.push_back(c);
    g.lb.push_back(lb);
    g.ub.push_back(ub);
    g.vtype.push_back(t);
    return g.n++;
  };
  auto row = [&](std::vector<std::pair<int, double>> e, double b) {
    rows.push_back(std::move(e));
    rhs.push_back(b);
    return static_cast<int>(rows.size()) - 1;
  };
  for (int f = 0; f < F; f++) {
    int x1 = col(-1, 0, 300 * s, 'C'), x2 = col(-1, 0, 300 * s, 'C'), x3 = col(-1, 0, 300 * s, 'C');
    int b = col(closing ? -5 : 5, 0, 1, 'B');
    double M = 1000 * s;
    d.bigm.push_back(closing ? row({{x1, 1}, {x2, 1}, {x3, 1}, {b, M}}, M)
                             : row({{x1, 1}, {x2, 1}, {x3, 1}, {b, -M}}, 0));
    d.bin.push_back(b);
    row({{x1, 1}, {x2, 1}}, (60 + f) * s);
    row({{x2, 1}, {x3, 1}}, (50 + 2 * f) * s);
    d.most.push_back((110 + 3 * f) * s);
    if (demand && f == 0) {
      // x1 + x3 <= 40 caps the flows at 75, which no single row shows.
      row({{x1, 1}, {x3, 1}}, 40 * s);
      d.most.back() = 75 * s;
      row(closing ? std::vector<std::pair<int, double>>{{x1, -1}, {x2, -1}, {x3, -1}, {b, -100 * s}}
                  : std::vector<std::pair<int, double>>{{x1, -1}, {x2, -1}, {x3, -1}, {b, 100 * s}},
          closing ? -100 * s : 0);
    }
  }
  int g1 = col(-1, 0, 100, 'C'), g2 = col(-1, 0, 100, 'C'), z1 = col(1, 0, 1, 'B'), z2 = col(1, 0, 1, 'B');
  row({{g1, 1}, {g2, 1}, {z1, -500}, {z2, -500}}, 0);
  int h1 = col(-1, 0, 100, 'C'), h2 = col(-1, 0, 100, 'C'), z3 = col(1, 0, 0, 'B');
  row({{h1, 1}, {h2, 1}, {z3, -1000}}, 0);
  int k1 = col(-1, 0, 10, 'C'), k2 = col(-1, 0, 10, 'C'), z4 = col(1, 0, 1, 'B');
  row({{k1, 1}, {k2, 1}, {z4, -50}}, 0);
  g.m = static_cast<int>(rows.size());
  g.a.assign(static_cast<size_t>(g.m) * g.n, 0.0);
  for (int i = 0; i < g.m; i++)
    for (auto [j, v] : rows[i]) g.a[static_cast<size_t>(i) * g.n + j] = v;
  g.b = rhs;
  g.sense.assign(g.m, '<');
  if (greater) {
    for (double &v : g.a) v = -v;
    for (double &v : g.b) v = -v;
    g.sense.assign(g.m, '>');
  }
  d.rows = g.m;
  return d;
}

struct ObbtBigm : RcRootTest {
  Facility d;
  tvk::MipRelax *ob = nullptr;  // the bound-tightening copy
  std::vector<int64_t> beg, end;
  std::vector<int32_t> ind;
  std::vector<double> val, rhs, ratios;
  tvk::WorkTimer timer{};
  tvk::BigmPhase phase{};
  tvk::AdaptCons *buffer = nullptr;
  int32_t *cand = nullptr;
  double *scores = nullptr;
  int ncand = 0;

  void freephase() {
    if (w) {
      tvk::freeadaptcons(E(w), &buffer);
      tvk::envfreep(E(w), &cand);
      tvk::envfreep(E(w), &scores);
    }
  }
  void TearDown() override {
    freephase();
    RcRootTest::TearDown();
  }
  // A new environment for the next case of a table.
  void fresh() {
    freephase();
    RcRootTest::TearDown();
    relaxes.clear();
    nodes.clear();
    owned.clear();
    linked.clear();
    records.clear();
    w = nullptr;
    beg.clear(), end.clear(), ind.clear(), val.clear(), rhs.clear();
    RcRootTest::SetUp();
  }
  // The record with its root solved and the row classes set, and the
  // bound-tightening copy with a zero objective solved once.
  void build(const Facility &f) {
    d = f;
    ASSERT_TRUE(solveroot(d.g));
    ASSERT_EQ(tvk::classifymiprows(w, &counter), 0);
    ob = relaxof(w);
    ASSERT_NE(ob, nullptr);
    tvk::Model *lp = ob->lpmodel;
    ASSERT_EQ(lp->pdata->numconstrs, d.rows);
    const tvk::RowMatrix *rm = nullptr;
    ASSERT_EQ(tvk::getrowmatrix(E(w), lp->pdata, &rm), 0);
    for (int i = 0; i < d.rows; i++) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i]; k++) {
        ind.push_back(rm->rowind[k]);
        val.push_back(rm->rowval[k]);
      }
      end.push_back(static_cast<int64_t>(ind.size()));
      rhs.push_back(lp->pdata->rhs[i]);
    }
    std::vector<double> zero(static_cast<size_t>(lp->pdata->numvars), 0.0);
    TVKmodel *h = reinterpret_cast<TVKmodel *>(lp);
    ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, lp->pdata->numvars, zero.data()), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 0), 0);
    ASSERT_EQ(tvk::applypendingchanges(lp), 0);
    ASSERT_EQ(tvk::solvemodel(lp, &counter), 0);
  }
  void select() {
    tvk::envfreep(E(w), &cand);
    tvk::envfreep(E(w), &scores);
    ASSERT_EQ(tvk::selectbigmrows(w, relax, ob->lpmodel, &cand, &scores, &ncand, &counter), 0);
  }
  void startphase() {
    ASSERT_EQ(tvk::newadaptflags(E(w), &buffer, std::max(ncand, 1)), 0);
    tvk::worktimerinit(&timer, 0);
    tvk::worktimerstart(&timer, &counter);
    tvk::worktimersetbudget(&timer, 1e15);
    ratios.assign(static_cast<size_t>(std::max(ncand, 1)), 0.0);
    phase = tvk::BigmPhase{};
    phase.node = w->root;
    phase.mip = w;
    phase.lp = ob->lpmodel;
    phase.rowbeg = beg.data();
    phase.rowend = end.data();
    phase.rowind = ind.data();
    phase.rowval = val.data();
    phase.rhs = rhs.data();
    phase.nrows = d.rows;
    phase.ncand = ncand;
    phase.frac = 0.15;
    phase.level = 2;
    phase.mark = 1e14;
    phase.timer = &timer;
    phase.window = ncand;
    phase.ratios = ratios.data();
  }
  struct Counts {
    int remaining, tightened = -1, cutoff = -1, processed = -1, status = -1;
  };
  Counts run() {
    Counts c{ncand};
    EXPECT_EQ(tvk::obbtbigmrows(relax, &phase, &c.remaining, cand, &c.tightened, &c.cutoff, &c.processed,
                                &c.status, buffer, &counter),
              0);
    return c;
  }
  // The binary coefficient and right-hand side buffered for row i in rec
  // (the last ones written); false when none.
  static bool buffered(const tvk::AdaptCons *rec, int row, int bin, double *coef, double *rhsout) {
    bool found = false;
    for (int64_t k = 0; k < rec->ncoef; k++)
      if (rec->coefrow[k] == row && rec->coefcol[k] == bin) {
        *coef = rec->coefval[k];
        found = true;
      }
    for (int k = 0; k < rec->nrhs; k++)
      if (rec->rhsrow[k] == row) *rhsout = rec->rhsval[k];
    return found;
  }
};

TEST_F(ObbtBigm, OnlySwitchingRowsWithOneFreeBinaryAndLargeBigMAreCandidates) {
  struct Case {
    int F, obbt, expect;
    bool greater;
  } cases[] = {{12, -1, 12, false}, {12, 1, 0, false}, {10, -1, 0, false}, {12, -1, 12, true}, {10, -1, 0, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.F * 100 + k.obbt * 10 + k.greater);
    fresh();
    build(facilities(k.F, 1, false, false, k.greater));
    E(w)->OBBT = k.obbt;
    select();
    ASSERT_EQ(ncand, k.expect);
    std::vector<int> got(cand, cand + ncand), want = k.expect ? d.bigm : std::vector<int>{};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    for (int t = 1; t < ncand; t++) EXPECT_GE(scores[t - 1], scores[t]);
  }
}

TEST_F(ObbtBigm, BigMBecomesTheProvenMaximumOfTheFlows) {
  // Both orientations of the switching row; flows a hundred thousand times
  // larger, where only a margin relative to the magnitudes keeps the new
  // coefficient valid; and an LP whose loose optimality tolerance lets it
  // stop short of the maximum, which the bound from its duals still covers.
  struct Case {
    double s;
    bool closing;
    double opttol;
    bool greater;  // the rows written as '>' rows, read in their stored form
  } cases[] = {{1, false, 1e-6, false},   {1, true, 1e-6, false}, {1e5, false, 1e-6, false},
               {1e5, true, 1e-6, false},  {1e5, false, 1e-2, false}, {1, false, 1e-6, true},
               {1, true, 1e-6, true},     {1e5, true, 1e-6, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.s * 10 + k.closing + k.opttol + 1000 * k.greater);
    fresh();
    build(facilities(12, k.s, k.closing, false, k.greater));
    ob->lpmodel->env->OptimalityTol = k.opttol;
    select();
    ASSERT_EQ(ncand, 12);
    startphase();
    Counts c = run();
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.remaining, 0);
    EXPECT_EQ(c.processed, 12);
    EXPECT_EQ(c.tightened, 12);
    EXPECT_EQ(c.cutoff, 12);  // the root opens each facility only in part
    ASSERT_NE(w->adaptcons, nullptr);
    for (size_t f = 0; f < d.bigm.size(); f++) {
      int row = d.bigm[f], b = d.bin[f];
      double coef = 0, nr = 1e100, pc = 0, pr = 1e100;
      ASSERT_TRUE(buffered(w->adaptcons, row, b, &coef, &nr));
      ASSERT_TRUE(buffered(buffer, row, b, &pc, &pr));
      EXPECT_EQ(pc, coef);
      // The new row, over the flows' true maximum N*: with the binary open
      // it must allow N*, with it closed it must still force the flows to 0.
      double most = d.most[f];
      if (k.closing) {
        EXPECT_EQ(pr, nr);  // b = 1 closes: sum x + N b <= N
        EXPECT_GE(nr, most);
        EXPECT_LE(nr, most * (1 + 1e-6) + 0.1);
        EXPECT_NEAR(coef, nr, 1e-9 * nr);
      } else {
        EXPECT_EQ(pr, 1e100);  // the LP row keeps its right-hand side 0
        EXPECT_EQ(nr, 0.0);
        EXPECT_LE(coef, -most);
        EXPECT_GE(coef, -most * (1 + 1e-6) - 0.1);
      }
    }
  }
}

TEST_F(ObbtBigm, BinaryThatCannotOpenIsFixedClosed) {
  // Facility 0 needs 100 of flow when open but can carry at most 75.
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing);
    fresh();
    build(facilities(12, 1, closing, true));
    select();
    ASSERT_EQ(ncand, 12);
    startphase();
    Counts c = run();
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.tightened, 11);
    EXPECT_EQ(c.cutoff, 12);
    int b = d.bin[0];
    double coef = 0, nr = 0;
    EXPECT_FALSE(buffered(w->adaptcons, d.bigm[0], b, &coef, &nr));
    TVKmodel *h = reinterpret_cast<TVKmodel *>(ob->lpmodel);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    auto bound = [&](const char *which, int j) {
      double v = -1;
      EXPECT_EQ(TVKgetdblattrelement(h, which, j, &v), 0);
      return v;
    };
    EXPECT_EQ(bound("LB", b), closing ? 1.0 : 0.0);
    EXPECT_EQ(bound("UB", b), closing ? 1.0 : 0.0);
    // The fixing is also a global bound of the search.
    EXPECT_EQ(closing ? tvk::getgloballb(w)[b] : tvk::getglobalub(w)[b], closing ? 1.0 : 0.0);
    // The other binaries are free again.
    for (size_t f = 1; f < d.bin.size(); f++) {
      EXPECT_EQ(bound("LB", d.bin[f]), 0.0);
      EXPECT_EQ(bound("UB", d.bin[f]), 1.0);
    }
  }
}

TEST_F(ObbtBigm, LpEndingAtALimitLeavesEveryRowAlone) {
  build(facilities(12, 1, false, false));
  select();
  ASSERT_EQ(ncand, 12);
  startphase();
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(reinterpret_cast<TVKmodel *>(ob->lpmodel)), "TimeLimit", 0.0), 0);
  Counts c = run();
  EXPECT_EQ(c.tightened, 0);
  EXPECT_EQ(c.cutoff, 0);
  EXPECT_EQ(buffer->ncoef, 0);
  EXPECT_EQ(buffer->nrhs, 0);
  ASSERT_NE(w->adaptcons, nullptr);
  EXPECT_EQ(w->adaptcons->ncoef, 0);
}

}  // namespace

namespace {

TEST_F(ObbtBigm, StopsOnBudgetOrPoorProgressAndGoesOnWhereItStopped) {
  struct Case {
    double budget, frac;
    int window, status, processed;
  } cases[] = {
      {1, 0.15, 12, 2, 1},      // the budget is spent after the first row
      {1e15, 0.99, 10, 3, 10},  // ten rows of gains far below the fraction
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.status);
    fresh();
    build(facilities(12, 1, false, false));
    select();
    ASSERT_EQ(ncand, 12);
    startphase();
    tvk::worktimersetbudget(&timer, k.budget);
    phase.mark = 0;
    phase.frac = k.frac;
    phase.window = k.window;
    Counts c = run();
    EXPECT_EQ(c.status, k.status);
    EXPECT_EQ(c.processed, k.processed);
    EXPECT_EQ(c.tightened, k.processed);
    EXPECT_EQ(c.remaining, 12 - k.processed);
    // A further call takes the rows left, each once.
    tvk::worktimersetbudget(&timer, 1e15);
    phase.frac = 0.15;
    phase.window = 12;
    Counts more = c;
    EXPECT_EQ(tvk::obbtbigmrows(relax, &phase, &more.remaining, cand, &more.tightened, &more.cutoff,
                                &more.processed, &more.status, buffer, &counter),
              0);
    EXPECT_EQ(more.remaining, 0);
    EXPECT_EQ(more.processed, 12 - k.processed);
    EXPECT_EQ(buffer->ncoef, 12);
  }
}

// The whole bound-tightening run: with no adaptive entries it has no column
// candidates, and the twelve big-M rows alone make it worth a run. Their
// new coefficients reach the record's buffer, tight to the flows' true
// maximum, and the strong improvement asks for a restart with a full run
// after it.
TEST_F(ObbtBigm, ARunTightensTheBigMRowsAndAsksForARestart) {
  // The model with '<' rows, and the same written as '>' rows.
  for (bool greater : {false, true}) {
    SCOPED_TRACE(greater);
    fresh();
    build(facilities(12, 1, false, false, greater));
    E(w)->OBBT = 2;
    w->totalwork = 1e6;
    int restart = -1;
    ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(w->obbtlevel, 3);
    ASSERT_NE(w->adaptcons, nullptr);
    for (size_t k = 0; k < d.bigm.size(); k++) {
      double coef = 0, nr = 1e100;
      ASSERT_TRUE(buffered(w->adaptcons, d.bigm[k], d.bin[k], &coef, &nr)) << k;
      EXPECT_LE(coef, -d.most[k]) << k;
      EXPECT_GE(coef, -d.most[k] * (1 + 1e-6) - 0.1) << k;
    }
  }
  // With OBBT 1 the big-M rows are left alone.
  fresh();
  build(facilities(12, 1, false, false));
  int restart = -1;
  E(w)->OBBT = 1;
  w->totalwork = 1e6;
  ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
  EXPECT_EQ(restart, 0);
  EXPECT_EQ(w->adaptcons, nullptr);
}

}  // namespace
