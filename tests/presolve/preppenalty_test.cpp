// Rows implied by two others, and the penalty-column reductions: what they
// remove, fix and substitute on hand-made rows, the combinations and
// fixings they must refuse, that the dual ones stay off under
// DualReductions 0 and PreCrush, and on generated models that no integer
// point is lost (row removal) and the optimum of the working model stays
// the optimum of the model (penalty passes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepcoef.h"
#include "presolve/preppenalty.h"
#include "presolve/prepredundant.h"
#include "presolve/redlog.h"

namespace {

using tvktest::Dense;

Dense rows(int n, std::vector<double> a, std::string sense, std::vector<double> rhs, std::vector<double> lb,
           std::vector<double> ub, std::vector<double> obj = {}, std::string vtype = "") {
  Dense d;
  d.n = n;
  d.a = std::move(a);
  d.sense = std::move(sense);
  d.rhs = std::move(rhs);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.obj = std::move(obj);
  d.vtype = std::move(vtype);
  return d;
}

struct PenaltyTest : tvktest::IntegerPoints {
  // The working model of d built under the given settings.
  tvk::PresolveModel *makewith(Dense &d, const std::vector<std::pair<const char *, int>> &params) {
    h = loaddense(d);
    for (auto [name, v] : params) EXPECT_EQ(TVKsetintparam(TVKgetenv(h), name, v), 0) << name;
    pm = build(h, 1, &counter);
    if (pm) tvk::prepcomputeactivity(pm, wenv(), 0, nullptr);
    return pm;
  }
  bool isfixed(int j) const { return pm->colcnt[j] < 0 && pm->lb[j] == pm->ub[j]; }
  int nfixed() const {
    int k = 0;
    for (int j = 0; j < pm->ncols; j++) k += isfixed(j);
    return k;
  }
  // The stored activities of row r agree with a fresh computation.
  void expectactivity(int r) {
    double mx = pm->maxrel[r], mn = pm->minrel[r];
    int cx = pm->maxinf[r], cn = pm->mininf[r];
    tvk::prepcomputeactivity(pm, wenv(), 1, &r);
    EXPECT_EQ(cx, pm->maxinf[r]);
    EXPECT_EQ(cn, pm->mininf[r]);
    EXPECT_NEAR(mx, pm->maxrel[r], 1e-9 * (1 + std::fabs(mx)));
    EXPECT_NEAR(mn, pm->minrel[r], 1e-9 * (1 + std::fabs(mn)));
  }
  int xforms() const {
    int k = 0;
    for (const tvk::ReductionRec *q = pm->loghead; q; q = q->next) k += q->type == tvk::RED_COLXFORM;
    return k;
  }
  // The optimum of a model solved without presolve (NAN unless optimal).
  double optimum(TVKmodel *s) {
    TVKsetintparam(TVKgetenv(s), "Presolve", 0);
    TVKsetintparam(TVKgetenv(s), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(s), 0);
    int status = 0;
    double v = NAN;
    TVKgetintattr(s, "Status", &status);
    if (status == TVK_OPTIMAL) TVKgetdblattr(s, "ObjVal", &v);
    return v;
  }
  double modeloptimum(Dense &d) { return optimum(loaddense(d)); }
  // The optimum of the working model as it stands: its live rows, its live
  // columns with their types, bounds and costs, and the objective constant.
  double workingoptimum() {
    std::vector<int> col(static_cast<size_t>(pm->ncols), -1);
    int n = 0, m = 0;
    std::vector<double> obj, lb, ub, rhs;
    std::string vtype, sense;
    for (int j = 0; j < pm->ncols; j++) {
      if (pm->colcnt[j] < 0) continue;
      col[j] = n++;
      obj.push_back(pm->obj[j]);
      lb.push_back(pm->lb[j]);
      ub.push_back(pm->ub[j]);
      vtype.push_back(pm->coltype[j] == 'C' ? 'C' : 'I');
    }
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
    for (int r = 0; r < pm->nrows; r++) {
      if (pm->rowcnt[r] < 0) continue;
      for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0) cols[static_cast<size_t>(col[z->col])].emplace_back(m, z->value);
      rhs.push_back(pm->rhs[r]);
      sense.push_back(pm->sense[r]);
      m++;
    }
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (auto &c : cols) {
      beg.push_back(static_cast<int>(ind.size()));
      for (auto [i, v] : c) ind.push_back(i), val.push_back(v);
      len.push_back(static_cast<int>(c.size()));
    }
    if (n == 0) return pm->objconst;
    TVKmodel *s = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &s, "w", n, m, 1, pm->objconst, obj.data(), sense.c_str(), rhs.data(), beg.data(),
                           len.data(), ind.data(), val.data(), lb.data(), ub.data(), vtype.c_str(), nullptr, nullptr),
              0);
    owned.push_back(s);
    return optimum(s);
  }
};

