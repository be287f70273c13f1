// Gomory mixed-integer cuts from the optimal basis of small MIP
// relaxations: every cut is violated by the LP optimum and kept by every
// integer-feasible point, found by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "cuts/gomory.h"
#include "env/env.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/modelkind.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct QTerm {
  int row, col;
  double val;
};

struct Cut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int rank;
};

int collect(void *data, int n, const int32_t *ind, const double *val, double rhs, int rank) {
  auto *cuts = static_cast<std::vector<Cut> *>(data);
  cuts->push_back({std::vector<int32_t>(ind, ind + n), std::vector<double>(val, val + n), rhs, rank});
  return 0;
}

double activity(const Cut &c, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < c.ind.size(); k++) s += c.val[k] * x[c.ind[k]];
  return s;
}

bool meetsrows(const GenMip &g, const std::vector<double> &x) {
  tvktest::Violation v = tvktest::violation(g, x);
  return v.row <= 1e-9 && v.bound <= 1e-9 && v.integrality <= 1e-9;
}

}  // namespace

struct GomoryTest : MipTest {
  MipWork *w = nullptr;
  TVKmodel *lp = nullptr;
  std::vector<double> x;  // columns, then row slacks
  std::vector<int> cand;

  // The record over g whose bound set holds, for each (binary, column) of
  // forcers, the implication binary = 0 => column <= 0; null on failure.
  MipWork *withzeroforcers(const GenMip &g, const std::vector<std::pair<int, int>> &forcers) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    owned.push_back(h);
    MipWork *r = record(h);
    EXPECT_NE(r, nullptr);
    if (!r || newboundset(r, nullptr) != 0) return nullptr;
    for (const auto &f : forcers)
      if (addimplbd(r, f.first, 0, f.second, '<', 0.0) != 0) return nullptr;
    return r;
  }

  // The record over g (with the quadratic objective terms q, when given)
  // and its relaxation solved to optimality; x and the fractional integer
  // columns of its optimum.
  void solve(const GenMip &g, const std::vector<QTerm> &q = {}) {
    auto addq = [&](TVKmodel *m) {
      for (const QTerm &t : q) ASSERT_EQ(TVKaddqpterms(m, 1, &t.row, &t.col, &t.val), 0);
      ASSERT_EQ(TVKupdatemodel(m), 0);
    };
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    addq(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    GenMip rel = g;
    rel.vtype.assign(g.cols(), 'C');
    lp = tvktest::loadgen(env, rel);
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    addq(lp);
    TVKenv *le = TVKgetenv(lp);
    ASSERT_EQ(TVKsetintparam(le, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Method", 1), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    x.assign(n + m, 0.0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "Slack", 0, m, x.data() + n), 0);
    cand.clear();
    for (int j = 0; j < n; j++)
      if (g.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) cand.push_back(j);
  }
  GomoryInput input(std::vector<Cut> *cuts) {
    GomoryInput in{};
    in.mip = w;
    in.lp = M(lp);
    in.node = nullptr;
    TVKgetdblattr(lp, "ObjVal", &in.nodebound);
    in.x = x.data();
    in.sink = collect;
    in.sinkdata = cuts;
    return in;
  }
  int separate(std::vector<Cut> *cuts, int maxrank = 1, std::vector<int> *left = nullptr) {
    GomoryInput in = input(cuts);
    int ncuts = 0, nleft = 0;
    std::vector<int> leftlist(cand.size() + 1);
    double work = 0;
    EXPECT_EQ(gomorycuts(&in, static_cast<int>(cand.size()), cand.data(), maxrank, 1, &nleft, leftlist.data(),
                         &ncuts, &work),
              0);
    EXPECT_EQ(ncuts, static_cast<int>(cuts->size()));
    if (left) left->assign(leftlist.begin(), leftlist.begin() + nleft);
    return ncuts;
  }
  // Every cut is violated at the LP optimum and holds at every point of
  // the MIP: the integer columns enumerated over their bounds (from
  // lowest when a column has no finite lower bound: the rows must then
  // bound it), a single continuous column, when there is one, at both ends
  // of its feasible range (a cut is linear in it).
  void checkcuts(const GenMip &g, const std::vector<Cut> &cuts, double lowest = 0) {
    for (const Cut &c : cuts) {
      EXPECT_GT(activity(c, x), c.rhs + 1e-9) << g.name << ": the cut does not cut off the LP optimum";
      EXPECT_EQ(c.rank, 1);
    }
    int n = g.cols(), cont = -1;
    for (int j = 0; j < n; j++)
      if (g.vtype[j] == 'C') {
        ASSERT_EQ(cont, -1) << "one continuous column at most";
        cont = j;
      }
    std::vector<double> low(n), p(n, 0.0);
    for (int j = 0; j < n; j++) p[j] = low[j] = g.lb[j] <= -1e30 ? lowest : g.lb[j];
    int feasible = 0;
    for (;;) {
      std::vector<double> ends;
      if (cont < 0) {
        ends.push_back(0);
      } else {
        // z over the range its bounds and the rows allow.
        double zmin = g.lb[cont], zmax = g.ub[cont];
        for (const tvktest::GenRow &row : g.rows) {
          double a = 0, cz = 0;
          for (size_t k = 0; k < row.ind.size(); k++) {
            if (row.ind[k] == cont) cz += row.val[k];
            else a += row.val[k] * p[row.ind[k]];
          }
          if (cz == 0) continue;
          double r = (row.rhs - a) / cz;
          if (row.sense != '>' ? cz > 0 : cz < 0) zmax = std::min(zmax, r);
          if (row.sense != '<' ? cz > 0 : cz < 0) zmin = std::max(zmin, r);
        }
        if (zmin <= zmax) {
          ASSERT_TRUE(zmin > -1e30 && zmax < 1e30) << "the range of the continuous column is bounded";
          ends = {zmin, zmax};
        }
      }
      for (double z : ends) {
        if (cont >= 0) p[cont] = z;
        if (!meetsrows(g, p)) continue;
        feasible++;
        for (const Cut &c : cuts) EXPECT_LE(activity(c, p), c.rhs + 1e-6) << g.name << ": a MIP point is cut off";
      }
      int j = 0;
      for (; j < n; j++) {
        if (j == cont) continue;
        if (p[j] < g.ub[j]) {
          p[j] += 1;
          break;
        }
        p[j] = low[j];
      }
      if (j == n) break;
    }
    EXPECT_GT(feasible, 0) << g.name;
  }
};

TEST(GomoryCoefs, KnownValues) {
  EXPECT_DOUBLE_EQ(gmiintcoef(2.25, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(gmiintcoef(2.75, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(gmiintcoef(0.1, 0.4), 0.25);
  EXPECT_DOUBLE_EQ(gmiintcoef(-0.2, 0.4), 0.2 / 0.6);
  // The strengthened function agrees whenever the fraction is at most f0,
  // and stays in [0, 1] like the plain one.
  for (double f0 : {0.1, 0.3, 0.5, 0.77}) {
    for (double a = -3.0; a <= 3.0; a += 0.0625) {
      double f = a - std::floor(a);
      if (f <= f0) {
        EXPECT_DOUBLE_EQ(gmistrongcoef(a, f0), gmiintcoef(a, f0)) << a << " " << f0;
      }
      EXPECT_GE(gmistrongcoef(a, f0), -1e-12) << a << " " << f0;
      EXPECT_LE(gmistrongcoef(a, f0), 1.0 + 1e-12) << a << " " << f0;
    }
  }
}

TEST_F(GomoryTest, TwoColumnsWithKnownOptimum) {
  // max y: -x + y <= 1, 3x + 2y <= 12, 2x + 3y <= 12; LP optimum (1.8, 2.8),
  // integer optimum y = 2. A third column keeps n >= 3.
  GenMip g;
  g.name = "classic";
  g.sense = -1;
  g.addcol(0, 0, 10, 'I');
  g.addcol(1, 0, 10, 'I');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1}, {-1, 1}, '<', 1);
  g.addrow({0, 1}, {3, 2}, '<', 12);
  g.addrow({0, 1, 2}, {2, 3, 1}, '<', 12);
  solve(g);
  EXPECT_NEAR(x[0], 1.8, 1e-9);
  EXPECT_NEAR(x[1], 2.8, 1e-9);
  std::vector<Cut> cuts;
  EXPECT_GT(separate(&cuts), 0);
  checkcuts(g, cuts);
  // The integer optima (1, 2) and (2, 2) meet every cut.
  for (const Cut &c : cuts) {
    EXPECT_LE(activity(c, {1, 2, 0}), c.rhs + 1e-9);
    EXPECT_LE(activity(c, {2, 2, 0}), c.rhs + 1e-9);
  }
}

TEST_F(GomoryTest, EquationRowsAndGeneralIntegers) {
  // min -x0 - 2 x1 - x3: 2 x0 + 4 x1 + x2 = 9, x0 + x1 + x3 <= 3.5 with a
  // continuous x3; the equation makes x2 odd.
  GenMip g;
  g.name = "equation";
  g.addcol(-1, 0, 4, 'I');
  g.addcol(-2, 0, 3, 'I');
  g.addcol(0, 0, 5, 'I');
  g.addcol(-1, 0, 1e30, 'C');
  g.addrow({0, 1, 2}, {2, 4, 1}, '=', 9);
  g.addrow({0, 1, 3}, {1, 1, 1}, '<', 3.5);
  solve(g);
  std::vector<Cut> cuts;
  separate(&cuts);
  checkcuts(g, cuts);
}

TEST_F(GomoryTest, GeneratedFamiliesGiveValidViolatedCuts) {
  std::vector<GenMip> models;
  for (uint64_t s = 1; s <= 6; s++) models.push_back(tvktest::genknapsack(8, 2, s));
  for (uint64_t s = 1; s <= 6; s++) models.push_back(tvktest::gengeneral(4, 3, 3, s));
  int total = 0;
  for (const GenMip &g : models) {
    SCOPED_TRACE(g.name);
    solve(g);
    if (HasFatalFailure()) return;
    std::vector<Cut> cuts;
    total += separate(&cuts);
    checkcuts(g, cuts);
  }
  EXPECT_GT(total, 6);
}

TEST_F(GomoryTest, LeftoverListAndRankLimit) {
  GenMip g = tvktest::gengeneral(4, 3, 3, 2);
  solve(g);
  ASSERT_FALSE(cand.empty());
  // maxrank 0 admits no source: every source stays in the leftover list.
  std::vector<Cut> cuts;
  std::vector<int> left;
  EXPECT_EQ(separate(&cuts, 0, &left), 0);
  std::vector<int> sorted = cand;
  std::sort(sorted.begin(), sorted.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, sorted);
  // With rank 1 allowed the sources of model rows are withdrawn.
  cuts.clear();
  separate(&cuts, 1, &left);
  EXPECT_TRUE(left.empty());
}

TEST_F(GomoryTest, NoCutsWithoutAnOptimalBasis) {
  GenMip g = tvktest::genknapsack(8, 2, 3);
  solve(g);
  ASSERT_FALSE(cand.empty());
  // A changed model has no optimal status any more.
  ASSERT_EQ(TVKsetdblattrelement(lp, "UB", 0, 0.5), 0);
  ASSERT_EQ(TVKupdatemodel(lp), 0);
  std::vector<Cut> cuts;
  EXPECT_EQ(separate(&cuts), 0);
}

TEST_F(GomoryTest, ScoresOfCandidates) {
  GenMip g = tvktest::gengeneral(4, 3, 3, 1);
  solve(g);
  ASSERT_FALSE(cand.empty());
  std::vector<int> list = cand;
  // An integral column scores 0.
  int integral = -1;
  for (int j = 0; j < 4; j++)
    if (std::fabs(x[j] - std::round(x[j])) <= 1e-9) integral = j;
  if (integral >= 0) list.push_back(integral);
  std::vector<double> scores(list.size(), -1.0);
  std::vector<Cut> cuts;
  GomoryInput in = input(&cuts);
  int done = 0;
  ASSERT_EQ(gomoryrowscores(&in, static_cast<int>(list.size()), list.data(), scores.data(), &done, nullptr), 0);
  EXPECT_EQ(done, 1);
  for (size_t l = 0; l < cand.size(); l++) EXPECT_GT(scores[l], 0.0) << cand[l];
  if (integral >= 0) {
    EXPECT_EQ(scores.back(), 0.0);
  }
}

// True when some cut has a nonzero coefficient on column j.
static bool cutsuse(const std::vector<Cut> &cuts, int j) {
  for (const Cut &c : cuts)
    for (size_t k = 0; k < c.ind.size(); k++)
      if (c.ind[k] == j && std::fabs(c.val[k]) > 1e-9) return true;
  return false;
}

// The classic two-column model (max y: -x + y <= 1, 3x + 2y <= 12,
// 2x + 3y <= 12, LP optimum (1.8, 2.8)) with a column t that enters the
// first row and is kept at 0 by its cost.
static GenMip classicwith(const char *name, char ttype, double tub) {
  GenMip g;
  g.name = name;
  g.sense = -1;
  g.addcol(0, 0, 10, 'I');
  g.addcol(1, 0, 10, 'I');
  g.addcol(-0.1, 0, tub, ttype);
  g.addrow({0, 1, 2}, {-1, 1, 1}, '<', 1);
  g.addrow({0, 1}, {3, 2}, '<', 12);
  g.addrow({0, 1}, {2, 3}, '<', 12);
  return g;
}

TEST_F(GomoryTest, EquationOfIntegersAtBoundsSubstitutesItsUnitColumn) {
  // t - c - d = 0 with every column at 0: the equation defines t through c
  // and d, so the tableau rows are rewritten over c and d and the cuts rest
  // on them.
  GenMip g = classicwith("substitution", 'I', 4);
  g.addcol(-0.1, 0, 2, 'I');
  g.addcol(-0.1, 0, 2, 'I');
  g.addrow({2, 3, 4}, {1, -1, -1}, '=', 0);
  solve(g);
  ASSERT_NEAR(x[1], 2.8, 1e-9);
  std::vector<Cut> cuts;
  ASSERT_GT(separate(&cuts), 0);
  checkcuts(g, cuts);
  EXPECT_TRUE(cutsuse(cuts, 3) || cutsuse(cuts, 4));
}

TEST_F(GomoryTest, ZeroVariableUpperBoundRewritesTheContinuousColumn) {
  // A continuous t <= 5 w with binary w: the implication "w = 0 forces t to
  // 0" lets the tableau rows carry the gap 5w - t instead of t.
  GenMip g = classicwith("zerovub", 'C', 5);
  g.addcol(-0.1, 0, 1, 'B');
  g.addrow({2, 3}, {1, -5}, '<', 0);
  solve(g);
  ASSERT_NEAR(x[1], 2.8, 1e-9);
  std::vector<Cut> plain, cuts;
  ASSERT_GT(separate(&plain), 0);
  ASSERT_EQ(addimplbd(w, 3, 0, 2, '<', 0.0), 0);
  ASSERT_GT(separate(&cuts), 0);
  checkcuts(g, cuts);
  // The gap changes the cuts: t and w take other coefficients.
  bool differ = cuts.size() != plain.size();
  for (size_t c = 0; c < cuts.size() && !differ; c++) {
    std::vector<double> p(5, 0.0), q(5, 0.0);
    for (size_t k = 0; k < cuts[c].ind.size(); k++) p[cuts[c].ind[k]] = cuts[c].val[k] / std::fabs(cuts[c].rhs + 1);
    for (size_t k = 0; k < plain[c].ind.size(); k++) q[plain[c].ind[k]] = plain[c].val[k] / std::fabs(plain[c].rhs + 1);
    for (int j = 0; j < 5; j++) differ = differ || std::fabs(p[j] - q[j]) > 1e-9;
  }
  EXPECT_TRUE(differ);
}

TEST_F(GomoryTest, ZeroVubPairsTakeTheFirstBinaryAtZeroAndLowerBound) {
  // Cases over one column 0 with global bounds [0, ub] and two candidate
  // binaries 1 and 2: point values and statuses decide.
  struct Case {
    const char *what;
    double ub, xj, x1;
    int stat1;
    int want;
  };
  const Case cases[] = {
      {"the first binary at zero pairs", 4, 0, 0, -1, 1},
      {"a binary above zero is passed over", 4, 0, 0.5, -1, 2},
      {"a basic binary is passed over", 4, 0, 0, 0, 2},
      {"a column above zero stays unpaired", 4, 0.2, 0, -1, -1},
      {"a column with a huge bound stays unpaired", 2e7, 0, 0, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip g;
    g.addcol(-1, 0, c.ub, 'C');
    g.addcol(0, 0, 1, 'B');
    g.addcol(0, 0, 1, 'B');
    g.addrow({0, 1, 2}, {1, -c.ub, -c.ub}, '<', 0);
    MipWork *r = withzeroforcers(g, {{1, 0}, {2, 0}});
    ASSERT_NE(r, nullptr);
    std::vector<double> pt = {c.xj, c.x1, 0.0, 0.0};
    std::vector<int32_t> status = {-1, c.stat1, -1, 0};
    std::vector<int32_t> pairs(3, -1);
    int count = -1;
    findzerovubbins(r, pt.data(), status.data(), pairs.data(), 3, &count);
    EXPECT_EQ(pairs[0], c.want);
    EXPECT_EQ(count, c.want >= 0 ? 1 : 0);
  }
}

TEST_F(GomoryTest, ABinaryThatStandsInForAColumnIsNotPairedItself) {
  // x0 <= 4 x1 and x1 <= x2: x1 = 0 forces x0 to 0 and x2 = 0 forces x1 to
  // 0. Only one link of the chain may be substituted.
  GenMip g;
  g.addcol(-1, 0, 4, 'C');
  g.addcol(0, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1}, {1, -4}, '<', 0);
  g.addrow({1, 2}, {1, -1}, '<', 0);
  MipWork *r = withzeroforcers(g, {{1, 0}, {2, 1}});
  ASSERT_NE(r, nullptr);
  std::vector<double> pt = {0.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<int32_t> status = {-1, -1, -1, 0, 0};
  std::vector<int32_t> pairs(3, -1);
  int count = -1;
  findzerovubbins(r, pt.data(), status.data(), pairs.data(), 3, &count);
  EXPECT_EQ(count, 1);
  for (int j = 0; j < 3; j++) {
    if (pairs[j] >= 0) {
      EXPECT_LT(pairs[pairs[j]], 0) << "chain through column " << j;
    }
  }
}

TEST_F(GomoryTest, ColumnFixedAfterTheRelaxationKeepsItsValueOutOfTheCuts) {
  // 0.4 x1 - 0.3 x3 - 0.3 x4 = 0.8 with x1 in [1, 3] admits x3 = 1 only in
  // the relaxation (x1 = 2.75); the search learns x3 = 0 and fixes it
  // globally while the LP optimum still has x3 nonbasic at 1. The tableau
  // rows through x3 then no longer describe the MIP around the new bound,
  // and no cut may cut off its optimum x0 = x2 = 1, x1 = 2.
  GenMip g;
  g.name = "fixedafterlp";
  g.addcol(-5, 0, 1, 'B');
  g.addcol(0, 1, 3, 'I');
  g.addcol(0, 0, 1, 'B');
  g.addcol(-9, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addrow({1, 3, 4}, {0.4, -0.3, -0.3}, '=', 0.8);
  g.addrow({0, 1, 2}, {1, -0.2, -1}, '<', -0.4);
  solve(g);
  ASSERT_EQ(x[3], 1.0);
  ASSERT_NEAR(x[1], 2.75, 1e-9);
  ASSERT_FALSE(cand.empty());
  WorkCounter wc;
  workcounterinit(&wc, 0);
  ASSERT_EQ(addglobalbdchg(w, 3, '<', &wc, 0.0), 0);
  ASSERT_EQ(flushglobalbdchgs(w, &wc), 0);
  ASSERT_EQ(getglobalub(w)[3], 0.0);
  std::vector<Cut> cuts;
  separate(&cuts);
  checkcuts(g, cuts);
  for (const Cut &c : cuts) EXPECT_LE(activity(c, {1, 2, 1, 0, 0}), c.rhs + 1e-9);
}

// g with every '<' row stated as the '>' row of its negation, which the
// relaxation holds negated again.
static GenMip asgreater(GenMip g) {
  for (tvktest::GenRow &row : g.rows) {
    if (row.sense != '<') continue;
    for (double &v : row.val) v = -v;
    row.rhs = -row.rhs;
    row.sense = '>';
  }
  g.name += "-greater";
  return g;
}

TEST_F(GomoryTest, GreaterRowsGiveTheCutsOfTheirLessForm) {
  std::vector<GenMip> models = {classicwith("classic", 'I', 4)};
  for (uint64_t s = 1; s <= 4; s++) models.push_back(tvktest::gengeneral(4, 3, 3, s));
  for (uint64_t s = 1; s <= 3; s++) models.push_back(tvktest::gensetcover(8, 6, false, s));
  int total = 0;
  for (const GenMip &less : models) {
    SCOPED_TRACE(less.name);
    solve(less);
    if (HasFatalFailure()) return;
    std::vector<Cut> want;
    separate(&want);
    GenMip g = asgreater(less);
    solve(g);
    if (HasFatalFailure()) return;
    const tvk::ProblemData *pd = M(lp)->pdata;
    ASSERT_NE(std::count(pd->sense, pd->sense + pd->numconstrs, '>'), 0);
    std::vector<Cut> cuts;
    total += separate(&cuts);
    checkcuts(g, cuts);
    // The same relaxation in other signs: the same cuts.
    ASSERT_EQ(cuts.size(), want.size());
    for (size_t c = 0; c < cuts.size(); c++) {
      EXPECT_EQ(cuts[c].ind, want[c].ind);
      EXPECT_NEAR(cuts[c].rhs, want[c].rhs, 1e-9);
      for (size_t k = 0; k < cuts[c].val.size() && k < want[c].val.size(); k++)
        EXPECT_NEAR(cuts[c].val[k], want[c].val[k], 1e-9);
    }
  }
  EXPECT_GT(total, 0);
}

TEST_F(GomoryTest, ColumnsFlippedByTheScalingKeepTheirOrientationInTheCuts) {
  // The classic rows with an integer v <= 0 and a continuous t <= 1, both
  // without a lower bound (the scaling holds them negated), kept at their
  // upper bounds by the objective: max y + 0.5 v + 0.1 t, -x + y + v <= 1,
  // 3x + 2y <= 12, 2x + 3y - t <= 11, -v <= 3. LP optimum (1.8, 2.8, 0, 1);
  // integer optima (1, 3, -1, 1) and (0, 4, -3, 1), objective 2.6.
  GenMip g;
  g.name = "flipped";
  g.sense = -1;
  g.addcol(0, 0, 10, 'I');
  g.addcol(1, 0, 10, 'I');
  g.addcol(0.5, -1e30, 0, 'I');
  g.addcol(0.1, -1e30, 1, 'C');
  g.addrow({0, 1, 2}, {-1, 1, 1}, '<', 1);
  g.addrow({0, 1}, {3, 2}, '<', 12);
  g.addrow({0, 1, 3}, {2, 3, -1}, '<', 11);
  g.addrow({2}, {-1}, '<', 3);
  solve(g);
  const tvk::ProblemData *pd = M(lp)->pdata;
  ASSERT_EQ(pd->colflipped, 1);
  ASSERT_EQ(pd->boundstate[2], 1);
  ASSERT_EQ(pd->boundstate[3], 1);
  ASSERT_NEAR(x[0], 1.8, 1e-9);
  ASSERT_NEAR(x[1], 2.8, 1e-9);
  ASSERT_NEAR(x[2], 0.0, 1e-9);
  ASSERT_NEAR(x[3], 1.0, 1e-9);
  std::vector<Cut> cuts;
  ASSERT_GT(separate(&cuts), 0);
  checkcuts(g, cuts, -3);
  EXPECT_TRUE(cutsuse(cuts, 2) || cutsuse(cuts, 3));
  for (const Cut &c : cuts) {
    EXPECT_LE(activity(c, {1, 3, -1, 1}), c.rhs + 1e-9);
    EXPECT_LE(activity(c, {0, 4, -3, 1}), c.rhs + 1e-9);
  }
}

TEST_F(GomoryTest, QuadraticObjectiveCutsFromRowsOfTheModelRows) {
  // min -y + w^2 - w over the classic rows: w rests at 0.5 in its own
  // stationarity row, and the tableau rows of x and y combine the model
  // rows only.
  GenMip g;
  g.name = "quadratic";
  g.addcol(0, 0, 10, 'I');
  g.addcol(-1, 0, 10, 'I');
  g.addcol(-1, 0, 1, 'C');
  g.addrow({0, 1}, {-1, 1}, '<', 1);
  g.addrow({0, 1}, {3, 2}, '<', 12);
  g.addrow({0, 1}, {2, 3}, '<', 12);
  solve(g, {{2, 2, 1.0}});
  ASSERT_NE(isqp(M(lp)), 0);
  ASSERT_NEAR(x[0], 1.8, 1e-7);
  ASSERT_NEAR(x[1], 2.8, 1e-7);
  ASSERT_NEAR(x[2], 0.5, 1e-7);
  std::vector<Cut> cuts;
  ASSERT_EQ(cand.size(), 2u);
  std::vector<double> scores(cand.size(), 0.0);
  GomoryInput in = input(&cuts);
  int done = 0;
  ASSERT_EQ(gomoryrowscores(&in, 2, cand.data(), scores.data(), &done, nullptr), 0);
  EXPECT_EQ(done, 1);
  EXPECT_GT(scores[0], 0.0);
  EXPECT_GT(scores[1], 0.0);
  ASSERT_GT(separate(&cuts), 0);
  checkcuts(g, cuts);
  for (const Cut &c : cuts) {
    EXPECT_LE(activity(c, {1, 2, 0.5}), c.rhs + 1e-9);
    EXPECT_LE(activity(c, {2, 2, 0.5}), c.rhs + 1e-9);
  }
}
