// SOS constraints rewritten by binary and integer columns: the big-M
// limits, the choice of encoding on small working models, and whole solves
// under every encoding parameter whose optimum is checked against a brute
// force over the SOS supports.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepquad.h"

namespace {

using tvk::PresolveModel;

struct SosReform : PrepTest {
  // A working model of n columns with one '<' row over all of them (or the
  // given rows) and one SOS over the listed members.
  PresolveModel *work(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                      const std::vector<double> &lb, const std::vector<double> &ub, const char *types, int sostype,
                      const std::vector<int> &members) {
    TVKmodel *h = load(m, n, a, sense, rhs, {}, lb, ub, types);
    std::vector<double> wt(members.size());
    for (size_t k = 0; k < wt.size(); k++) wt[k] = static_cast<double>(k + 1);
    int beg = 0;
    EXPECT_EQ(TVKaddsos(h, 1, static_cast<int>(members.size()), &sostype, &beg, members.data(), wt.data()), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    last = h;
    return linkedwork(h, 1);
  }
  TVKmodel *last = nullptr;
};

struct Outcome {
  int newcols, newbins, newints, newrows, sosleft;
};

Outcome reform(tvk::Env *e, PresolveModel *pm) {
  int n0 = pm->ncols, m0 = pm->nrows;
  EXPECT_EQ(tvk::prepsosreform(e, pm, 0, nullptr), 0);
  Outcome o{pm->ncols - n0, 0, 0, pm->nrows - m0, pm->nsos - pm->nsosdel};
  for (int j = n0; j < pm->ncols; j++) {
    o.newbins += pm->coltype[j] == 'B';
    o.newints += pm->coltype[j] == 'I';
    EXPECT_EQ(pm->lb[j], 0.0);
  }
  return o;
}

TEST_F(SosReform, BigMLimitsFollowTheParameters) {
  struct Case {
    double p1, p2;
    int focus;
    double d, l, c;
  } cases[] = {
      {-1, -1, 0, 1000, 1e6, 1000},  // automatic: both SOS1 limits
      {-1, -1, 1, 1000, -1, 1000},   // numeric focus drops the second limit
      {50, 7, 0, 50, 50, 7},         // given values rule both
      {0, -1, 2, 0, 0, 1000},
  };
  tvk::Env *e = reinterpret_cast<tvk::Env *>(env);
  for (const Case &c : cases) {
    e->PreSOS1BigM = c.p1;
    e->PreSOS2BigM = c.p2;
    e->NumericFocus = c.focus;
    double d = -9, l = -9, s2 = -9;
    tvk::getsosbigm(e, &d, &l, &s2);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s2, c.c);
    tvk::getsosbigm(e, nullptr, nullptr, &s2);  // every result optional
    EXPECT_EQ(s2, c.c);
  }
}

// Each case builds one SOS and says what the reformulation adds.
TEST_F(SosReform, EncodingChoiceOnSmallModels) {
  struct Case {
    const char *what;
    int type;
    int n;
    double lo, hi;
    const char *types;
    bool sumrow;  // an '=' row sum x = 1 over the members
    double bigm1;
    int focus;
    int enc1, enc2;
    Outcome want;
  } cases[] = {
      {"SOS1 of one member goes", 1, 1, 0, 5, "C", false, -1, 0, -1, -1, {0, 0, 0, 0, 0}},
      {"SOS2 of two members goes", 2, 2, 0, 5, "CC", false, -1, 0, -1, -1, {0, 0, 0, 0, 0}},
      {"SOS1 beyond the limit stays", 1, 3, -5000, 5000, "CCC", false, -1, 0, -1, -1, {0, 0, 0, 0, 1}},
      // Standard form: a binary per member, two bound rows each, one
      // cardinality row.
      {"SOS1 within a raised limit", 1, 3, -5000, 5000, "CCC", false, 1e4, 0, -1, -1, {3, 3, 0, 7, 0}},
      {"tiny bound counts as its inverse", 1, 3, 0, 1e-6, "CCC", false, -1, 0, -1, -1, {0, 0, 0, 0, 1}},
      // Six non-negative members adding up to 1: three integer digits,
      // one equation each.
      {"SOS1 with a sum row takes integer digits", 1, 6, 0, 1, "CCCCCC", true, -1, 0, -1, -1, {3, 0, 3, 3, 0}},
      // Without the sum row: three binary digits, two rows each.
      {"SOS1 of six takes binary digits", 1, 6, 0, 1, "CCCCCC", false, -1, 0, -1, -1, {3, 3, 0, 6, 0}},
      {"SOS1 given incremental", 1, 3, 0, 4, "CCC", false, -1, 0, 1, -1, {3, 3, 0, 5, 0}},
      {"SOS1 given integer digits needs a sum row", 1, 3, 0, 4, "CCC", false, -1, 0, 3, -1, {0, 0, 0, 0, 1}},
      // SOS2 without a sum row: incremental, a binary per segment, one
      // upper row per member and the ordering rows.
      {"SOS2 automatic without sum row", 2, 4, 0, 3, "CCCC", false, -1, 0, -1, -1, {3, 3, 0, 6, 0}},
      {"SOS2 given standard", 2, 4, 0, 3, "CCCC", false, -1, 0, -1, 0, {3, 3, 0, 5, 0}},
      // Binary digits scaled by the bounds: three digits for four members.
      {"SOS2 given binary digits", 2, 4, 0, 3, "CCCC", false, -1, 0, -1, 2, {2, 2, 0, 4, 0}},
      {"SOS2 given integer digits with sum row", 2, 4, 0, 1, "CCCC", true, -1, 0, -1, 3, {2, 0, 2, 4, 0}},
      {"SOS2 given integer digits without sum row", 2, 4, 0, 1, "CCCC", false, -1, 0, -1, 3, {0, 0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int n = c.n;
    std::vector<double> a(static_cast<size_t>(n), 1.0);
    std::vector<int> mem(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) mem[k] = k;
    PresolveModel *pm = work(1, n, a, c.sumrow ? "=" : "<", {c.sumrow ? 1.0 : 1e4},
                             std::vector<double>(static_cast<size_t>(n), c.lo),
                             std::vector<double>(static_cast<size_t>(n), c.hi), c.types, c.type, mem);
    ASSERT_NE(pm, nullptr);
    tvk::Env *e = E(last);
    e->PreSOS1BigM = c.bigm1;
    e->NumericFocus = c.focus;
    e->PreSOS1Encoding = c.enc1;
    e->PreSOS2Encoding = c.enc2;
    Outcome o = reform(e, pm);
    EXPECT_EQ(o.newcols, c.want.newcols);
    EXPECT_EQ(o.newbins, c.want.newbins);
    EXPECT_EQ(o.newints, c.want.newints);
    EXPECT_EQ(o.newrows, c.want.newrows);
    EXPECT_EQ(o.sosleft, c.want.sosleft);
    int32_t bit = c.type == 1 ? tvk::PCF_SOS1 : tvk::PCF_SOS2;
    for (int k = 0; k < n; k++) EXPECT_EQ((pm->colflags[k] & bit) != 0, c.want.sosleft > 0) << k;
  }
}

// {x, y}, y binary, x in [0, 5000]: the second SOS1 limit lets it through,
// unless numeric focus asks for care; both big-M parameters 0 leave it.
TEST_F(SosReform, SecondLimitForABinaryPartner) {
  struct Case {
    int focus;
    double bigm1, bigm2;
    int left;
  } cases[] = {{0, -1, -1, 0}, {1, -1, -1, 1}, {0, 0, 0, 1}};
  for (const Case &c : cases) {
    PresolveModel *pm = work(1, 2, {1, 1}, "<", {1e4}, {0, 0}, {5000, 1}, "CB", 1, {0, 1});
    ASSERT_NE(pm, nullptr);
    tvk::Env *e = E(last);
    e->NumericFocus = c.focus;
    e->PreSOS1BigM = c.bigm1;
    e->PreSOS2BigM = c.bigm2;
    int n0 = pm->ncols, m0 = pm->nrows;
    Outcome o = reform(e, pm);
    EXPECT_EQ(o.sosleft, c.left);
    if (c.left) {
      EXPECT_EQ(pm->ncols, n0);
      EXPECT_EQ(pm->nrows, m0);
      continue;
    }
    // z for x, the cardinality row y + z <= 1 and x <= 5000 z.
    ASSERT_EQ(o.newcols, 1);
    ASSERT_EQ(o.newrows, 2);
    int z = n0;
    Line card = linkedrow(pm, m0), big = linkedrow(pm, m0 + 1);
    EXPECT_EQ(card, (Line{{1, 1.0}, {z, 1.0}}));
    EXPECT_EQ(pm->rhs[m0], 1.0);
    EXPECT_EQ(big, (Line{{0, 1.0}, {z, -5000.0}}));
    EXPECT_EQ(pm->rhs[m0 + 1], 0.0);
  }
}

// ---- Whole solves ---------------------------------------------------------

struct SosReformSolve : ::testing::Test {
  TVKenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }

  struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  // Solves max/min obj over the columns and rows with one SOS over the
  // members and the encodings set; returns the objective.
  double solve(int sense, const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
               const std::vector<Row> &rows, int sostype, std::vector<int> members, int enc1, int enc2) {
    int n = static_cast<int>(obj.size());
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKnewmodel(env, &h, "sos", n, const_cast<double *>(obj.data()), const_cast<double *>(lb.data()),
                          const_cast<double *>(ub.data()), nullptr, nullptr),
              0);
    EXPECT_EQ(TVKsetintattr(h, "ModelSense", sense), 0);
    for (const Row &r : rows)
      EXPECT_EQ(TVKaddconstr(h, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, r.rhs, nullptr),
                0);
    std::vector<double> wt(members.size());
    for (size_t k = 0; k < wt.size(); k++) wt[k] = static_cast<double>(k + 1);
    int beg = 0;
    EXPECT_EQ(TVKaddsos(h, 1, static_cast<int>(members.size()), &sostype, &beg, members.data(), wt.data()), 0);
    TVKenv *me = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(me, "PreSOS1Encoding", enc1), 0);
    EXPECT_EQ(TVKsetintparam(me, "PreSOS2Encoding", enc2), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = 0;
    double val = NAN;
    EXPECT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &val), 0);
    std::vector<double> x(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, n, x.data()), 0);
    // The answer honours the SOS itself.
    std::vector<int> nz;
    for (size_t k = 0; k < members.size(); k++)
      if (std::fabs(x[members[k]]) > 1e-6) nz.push_back(static_cast<int>(k));
    if (sostype == 1) EXPECT_LE(nz.size(), 1u);
    else EXPECT_TRUE(nz.size() <= 1 || (nz.size() == 2 && nz[1] == nz[0] + 1));
    TVKfreemodel(h);
    return val;
  }
};