void expectsameoptimum(double want, double got) {
  ASSERT_FALSE(std::isnan(want));
  EXPECT_NEAR(got, want, 1e-6 * (1 + std::fabs(want)));
}

// ---- Rows implied by two others ---------------------------------------------------------

// Columns x, y, z of the rows under test, then w0, w1, ... in filler rows
// w_k <= 1 (single entries: they count as inequality rows but pair with
// nothing), by default as many as make ten inequality rows.
Dense withfillers(std::vector<std::vector<double>> top, std::string sense, std::vector<double> rhs, int fillers = -1) {
  if (fillers < 0) fillers = 10 - static_cast<int>(std::count(sense.begin(), sense.end(), '<'));
  const int n = 3 + fillers;
  Dense d;
  d.n = n;
  for (size_t i = 0; i < top.size(); i++) {
    top[i].resize(n, 0.0);
    d.a.insert(d.a.end(), top[i].begin(), top[i].end());
  }
  for (int k = 0; k < fillers; k++) {
    std::vector<double> row(n, 0.0);
    row[3 + k] = 1;
    d.a.insert(d.a.end(), row.begin(), row.end());
    sense.push_back('<');
    rhs.push_back(1);
  }
  d.sense = sense;
  d.rhs = rhs;
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  for (int j = 0; j < 3; j++) d.ub[j] = 3;
  return d;
}

struct RedundantCase {
  const char *name;
  Dense d;
  std::vector<int> removed;  // rows among the first three
};

TEST_F(PenaltyTest, RowsImpliedByTwoOthersGo) {
  std::vector<RedundantCase> cases = {
      {"x+y<=4 and -y+z<=1 give x+z<=5", withfillers({{1, 1, 0}, {0, -1, 1}, {1, 0, 1}}, "<<<", {4, 1, 6}), {2}},
      {"the same side stays when tighter", withfillers({{1, 1, 0}, {0, -1, 1}, {1, 0, 1}}, "<<<", {4, 1, 4.5}), {}},
      {"equal side, scaled rows", withfillers({{2, 2, 0}, {0, -1, 1}, {3, 0, 3}}, "<<<", {8, 1, 15}), {2}},
      {"an equality pairs with either sign", withfillers({{1, 1, 0}, {0, 1, -1}, {1, 0, 1}}, "<=<", {4, 1, 3}), {2}},
      {"two equalities give the third row", withfillers({{1, 1, 0}, {0, -1, 1}, {1, 0, 1}}, "==<", {4, 1, 5}), {2}},
      // Cancelling y needs the multiplier -1 on an inequality: x - z <= -1
      // would follow only from equalities.
      {"no negative multiplier on an inequality", withfillers({{1, 1, 0}, {0, 1, 1}, {1, 0, -1}}, "<<<", {4, 5, 0}),
       {}},
      {"nine rows are left alone", withfillers({{1, 1, 0}, {0, -1, 1}, {1, 0, 1}}, "<<<", {4, 1, 6}, 6), {}},
  };
  for (RedundantCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make(c.d));
    ASSERT_EQ(pm->nrows, c.d.m());
    int before = pm->nrowsdel;
    ASSERT_EQ(tvk::prepredundant(pm, wenv()), 0);
    for (int r = 0; r < c.d.m(); r++) {
      bool gone = std::find(c.removed.begin(), c.removed.end(), r) != c.removed.end();
      EXPECT_EQ(live(r), !gone) << "row " << r;
    }
    EXPECT_EQ(pm->nrowsdel - before, static_cast<int>(c.removed.size()));
    expectsamepoints(c.d);
  }
}

