// The phase-1 sub-model of NoRel: columns, slack columns and rows built
// from generated models around random reference points and fixings, its
// optimum checked against enumeration, the edge cases of folding and
// strengthening, and the release of everything when memory runs out.
#include "heuristics/norelphase1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "../quietenv.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvktest::GenMip;
using tvktest::GenRand;
using Vec = std::vector<double>;

tvk::Model *M(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }

// One row of g in '<' or '=' form.
struct LeRow {
  std::vector<int> ind;
  Vec val;
  bool eq;
  double rhs;
};
std::vector<LeRow> lerows(const GenMip &g) {
  std::vector<LeRow> out;
  for (const tvktest::GenRow &r : g.rows) {
    double s = r.sense == '>' ? -1 : 1;
    LeRow e{r.ind, r.val, r.sense == '=', s * r.rhs};
    for (double &a : e.val) a *= s;
    out.push_back(e);
  }
  return out;
}
double activity(const LeRow &r, const Vec &x) {
  double a = 0;
  for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * x[static_cast<size_t>(r.ind[k])];
  return a;
}
// The direction xbar leaves row r in: +1 above, -1 below an equality, 0
// satisfied.
int leaves(const LeRow &r, const Vec &xbar) {
  double a = activity(r, xbar);
  if (a > r.rhs + 1e-6) return 1;
  if (r.eq && a < r.rhs - 1e-6) return -1;
  return 0;
}

// The least total slack over the integer points of the box l, u (columns
// with u - l <= 1e-10 at l): rows xbar meets must hold, a row it leaves
// may move on only in the direction it left in, at the cost of the
// distance. -1 when no point qualifies.
double leastslack(const GenMip &g, const Vec &xbar, const Vec &l, const Vec &u) {
  std::vector<LeRow> rows = lerows(g);
  std::vector<int> side;
  for (const LeRow &r : rows) side.push_back(leaves(r, xbar));
  const int n = g.cols();
  Vec x(l);
  double best = -1;
  for (;;) {
    double cost = 0;
    bool ok = true;
    for (size_t i = 0; i < rows.size() && ok; i++) {
      double d = activity(rows[i], x) - rows[i].rhs;
      if (side[i] == 0)
        ok = rows[i].eq ? std::fabs(d) <= 1e-9 : d <= 1e-9;
      else if (side[i] == 1 && rows[i].eq)
        ok = d >= -1e-9, cost += d;
      else if (side[i] == 1)
        cost += std::max(0.0, d);
      else
        ok = d <= 1e-9, cost -= d;
    }
    if (ok && (best < 0 || cost < best)) best = cost;
    int j = 0;
    for (; j < n; j++) {
      if (u[j] - l[j] > 1e-10 && x[j] < u[j]) {
        x[j] += 1;
        break;
      }
      x[j] = l[j];
    }
    if (j == n) return best;
  }
}

struct NoRelPhase1 : tvktest::QuietEnv {
  std::vector<TVKmodel *> models;
  tvk::WorkCounter counter{};

  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    tvktest::QuietEnv::TearDown();
  }
  TVKmodel *own(TVKmodel *m) {
    EXPECT_NE(m, nullptr);
    models.push_back(m);
    return m;
  }
  // The sub-model of h under l, u around xbar, owned by the fixture (null
  // when the neighbourhood is infeasible); map and free count out.
  TVKmodel *build(TVKmodel *h, const Vec &xbar, const Vec &l, const Vec &u, std::vector<int32_t> *map = nullptr,
                  int *nfree = nullptr) {
    tvk::Model *m = M(h);
    std::vector<int32_t> cm(l.size() + 1, -7);
    tvk::Model *sub = nullptr;
    int nf = -1;
    EXPECT_EQ(tvk::norelbuildphase1(m, m->pdata->vtype, xbar.data(), &sub, &nf, cm.data(), l.data(), u.data(),
                                    &counter),
              0);
    if (map) *map = cm;
    if (nfree) *nfree = nf;
    if (!sub) return nullptr;
    return own(reinterpret_cast<TVKmodel *>(sub));
  }
  static int intattr(TVKmodel *m, const char *name) {
    int v = -1;
    EXPECT_EQ(TVKgetintattr(m, name, &v), 0) << name;
    return v;
  }
  // Optimum of the sub-model, -1 when it is infeasible.
  static double optimum(TVKmodel *sub) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(sub), "OutputFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(sub), 0);
    int status = intattr(sub, "Status");
    if (status == 3) return -1;
    EXPECT_EQ(status, 2);
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(sub, "ObjVal", &v), 0);
    return v;
  }
};

