// Cancellation rows at MIP set-up: pairs of rows whose combination keeps at
// most two entries tighten the global bounds (seen on hand-made pairs with a
// known combined row), never with a refused multiplier, and on generated
// models with cancelling pairs nothing derived (bounds, cliques, pool cuts)
// excludes a feasible point found by enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mipwork.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;
using tvktest::GenRow;

struct CancelTest : MipTest {
  WorkCounter counter{};

  // The record of g through the set-up steps up to and with the analyses,
  // with the integer parameters given set first.
  MipWork *setupof(const GenMip &g, std::vector<std::pair<const char *, int>> params = {}) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    owned.push_back(h);
    // The continuous columns stay continuous, so that the global bounds
    // show what the pairs derive and not the rounding of implied integers.
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IMPLIEDINT", 0), 0);
    for (auto &p : params) EXPECT_EQ(TVKsetintparam(TVKgetenv(h), p.first, p.second), 0);
    MipWork *w = record(h);
    if (!w) return nullptr;
    EXPECT_EQ(mipworksets(w, 0, &counter), 0);
    EXPECT_EQ(mipworkanalyses(w, &counter), 0);
    return w;
  }
  void fresh() {
    TearDown();
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
  }
};

namespace {

// Columns x, y, z, w: z in [0, 5], w in [0, 0.5]; rows A: x + y + z <= 2
// and B: x + y + w (sense sb) 1, in the order given.
GenMip zwpair(char sb, bool bfirst) {
  GenMip g;
  g.addcol(0, 0, 1, 'C');
  g.addcol(0, 0, 1, 'C');
  g.addcol(0, 0, 5, 'C');
  g.addcol(0, 0, 0.5, 'C');
  GenRow a{{0, 1, 2}, {1, 1, 1}, '<', 2}, b{{0, 1, 3}, {1, 1, 1}, sb, 1};
  g.rows = bfirst ? std::vector<GenRow>{b, a} : std::vector<GenRow>{a, b};
  g.addcol(0, 0, 1, 'B');  // a MIP needs an integer column
  return g;
}

// Columns x, y, z, w as above with z in [0, 1e9]: B: c x + c y + z <= c + 1
// and A: x + y + w = 1. B - c A gives z - c w <= 1, so z <= 1 + c / 2.
GenMip scaledpair(double c) {
  GenMip g;
  g.addcol(0, 0, 1, 'C');
  g.addcol(0, 0, 1, 'C');
  g.addcol(0, 0, 1e9, 'C');
  g.addcol(0, 0, 0.5, 'C');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1, 2}, {c, c, 1}, '<', c + 1);
  g.addrow({0, 1, 3}, {1, 1, 1}, '=', 1);
  return g;
}

// A model over binaries and small general integers made of pairs of rows
// that share a part S over general integers with mixed signs, so that each
// row alone is loose: row p = S + a binary, row i = -mu S + one or two
// others, '<' rows unless a negative mu needs an equation, right-hand sides
// met by a random integer point.
GenMip cancelling(uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "cancel" + std::to_string(seed);
  const int nb = 4, ni = 3;
  for (int j = 0; j < nb; j++) g.addcol(r.in(-5, 5), 0, 1, 'B');
  for (int j = 0; j < ni; j++) g.addcol(r.in(-5, 5), 0, 3, 'I');
  std::vector<double> point(nb + ni);
  for (int j = 0; j < nb + ni; j++) point[j] = r.in(0, static_cast<int>(g.ub[j]));
  auto addrow = [&](std::vector<int> ind, std::vector<double> val, char sense) {
    double act = 0;
    for (size_t k = 0; k < ind.size(); k++) act += val[k] * point[ind[k]];
    g.addrow(ind, val, sense, sense == '=' ? act : act + r.in(0, 1));
  };
  for (int pair = 0; pair < 3; pair++) {
    int u = nb + r.in(0, ni - 1), v = nb + r.in(0, ni - 2);
    if (v >= u) v++;
    const double su = r.in(1, 3), sv = -r.in(1, 3);
    const double mu = r.in(1, 2) * (r.in(0, 2) == 0 ? -1.0 : 1.0);
    int bp = r.in(0, nb - 1), bi = r.in(0, nb - 2);
    if (bi >= bp) bi++;
    std::vector<int> pi = {u, v, bp}, ii = {u, v, bi};
    std::vector<double> pv = {su, sv, static_cast<double>(r.in(1, 2))},
                        iv = {-mu * su, -mu * sv, static_cast<double>(r.in(1, 2))};
    if (r.in(0, 3) == 0) {
      ii.push_back(r.in(0, nb + ni - 1));
      iv.push_back(r.in(-2, 2) == 0 ? 1.0 : r.in(-2, 2));
      if (ii.back() == u || ii.back() == v || ii.back() == bi) ii.pop_back(), iv.pop_back();
    }
    // A negative multiplier needs an equation on one side.
    char sp = mu < 0 && r.in(0, 1) ? '=' : '<', si = mu < 0 && sp != '=' ? '=' : '<';
    addrow(ii, iv, si);
    addrow(pi, pv, sp);
  }
  return g;
}

bool feasible(const GenMip &g, const std::vector<double> &x) { return tvktest::violation(g, x).row <= 1e-9; }

}  // namespace