// Random rows over n integer columns in [0, ub], coefficients within
// spread, with rows added that are combinations of two of them, the side
// loosened, kept or tightened.
Dense combinationrows(std::mt19937 &rng, int n, int spread = 3, double ub = 2) {
  Dense d;
  d.n = n;
  d.lb.assign(n, 0.0);
  d.ub.assign(n, ub);
  auto coef = [&] { return static_cast<double>(static_cast<int>(rng() % (2 * spread + 1)) - spread); };
  // The sides leave a random point feasible, so that most models have points.
  std::vector<double> x0(static_cast<size_t>(n));
  for (double &v : x0) v = static_cast<double>(rng() % static_cast<unsigned>(ub + 1));
  std::vector<std::vector<double>> base;
  for (int i = 0; i < 12; i++) {
    std::vector<double> row(n);
    double act = 0;
    for (int j = 0; j < n; j++) {
      row[j] = rng() % 3 ? coef() : 0.0;
      act += row[j] * x0[j];
    }
    base.push_back(row);
    d.sense.push_back(rng() % 4 ? '<' : '=');
    d.rhs.push_back(d.sense.back() == '=' ? act : act + static_cast<double>(rng() % 3));
  }
  for (int k = 0; k < 8; k++) {
    int p = static_cast<int>(rng() % 12), q = static_cast<int>(rng() % 12);
    int c = static_cast<int>(rng() % n);
    if (p == q || base[p][c] == 0 || base[q][c] == 0) continue;
    double s = -base[p][c] / base[q][c];
    if (s < 0 && d.sense[q] != '=') continue;
    if (d.sense[p] == '=' && rng() % 2) d.sense[p] = '<';
    std::vector<double> y(n);
    for (int j = 0; j < n; j++) y[j] = base[p][j] + s * base[q][j];
    base.push_back(y);
    d.sense.push_back('<');
    d.rhs.push_back(d.rhs[p] + s * d.rhs[q] + static_cast<double>(static_cast<int>(rng() % 3) - 1));
  }
  for (auto &row : base) d.a.insert(d.a.end(), row.begin(), row.end());
  return d;
}

// Every integer point stays, and the loosened and kept copies go.
TEST_F(PenaltyTest, RemovedRowsKeepEveryIntegerPoint) {
  std::mt19937 rng(11);
  int removed = 0;
  for (int t = 0; t < 60; t++) {
    SCOPED_TRACE(t);
    Dense d = combinationrows(rng, 5);
    ASSERT_TRUE(make(d));
    int before = pm->nrowsdel;
    ASSERT_EQ(tvk::prepredundant(pm, wenv()), 0);
    removed += pm->nrowsdel - before;
    expectsamepoints(d);
  }
  EXPECT_GT(removed, 20);  // a generator whose rows never go tests nothing
}

// ---- Fixing the least attractive penalty columns ---------------------------------------

struct FixCase {
  const char *name;
  Dense d;
  std::vector<int> fixed;  // columns fixed, at the values below
  std::vector<double> at;
};

TEST_F(PenaltyTest, LeastAttractivePenaltyColumnsAreFixed) {
  // Columns x, s1, s2, w; x also in the row x + w <= 4.
  auto row = [](double rhs, char sense, std::string vtype, std::vector<double> ub, std::vector<double> obj,
                double coef2 = 1) {
    return rows(4, {1, 1, coef2, 0, 1, 0, 0, 1}, std::string(1, sense) + "<", {rhs, 4}, {0, 0, 0, 0}, ub, obj, vtype);
  };
  std::vector<FixCase> cases = {
      {"continuous: s1 goes, s2 takes the room", row(5, '<', "CCCC", {3, 10, 10, 9}, {0, -1, -2, 0}), {1}, {0}},
      {"integer with an integral side", row(5, '<', "IIII", {3, 10, 10, 9}, {0, -1, -2, 0}), {1}, {0}},
      {"integer with a fractional side", row(5.5, '<', "IIII", {3, 10, 10, 9}, {0, -1, -2, 0}), {}, {}},
      {"integer coefficient not one", row(5, '<', "IIII", {3, 10, 10, 9}, {0, -1, -2, 0}, 2), {}, {}},
      {"mixed penalty types", row(5, '<', "ICII", {3, 10, 10, 9}, {0, -1, -2, 0}), {}, {}},
      {"spans too small to leave one out", row(5, '<', "CCCC", {3, 3, 3, 9}, {0, -1, -2, 0}), {}, {}},
      {"equality: the dearer one goes to its lower bound", row(5, '=', "CCCC", {3, 10, 10, 9}, {0, 1, 2, 0}), {2},
       {0}},
      {"a column that wants room less gives it up", row(5, '<', "CCCC", {3, 10, 10, 9}, {0, 1, -2, 0}), {1}, {0}},
  };
  for (FixCase &c : cases) {
    SCOPED_TRACE(c.name);
    double want = modeloptimum(c.d);
    ASSERT_TRUE(make(c.d));
    ASSERT_EQ(tvk::preppenaltyfix(pm, wenv()), 0);
    for (int j = 0; j < 4; j++) {
      auto k = std::find(c.fixed.begin(), c.fixed.end(), j);
      EXPECT_EQ(isfixed(j), k != c.fixed.end()) << "column " << j;
      if (k != c.fixed.end()) {
        EXPECT_EQ(pm->lb[j], c.at[static_cast<size_t>(k - c.fixed.begin())]);
      }
    }
    expectactivity(0);
    expectsameoptimum(want, workingoptimum());
  }
}