TEST_F(NoRelPhase1, GeneratedModelsGiveTheColumnsSlacksAndOptimumOfTheirNeighbourhood) {
  struct Case {
    GenMip g;
    bool feasible;
  } cases[] = {
      {tvktest::genknapsack(9, 2, 3), true},
      {tvktest::gensetcover(6, 8, false, 5), true},
      {tvktest::gensetcover(6, 8, true, 7), true},
      {tvktest::genequality(5, 2, 3, 11), true},
      {tvktest::gengeneral(4, 3, 3, 13), true},
      {tvktest::geninfeasible(7, 17), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.g.name);
    const GenMip &g = c.g;
    TVKmodel *h = own(tvktest::loadgen(env, g));
    const int n = g.cols();
    GenRand r(n * 31 + 7);
    for (int trial = 0; trial < 12; trial++) {
      SCOPED_TRACE(trial);
      // A random integer point of the box (continuous columns at 0, fixed
      // there); no fixing at all in the first trial.
      Vec xbar(n), l(g.lb), u(g.ub);
      for (int j = 0; j < n; j++) {
        xbar[j] = g.vtype[j] == 'C' ? 0 : r.in(static_cast<int>(g.lb[j]), static_cast<int>(g.ub[j]));
        if (g.vtype[j] == 'C' || (trial > 0 && r.in(0, 1))) l[j] = u[j] = xbar[j];
      }
      std::vector<int32_t> map;
      int nfree = -1;
      TVKmodel *sub = build(h, xbar, l, u, &map, &nfree);
      ASSERT_NE(sub, nullptr);
      int violated = 0;
      for (const LeRow &row : lerows(g)) violated += leaves(row, xbar) != 0;
      ASSERT_EQ(intattr(sub, "NumVars"), nfree + violated);
      int next = 0;
      for (int j = 0; j < n; j++) {
        if (u[j] - l[j] <= 1e-10) {
          EXPECT_EQ(map[j], -1) << j;
          continue;
        }
        ASSERT_EQ(map[j], next++) << j;
        double lb = 0, ub = 0;
        char t = 0;
        ASSERT_EQ(TVKgetdblattrelement(sub, "LB", map[j], &lb), 0);
        ASSERT_EQ(TVKgetdblattrelement(sub, "UB", map[j], &ub), 0);
        ASSERT_EQ(TVKgetcharattrelement(sub, "VType", map[j], &t), 0);
        EXPECT_EQ(lb, l[j]);
        EXPECT_EQ(ub, u[j]);
        EXPECT_EQ(t, g.vtype[j]);
      }
      EXPECT_EQ(next, nfree);
      for (int k = nfree; k < nfree + violated; k++) {
        double obj = 0, lb = -1, ub = 0;
        char t = 0;
        ASSERT_EQ(TVKgetdblattrelement(sub, "Obj", k, &obj), 0);
        ASSERT_EQ(TVKgetdblattrelement(sub, "LB", k, &lb), 0);
        ASSERT_EQ(TVKgetdblattrelement(sub, "UB", k, &ub), 0);
        ASSERT_EQ(TVKgetcharattrelement(sub, "VType", k, &t), 0);
        EXPECT_EQ(obj, 1);
        EXPECT_EQ(lb, 0);
        EXPECT_GE(ub, 1e30);
        EXPECT_EQ(t, 'C');
      }
      for (int j = 0; j < nfree; j++) {
        double obj = -1;
        ASSERT_EQ(TVKgetdblattrelement(sub, "Obj", j, &obj), 0);
        EXPECT_EQ(obj, 0);
      }
      // No cutoff: no row beyond the model's own.
      EXPECT_LE(intattr(sub, "NumConstrs"), static_cast<int>(g.rows.size()));
      const double want = leastslack(g, xbar, l, u);
      const double got = optimum(sub);
      if (want < 0) {
        EXPECT_EQ(got, -1);
      } else {
        EXPECT_NEAR(got, want, 1e-6);
      }
      // Without fixings the optimum is 0 exactly when the model is
      // feasible.
      if (trial == 0) {
        EXPECT_EQ(got == 0, c.feasible) << got;
      }
    }
  }
}