constexpr int ENCODINGS[] = {-1, 0, 1, 2, 3};
constexpr int MINIMIZE = 1, MAXIMIZE = -1;  // ModelSense values

// A concave piecewise-linear cost f over breakpoints p, written as SOS2
// weights lambda (sum 1) with x = sum p lambda, t = sum f lambda: min t - s x
// with x >= a. The convex hull would undercut f; the optimum lies at a or
// at a breakpoint beyond it, worked out by scanning the segments.
TEST_F(SosReformSolve, PiecewiseLinearCostAsSos2KeepsTheOptimum) {
  const std::vector<double> p = {0, 1, 2, 4, 6, 7, 9, 10}, f = {0, 6, 10, 15, 18, 19, 20, 20.5};
  const int K = static_cast<int>(p.size());
  struct Case {
    double a, s;
  } cases[] = {{2.5, 0.0}, {4.5, 1.0}, {0.3, -1.0}, {8.2, 0.5}};
  for (const Case &c : cases) {
    // Brute force: every point of the graph with x >= a at the segment ends
    // or at a itself (the objective is linear on each segment).
    double best = INFINITY;
    for (int k = 0; k < K; k++)
      if (p[k] >= c.a) best = std::min(best, f[k] - c.s * p[k]);
    for (int k = 0; k + 1 < K; k++)
      if (p[k] <= c.a && c.a <= p[k + 1]) {
        double fa = f[k] + (f[k + 1] - f[k]) * (c.a - p[k]) / (p[k + 1] - p[k]);
        best = std::min(best, fa - c.s * c.a);
      }
    // Columns: lambda_0..K-1, x, t.
    std::vector<double> obj(K + 2, 0.0), lb(K + 2, 0.0), ub(K + 2, 1.0);
    obj[K] = -c.s;
    obj[K + 1] = 1.0;
    ub[K] = ub[K + 1] = 100.0;
    Row sum{{}, {}, '=', 1.0}, xr{{K}, {-1.0}, '=', 0.0}, tr{{K + 1}, {-1.0}, '=', 0.0},
        low{{K}, {1.0}, '>', c.a};
    std::vector<int> mem;
    for (int k = 0; k < K; k++) {
      sum.ind.push_back(k), sum.val.push_back(1.0);
      xr.ind.push_back(k), xr.val.push_back(p[k]);
      tr.ind.push_back(k), tr.val.push_back(f[k]);
      mem.push_back(k);
    }
    for (int enc : ENCODINGS) {
      SCOPED_TRACE("a " + std::to_string(c.a) + " encoding " + std::to_string(enc));
      double v = solve(MINIMIZE, obj, lb, ub, {sum, xr, tr, low}, 2, mem, -1, enc);
      EXPECT_NEAR(v, best, 1e-6);
    }
  }
}