// ---- Fixing a column whose rows penalty columns relax ------------------------------------

struct DualCase {
  const char *name;
  Dense d;
  std::vector<int> fixed;
};

TEST_F(PenaltyTest, ColumnRelaxedMoreCheaplyByOthersIsFixed) {
  std::vector<DualCase> cases = {
      // x in [0, 10] at cost 1; each row is relaxed by z_k for 0.05.
      {"cheap continuous relaxers", rows(3, {-1, -1, 0, -1, 0, -1}, "<<", {-0.5, -0.5}, {0, 0, 0}, {10, 1, 1},
                                         {1, 0.1, 0.1}, "ICC"),
       {0}},
      {"relaxers dearer than the column", rows(3, {-1, -1, 0, -1, 0, -1}, "<<", {-0.5, -0.5}, {0, 0, 0}, {10, 1, 1},
                                               {1, 1.2, 1.2}, "ICC"),
       {}},
      // The first row can only be relaxed by x itself (u has no cost, and
      // its range is too short): x must stay, as x = 1 is the only way.
      {"the only relaxer is the column itself",
       rows(3, {-1, -1, 0, -1, 0, -1e4}, "<<", {-0.5, -1e-6}, {0, 0, 0}, {10, 0.2, 1}, {1, 0, 1e-6}, "ICC"), {}},
      // x1 and x2 relax their shared row for each other; once x1 is fixed,
      // x2 may no longer count on it.
      {"a fixed column relaxes nothing",
       rows(4, {-1, -1, 0, 0, -1, 0, -1e4, 0, 0, -1, 0, -1e4}, "<<<", {-1, -1e-6, -1e-6}, {0, 0, 0, 0}, {10, 10, 1, 1},
            {1, 1, 1e-6, 1e-6}, "IICC"),
       {0}},
  };
  for (DualCase &c : cases) {
    SCOPED_TRACE(c.name);
    double want = modeloptimum(c.d);
    ASSERT_TRUE(make(c.d));
    ASSERT_EQ(tvk::preppenaltydual(pm, wenv()), 0);
    for (int j = 0; j < c.d.n; j++) {
      bool fix = std::find(c.fixed.begin(), c.fixed.end(), j) != c.fixed.end();
      EXPECT_EQ(isfixed(j), fix) << "column " << j;
      if (fix) {
        EXPECT_EQ(pm->lb[j], c.d.lb[j]);
      }
    }
    expectsameoptimum(want, workingoptimum());
    expectsameoptimum(want, solved(c.d, {}));
  }
}

// ---- Residue class of a penalty column ------------------------------------------------

TEST_F(PenaltyTest, PenaltyColumnTakesTheResidueTheRowLeaves) {
  const double B = 1e30;
  struct ModCase {
    const char *name;
    Dense d;
    int xforms;
  };
  // Columns x, y, p: 2x + 4y + p = rhs with x, y integer.
  auto row = [](double rhs, double plb, double pub, double pcost, std::string vtype = "III", char sense = '=') {
    return rows(3, {2, 4, 1}, std::string(1, sense), {rhs}, {0, 0, plb}, {3, 2, pub}, {1, -1, pcost}, vtype);
  };
  std::vector<ModCase> cases = {
      {"odd side: gcd 1", row(7, 0, 9, 1), 0},
      {"even side: p = 2 p'", row(6, 0, 9, 1), 1},
      {"preferred upper bound 9 moves the side", row(7, 0, 9, -1), 1},
      {"inequality row", row(7, 0, 9, -1, "III", '<'), 1},
      {"continuous other column", row(6, 0, 9, 1, "CII"), 0},
      {"continuous penalty column", row(6, 0, 9, 1, "IIC"), 0},
      // An infinite preferred bound has no parity: 7 - 1e30 is even in
      // double, and p odd is the only way to meet the row.
      {"infinite preferred bound", row(7, 0, B, -1), 0},
  };
  for (ModCase &c : cases) {
    SCOPED_TRACE(c.name);
    double want = modeloptimum(c.d);
    ASSERT_TRUE(make(c.d));
    ASSERT_EQ(tvk::preppenaltymod(pm, wenv()), 0);
    EXPECT_EQ(xforms(), c.xforms);
    if (c.xforms) {
      EXPECT_EQ(linkedcol(pm, 2), (Line{{0, 2.0}}));
    }
    expectsameoptimum(want, workingoptimum());
  }
}