// Two binaries x0, x1 and a general integer x2 in [0, 5]:
//   r0: x0 + x1 + x2 <= 7 (never binding)   r1: x0 + x1 <= 1   r2: x0 - x2 = -1
// minimise x0 + 2 x1 - x2.
struct NoRelPhase1Rows : NoRelPhase1 {
  TVKmodel *h = nullptr;
  void SetUp() override {
    NoRelPhase1::SetUp();
    GenMip g;
    g.addcol(1, 0, 1, 'B');
    g.addcol(2, 0, 1, 'B');
    g.addcol(-1, 0, 5, 'I');
    g.addrow({0, 1, 2}, {1, 1, 1}, '<', 7);
    g.addrow({0, 1}, {1, 1}, '<', 1);
    g.addrow({0, 2}, {1, -1}, '=', -1);
    h = own(tvktest::loadgen(env, g));
  }
  // The constraints of the sub-model: rows as (column, value) lists.
  struct Row {
    std::vector<int> ind;
    Vec val;
    char sense;
    double rhs;
  };
  static std::vector<Row> rows(TVKmodel *sub) {
    int m = intattr(sub, "NumConstrs"), nz = 0;
    std::vector<Row> out(static_cast<size_t>(m));
    for (int i = 0; i < m; i++) {
      int len = 0;
      EXPECT_EQ(TVKgetconstrs(sub, &len, nullptr, nullptr, nullptr, i, 1), 0);
      std::vector<int> beg(2), ind(static_cast<size_t>(len) + 1);
      Vec val(static_cast<size_t>(len) + 1);
      EXPECT_EQ(TVKgetconstrs(sub, &nz, beg.data(), ind.data(), val.data(), i, 1), 0);
      out[i].ind.assign(ind.begin(), ind.begin() + len);
      out[i].val.assign(val.begin(), val.begin() + len);
      EXPECT_EQ(TVKgetcharattrelement(sub, "Sense", i, &out[i].sense), 0);
      EXPECT_EQ(TVKgetdblattrelement(sub, "RHS", i, &out[i].rhs), 0);
    }
    return out;
  }
};

TEST_F(NoRelPhase1Rows, AFeasibleReferenceGivesNoSlackAndOptimumZero) {
  TVKmodel *sub = build(h, {0, 1, 1}, {0, 0, 0}, {1, 1, 5});
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(intattr(sub, "NumVars"), 3);
  // r0 cannot bind within the bounds: strengthening drops it.
  EXPECT_EQ(intattr(sub, "NumConstrs"), 2);
  EXPECT_EQ(optimum(sub), 0);
}