// Members without a sum row: max sum c x with one knapsack row sum w x <= R,
// x_k in [l_k, u_k]. Brute force over the supports (one member for SOS1, two
// neighbours for SOS2), each a tiny LP solved by filling the better ratio
// first.
struct Knap {
  std::vector<double> c, w, l, u;
  double R;
};

double supportbest(const Knap &q, const std::vector<int> &s) {
  // Members at 0 outside the support; inside, each x_k starts at its best
  // bound for the cost when the row allows, else the row is met greedily.
  // The cases keep l = 0 whenever the row can bind, so greed is exact.
  std::vector<int> order = s;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return q.c[a] / q.w[a] > q.c[b] / q.w[b]; });
  double left = q.R, val = 0.0;
  for (int k : order) {
    double x = q.c[k] > 0 ? std::min(q.u[k], std::max(0.0, left / q.w[k])) : q.l[k];
    if (q.c[k] > 0 && x < q.l[k]) x = q.l[k];
    left -= q.w[k] * x;
    val += q.c[k] * x;
  }
  return left >= -1e-9 ? val : -INFINITY;
}

TEST_F(SosReformSolve, KnapsackSosKeepTheOptimum) {
  Knap cases[] = {
      // Non-negative members, the row binds.
      {{3, 5, 4, 6, 2, 7}, {1, 2, 1, 3, 1, 2}, {0, 0, 0, 0, 0, 0}, {4, 3, 5, 2, 6, 3}, 7.0},
      // Members that may go negative, the row slack: each at its best bound.
      {{3, -2, 4, -5, 1}, {1, 1, 1, 1, 1}, {-3, -3, -3, -3, -3}, {4, 4, 4, 4, 4}, 100.0},
  };
  for (int type : {1, 2}) {
    for (const Knap &q : cases) {
      int n = static_cast<int>(q.c.size());
      double best = -INFINITY;
      if (type == 1)
        for (int k = 0; k < n; k++) best = std::max(best, supportbest(q, {k}));
      else
        for (int k = 0; k + 1 < n; k++) best = std::max(best, supportbest(q, {k, k + 1}));
      Row r{{}, q.w, '<', q.R};
      std::vector<int> mem;
      for (int k = 0; k < n; k++) r.ind.push_back(k), mem.push_back(k);
      for (int enc : ENCODINGS) {
        SCOPED_TRACE("type " + std::to_string(type) + " encoding " + std::to_string(enc));
        double v = solve(MAXIMIZE, q.c, q.l, q.u, {r}, type, mem, type == 1 ? enc : -1, type == 2 ? enc : -1);
        EXPECT_NEAR(v, best, 1e-6);
      }
    }
  }
}