// ---- Switched off ------------------------------------------------------------------

TEST_F(PenaltyTest, DualPassesStayOffWithoutDualReductions) {
  Dense fix = rows(4, {1, 1, 1, 0, 1, 0, 0, 1}, "<<", {5, 4}, {0, 0, 0, 0}, {3, 10, 10, 9}, {0, -1, -2, 0}, "CCCC");
  Dense dual = rows(3, {-1, -1, 0, -1, 0, -1}, "<<", {-0.5, -0.5}, {0, 0, 0}, {10, 1, 1}, {1, 0.1, 0.1}, "ICC");
  Dense mod = rows(3, {2, 4, 1}, "=", {6}, {0, 0, 0}, {3, 2, 9}, {1, -1, 1});
  for (auto setting : {std::pair<const char *, int>{"DualReductions", 0}, {"PreCrush", 1}}) {
    SCOPED_TRACE(setting.first);
    ASSERT_TRUE(makewith(fix, {setting}));
    ASSERT_EQ(tvk::preppenaltyfix(pm, wenv()), 0);
    EXPECT_EQ(nfixed(), 0);
    ASSERT_TRUE(makewith(dual, {setting}));
    ASSERT_EQ(tvk::preppenaltydual(pm, wenv()), 0);
    EXPECT_EQ(nfixed(), 0);
    ASSERT_TRUE(makewith(mod, {setting}));
    ASSERT_EQ(tvk::preppenaltymod(pm, wenv()), 0);
    EXPECT_EQ(xforms(), 0);
  }
}

// ---- Generated models ----------------------------------------------------------------

// Rows over integer columns with penalty columns (one row each, a cost of
// either sign): after each of the three passes the working model keeps the
// model's optimum, and a solve with defaults finds it.
TEST_F(PenaltyTest, PenaltyPassesKeepTheOptimum) {
  std::mt19937 rng(5);
  int changed = 0;
  for (int t = 0; t < 40; t++) {
    SCOPED_TRACE(t);
    const int nx = 3, np = 4, m = 3, n = nx + np;
    Dense d;
    d.n = n;
    d.a.assign(static_cast<size_t>(m) * n, 0.0);
    for (int i = 0; i < m; i++)
      for (int j = 0; j < nx; j++) d.a[i * n + j] = 2.0 * static_cast<int>(rng() % 5) - 4.0;
    for (int k = 0; k < np; k++) d.a[(k % m) * n + nx + k] = rng() % 2 ? 1.0 : -1.0;
    for (int i = 0; i < m; i++) {
      d.sense.push_back("<=<"[rng() % 3]);
      d.rhs.push_back(static_cast<double>(rng() % 9) - 2.0);
    }
    d.lb.assign(n, 0.0);
    d.ub.assign(n, 3.0);
    for (int j = 0; j < n; j++) d.obj.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 3));
    d.vtype.assign(n, 'I');
    if (rng() % 2) d.vtype[nx] = 'C';
    double want = modeloptimum(d);
    if (std::isnan(want)) continue;
    for (int pass = 0; pass < 3; pass++) {
      SCOPED_TRACE(pass);
      ASSERT_TRUE(make(d));
      int rc = pass == 0 ? tvk::preppenaltyfix(pm, wenv())
                         : pass == 1 ? tvk::preppenaltydual(pm, wenv()) : tvk::preppenaltymod(pm, wenv());
      ASSERT_EQ(rc, 0);
      changed += nfixed() + xforms() > 0;
      expectsameoptimum(want, workingoptimum());
    }
    expectsameoptimum(want, solved(d, {}));
  }
  EXPECT_GT(changed, 10);  // a generator the passes never act on tests nothing
}

}  // namespace