TEST_F(CancelTest, APairWithAnEquationGivesItsShortRow) {
  // Only with B an equation may A - B (multiplier -1) be used: z - w <= 1
  // then bounds z by 1.5; two '<' rows keep z at its single-row bound 2.
  // Strengthening has nothing to improve in a row of continuous columns, so
  // the row never enters the pool.
  struct Case {
    char sense;
    bool bfirst;
    double zub;
  };
  for (const Case &c : {Case{'<', false, 2.0}, Case{'<', true, 2.0}, Case{'=', false, 1.5}, Case{'=', true, 1.5}}) {
    SCOPED_TRACE(std::string("B ") + c.sense + (c.bfirst ? " first" : " second"));
    MipWork *w = setupof(zwpair(c.sense, c.bfirst));
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(getglobalub(w)[2], c.zub, 1e-9);
    EXPECT_EQ(mipstatus(w), 1);
    EXPECT_EQ(w->cutpool->poollist.count, 0);
    fresh();
  }
}

TEST_F(CancelTest, ModesDecideWhichPairsCount) {
  // Mode 0 combines nothing; mode 1 only rows that cancel completely: the
  // parallel pair x + y <= 1, x + y >= 1.5 proves the model infeasible in
  // both modes, the pair of zwpair that keeps z and w only by default.
  GenMip parallel;
  parallel.addcol(0, 0, 1, 'C');
  parallel.addcol(0, 0, 1, 'C');
  parallel.addcol(0, 0, 1, 'B');
  parallel.addrow({0, 1}, {1, 1}, '<', 1);
  parallel.addrow({0, 1}, {1, 1}, '>', 1.5);
  struct Case {
    int mode;
    double zub;
    int parallelstatus;
  };
  for (const Case &c : {Case{0, 2.0, 1}, Case{1, 2.0, 3}, Case{-1, 1.5, 3}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    MipWork *w = setupof(zwpair('=', false), {{"TORV_PAR_CANCEL", c.mode}});
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(getglobalub(w)[2], c.zub, 1e-9);
    w = setupof(parallel, {{"TORV_PAR_CANCEL", c.mode}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(mipstatus(w), c.parallelstatus);
    fresh();
  }
}

TEST_F(CancelTest, NumericFocusLimitsTheMultiplier) {
  struct Case {
    double c;
    int focus;
    bool used;
  };
  for (const Case &k : {Case{1e5, 0, true}, Case{1e7, 0, false}, Case{50, 2, true}, Case{200, 2, false},
                        Case{50, 3, false}, Case{1.5, 3, false}}) {
    SCOPED_TRACE("multiplier " + std::to_string(k.c) + " focus " + std::to_string(k.focus));
    MipWork *w = setupof(scaledpair(k.c), {{"NumericFocus", k.focus}});
    ASSERT_NE(w, nullptr);
    double zub = getglobalub(w)[2];
    if (k.used) EXPECT_NEAR(zub, 1 + k.c / 2, 1e-6 * k.c);
    else EXPECT_GE(zub, k.c + 1 - 1e-6 * k.c);
    fresh();
  }
}

TEST_F(CancelTest, NothingDerivedCutsOffAFeasiblePoint) {
  int tightened = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    GenMip g = cancelling(seed);
    SCOPED_TRACE(g.name);
    const int n = g.cols();
    // The global bounds of a set-up without the combinations, to see what
    // they add.
    MipWork *w0 = setupof(g, {{"TORV_PAR_CANCEL", 0}});
    ASSERT_NE(w0, nullptr);
    std::vector<double> lb0(getgloballb(w0), getgloballb(w0) + n), ub0(getglobalub(w0), getglobalub(w0) + n);
    const int cliques0 = w0->cliques ? w0->cliques->count : 0;
    MipWork *w = setupof(g);
    ASSERT_NE(w, nullptr);
    const double *lb = getgloballb(w), *ub = getglobalub(w);
    bool tighter = w->cliques && w->cliques->count > cliques0;
    for (int j = 0; j < n; j++) tighter = tighter || lb[j] > lb0[j] + 1e-9 || ub[j] < ub0[j] - 1e-9;
    tightened += tighter;
    const CliqueTable *t = w->cliques;
    const CutList &pool = w->cutpool->poollist;
    std::vector<double> x(g.lb);
    int points = 0;
    for (;;) {
      if (feasible(g, x)) {
        points++;
        for (int j = 0; j < n; j++) {
          EXPECT_GE(x[j], lb[j] - 1e-9) << "column " << j;
          EXPECT_LE(x[j], ub[j] + 1e-9) << "column " << j;
        }
        for (int q = 0; t && q < t->count; q++) {
          double s = 0;
          for (int u = t->start[q]; u < t->start[q + 1]; u++) {
            int l = t->lits[u];
            s += l >= 0 ? x[l] : 1 - x[~l];
          }
          EXPECT_LE(s, 1 + 1e-9) << "clique " << q;
        }
        for (int k = 0; k < pool.count; k++) {
          const CutRec *c = pool.cuts[k];
          double s = 0;
          for (int e = 0; e < c->nnz; e++) s += c->coefs[e] * x[c->indices[e]];
          EXPECT_LE(s * c->scale, c->rhs * c->scale + 1e-6) << "pool cut " << k;
        }
      }
      int j = 0;
      for (; j < n; j++) {
        if (x[j] < g.ub[j]) {
          x[j] += 1;
          break;
        }
        x[j] = g.lb[j];
      }
      if (j == n) break;
    }
    EXPECT_GT(points, 0);
    EXPECT_EQ(mipstatus(w), 1);
    fresh();
  }
  // The pairs must have mattered (bounds or cliques) somewhere for the
  // check to mean anything.
  EXPECT_GE(tightened, 5);
}