// An SOS1 choice whose members add up to 1: pick one level lambda_k with
// x = sum p lambda >= a at least cost; mixing the cheap ends would undercut
// the single choice. Brute force: the cheapest level at or above a.
TEST_F(SosReformSolve, Sos1ChoiceWithSumRowKeepsTheOptimum) {
  const std::vector<double> p = {0, 1, 2, 3, 4, 5, 6}, f = {0, 5, 6, 7, 8, 9, 30};
  const int K = static_cast<int>(p.size());
  for (double a : {0.5, 2.5, 4.2}) {
    double best = INFINITY;
    for (int k = 0; k < K; k++)
      if (p[k] >= a) best = std::min(best, f[k]);
    Row sum{{}, {}, '=', 1.0}, xr{{}, {}, '>', a};
    std::vector<int> mem;
    for (int k = 0; k < K; k++) {
      sum.ind.push_back(k), sum.val.push_back(1.0);
      xr.ind.push_back(k), xr.val.push_back(p[k]);
      mem.push_back(k);
    }
    for (int enc : ENCODINGS) {
      SCOPED_TRACE("a " + std::to_string(a) + " encoding " + std::to_string(enc));
      double v = solve(MINIMIZE, f, std::vector<double>(K, 0.0), std::vector<double>(K, 1.0), {sum, xr}, 1, mem,
                       enc, -1);
      EXPECT_NEAR(v, best, 1e-6);
    }
  }
}

}  // namespace