TEST_F(NoRelPhase1Rows, AViolatedRowOfFixedColumnsBecomesOneSlackEntry) {
  // x0 = x1 = 1 fixed breaks r1 by 1; x2 stays free.
  std::vector<int32_t> map;
  int nfree = 0;
  TVKmodel *sub = build(h, {1, 1, 2}, {1, 1, 0}, {1, 1, 5}, &map, &nfree);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(map, (std::vector<int32_t>{-1, -1, 0, -7}));
  EXPECT_EQ(nfree, 1);
  ASSERT_EQ(intattr(sub, "NumVars"), 2);
  bool seen = false;
  for (const Row &r : rows(sub)) {
    if (r.ind != std::vector<int>{1}) continue;
    seen = true;
    EXPECT_EQ(r.val, Vec{-1});
    EXPECT_EQ(r.sense, '<');
    EXPECT_EQ(r.rhs, -1);
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(optimum(sub), 1);
}

TEST_F(NoRelPhase1Rows, AnEqualityLeftBelowGetsAPositiveSlack) {
  // x0 - x2 = 0 - 3 = -3 < -1: the slack enters with +1.
  TVKmodel *sub = build(h, {0, 0, 3}, {0, 0, 0}, {1, 1, 5});
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(intattr(sub, "NumVars"), 4);
  bool seen = false;
  for (const Row &r : rows(sub))
    if (r.sense == '=') {
      seen = true;
      EXPECT_EQ(r.ind, (std::vector<int>{0, 2, 3}));
      EXPECT_EQ(r.val, (Vec{1, -1, 1}));
      EXPECT_EQ(r.rhs, -1);
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(optimum(sub), 0);
}

TEST_F(NoRelPhase1Rows, CrossedBoundsGiveNoModel) {
  std::vector<int32_t> map;
  int nfree = -1;
  EXPECT_EQ(build(h, {0, 0, 1}, {0, 0, 3}, {1, 1, 3 - 2e-6}, &map, &nfree), nullptr);
  EXPECT_EQ(nfree, 0);
  // Crossing by less than 1e-6 fixes the column instead.
  TVKmodel *sub = build(h, {0, 0, 1}, {0, 0, 1}, {1, 1, 1 - 5e-7}, &map, &nfree);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(map[2], -1);
  EXPECT_EQ(nfree, 2);
}

TEST_F(NoRelPhase1Rows, ACutoffAddsTheObjectiveRow) {
  // Objective x0 + 2 x1 - x2; at (1, 0, 2) it is -1, above the cutoff -2.
  M(h)->env->Cutoff = -2;
  TVKmodel *sub = build(h, {1, 0, 2}, {0, 0, 0}, {1, 1, 5});
  // The sub-model's objective is the violation: no cutoff there, and the
  // working model keeps its own.
  EXPECT_EQ(M(h)->env->Cutoff, -2);
  M(h)->env->Cutoff = 1e100;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(M(sub)->env->Cutoff, 1e100);
  ASSERT_EQ(intattr(sub, "NumVars"), 4);
  bool seen = false;
  for (const Row &r : rows(sub))
    if (r.ind.size() == 4) {
      seen = true;
      EXPECT_EQ(r.val, (Vec{1, 2, -1, -1}));
      EXPECT_EQ(r.rhs, -2);
    }
  EXPECT_TRUE(seen);
  // (0, 0, 1) meets every row at objective -1: one unit of slack remains.
  EXPECT_NEAR(optimum(sub), 1, 1e-9);
}

TEST_F(NoRelPhase1Rows, AnObjectiveConstantMovesTheCutoffRow) {
  ASSERT_EQ(TVKsetdblattr(h, "ObjCon", 3), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  M(h)->env->Cutoff = 1;
  TVKmodel *sub = build(h, {1, 0, 2}, {0, 0, 0}, {1, 1, 5});
  M(h)->env->Cutoff = 1e100;
  ASSERT_NE(sub, nullptr);
  // The objective with its constant is 2 at xbar, 1 above the cutoff; the
  // best point (0, 0, 1) reaches 2 as well.
  ASSERT_EQ(intattr(sub, "NumVars"), 4);
  EXPECT_NEAR(optimum(sub), 1, 1e-9);
}

TEST_F(NoRelPhase1Rows, AnSosTheBoundsBreakFreesItsFixedMembers) {
  int type = 1, beg = 0, ind[] = {0, 1};
  double wt[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  std::vector<int32_t> map;
  int nfree = 0;
  // x0 = x1 = 1 fixed breaks the SOS1: both stay in the sub-model.
  TVKmodel *sub = build(h, {1, 1, 2}, {1, 1, 0}, {1, 1, 5}, &map, &nfree);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(nfree, 3);
  EXPECT_EQ(intattr(sub, "NumSOS"), 1);
  EXPECT_EQ(map, (std::vector<int32_t>{0, 1, 2, -7}));
  // x0 = 1, x1 = 0 fixed settles it: no SOS.
  sub = build(h, {1, 0, 2}, {1, 0, 0}, {1, 0, 5}, &map, &nfree);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(nfree, 1);
  EXPECT_EQ(intattr(sub, "NumSOS"), 0);
}

TEST_F(NoRelPhase1Rows, QuadraticConstraintsFoldFixedFactors) {
  // q0: x0 x2 + x1 <= 2, q1: x2^2 - x0 >= 1.
  int lind0[] = {1}, qr0[] = {0}, qc0[] = {2};
  double lval0[] = {1}, qv0[] = {1};
  ASSERT_EQ(TVKaddqconstr(h, 1, lind0, lval0, 1, qr0, qc0, qv0, '<', 2, nullptr), 0);
  int lind1[] = {0}, qr1[] = {2}, qc1[] = {2};
  double lval1[] = {-1}, qv1[] = {1};
  ASSERT_EQ(TVKaddqconstr(h, 1, lind1, lval1, 1, qr1, qc1, qv1, '>', 1, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  struct Case {
    const char *what;
    Vec xbar, l, u;
    int qconstrs, constrs, vars;
  } cases[] = {
      // x0 = 1 turns q0 into the row x1 + x2 <= 2; q1 keeps x2^2; r0 drops.
      {"x0 fixed", {1, 0, 2}, {1, 0, 0}, {1, 1, 5}, 1, 3, 2},
      // x2 = 2: q0 becomes 2 x0 + x1 <= 2 and q1 the row -x0 >= -3.
      {"x2 fixed", {1, 0, 2}, {0, 0, 2}, {1, 1, 2}, 0, 4, 2},
      // Nothing fixed; xbar breaks r1, r2 (from below) and q0.
      {"none fixed, three broken", {1, 1, 3}, {0, 0, 0}, {1, 1, 5}, 2, 2, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *sub = build(h, c.xbar, c.l, c.u);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(intattr(sub, "NumQConstrs"), c.qconstrs);
    EXPECT_EQ(intattr(sub, "NumConstrs"), c.constrs);
    EXPECT_EQ(intattr(sub, "NumVars"), c.vars);
  }
}

TEST_F(NoRelPhase1Rows, BilinearConstraintsKeepOnlyAProductOfFreeColumns) {
  // b0: x1 + 2 x0 x2 <= 5.
  int lind[] = {1};
  double lval[] = {1};
  ASSERT_EQ(tvk::addconstrinternal(M(h)->env, M(h), 1, lind, lval, 0, 2, '<', 2, 5, nullptr, 0), 0);
  ASSERT_EQ(tvk::applypendingchanges(M(h)), 0);
  ASSERT_EQ(M(h)->pdata->numbilinear, 1);
  // x0 = 1 fixed: a linear row over x1 and x2, which xbar meets, beside
  // r1 and r2.
  TVKmodel *sub = build(h, {1, 0, 2}, {1, 0, 0}, {1, 1, 5});
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(M(sub)->pdata->numbilinear, 0);
  EXPECT_EQ(intattr(sub, "NumVars"), 2);
  EXPECT_EQ(intattr(sub, "NumConstrs"), 3);
  // Nothing fixed and xbar at 1 + 2 * 3 = 7 > 5: the product stays and
  // the slack joins its linear part.
  sub = build(h, {1, 1, 3}, {0, 0, 0}, {1, 1, 5});
  ASSERT_NE(sub, nullptr);
  const tvk::ProblemData *sp = M(sub)->pdata;
  ASSERT_EQ(sp->numbilinear, 1);
  EXPECT_EQ(sp->bilinvar1[0] + sp->bilinvar2[0], 2);
  EXPECT_EQ(sp->bilincoef[0], 2);
  ASSERT_EQ(sp->bilinbeg[1] - sp->bilinbeg[0], 2);
  EXPECT_EQ(sp->bilinind[1], 5);  // slacks: r1, r2 (from below), then b0
  EXPECT_EQ(sp->bilinval[1], -1);
}

TEST_F(NoRelPhase1Rows, RunningOutOfMemoryFreesEverything) {
  tvk::Env *e = M(h)->env;
  const Vec xbar{1, 1, 3}, l{1, 0, 0}, u{1, 1, 5};
  // A first build leaves the lazily made row copy of the model behind.
  ASSERT_NE(build(h, xbar, l, u), nullptr);
  int refusals = 0;
  for (double room = 0;; room = room * 1.2 + 64) {
    SCOPED_TRACE(room);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double before = static_cast<double>(e->master->memused.load());
    const double limit = e->MemLimit;
    e->MemLimit = (before + room) / 1e9;
    std::vector<int32_t> map(4);
    tvk::Model *sub = nullptr;
    int nfree = 0;
    int rc = tvk::norelbuildphase1(M(h), M(h)->pdata->vtype, xbar.data(), &sub, &nfree, map.data(), l.data(),
                                   u.data(), &counter);
    e->MemLimit = limit;
    if (rc == 0) {
      ASSERT_NE(sub, nullptr);
      own(reinterpret_cast<TVKmodel *>(sub));
      break;
    }
    EXPECT_EQ(sub, nullptr);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    EXPECT_EQ(static_cast<double>(e->master->memused.load()), before);
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    refusals++;
    ASSERT_LT(room, 1e9);
  }
  EXPECT_GT(refusals, 3);
}

}  // namespace
