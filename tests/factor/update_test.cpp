// Forrest-Tomlin updates on random pivot sequences agree with the basis and
// with a fresh factorisation; the update's stability test and the update
// limit rule.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

struct Updates : FactorLp {
  std::vector<int32_t> ia, ib, ir;
  std::vector<double> va, vb, vr;
  SparseVec a{0, nullptr, nullptr}, b{0, nullptr, nullptr}, r{0, nullptr, nullptr};
  std::mt19937 rng{11};

  void vectors() {
    int mm = lp.m + 1;
    ia.assign(mm, 0), ib.assign(mm, 0), ir.assign(mm, 0);
    va.assign(mm, 0), vb.assign(mm, 0), vr.assign(mm, 0);
    a = {0, ia.data(), va.data()};
    b = {0, ib.data(), vb.data()};
    r = {0, ir.data(), vr.data()};
  }
  void loadcolumn(SparseVec *v, int var) {
    auto c = column(var);
    v->count = 0;
    for (int i = 0; i < lp.m; i++)
      if (c[i] != 0) {
        v->ind[v->count] = i;
        v->val[v->count++] = c[i];
      }
  }
  static std::vector<double> dense(const SparseVec &v, int m) {
    std::vector<double> x(m, 0.0);
    if (v.count < 0) std::copy(v.val, v.val + m, x.begin());
    else
      for (int t = 0; t < v.count; t++) x[v.ind[t]] = v.val[t];
    return x;
  }
  // Residual of FTRAN and BTRAN of random right-hand sides with the current basis.
  double residual() {
    LuFactor *f = lp.lufactor;
    double worst = 0;
    for (int trial = 0; trial < 3; trial++) {
      std::vector<double> rhs(lp.m, 0.0);
      int k = 1 + static_cast<int>(rng() % lp.m);
      for (int t = 0; t < k; t++) rhs[rng() % lp.m] = 1.0 + (rng() % 100) / 50.0;
      a.count = 0;
      for (int i = 0; i < lp.m; i++)
        if (rhs[i] != 0) a.ind[a.count] = i, a.val[a.count++] = rhs[i];
      ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
      auto x = dense(b, lp.m);
      std::vector<double> bxv(lp.m, 0.0);
      for (int p = 0; p < lp.m; p++) {
        auto c = column(f->basishead[p]);
        for (int i = 0; i < lp.m; i++) bxv[i] += x[p] * c[i];
      }
      for (int i = 0; i < lp.m; i++) worst = std::max(worst, std::fabs(bxv[i] - rhs[i]));
      a.count = 0;
      for (int i = 0; i < lp.m; i++)
        if (rhs[i] != 0) a.ind[a.count] = i, a.val[a.count++] = rhs[i];
      btran(f, &a, &b, static_cast<WorkCounter *>(nullptr));
      auto y = dense(b, lp.m);
      for (int p = 0; p < lp.m; p++) {
        auto c = column(f->basishead[p]);
        double s = 0;
        for (int i = 0; i < lp.m; i++) s += c[i] * y[i];
        worst = std::max(worst, std::fabs(s - rhs[p]));
      }
    }
    return worst;
  }
  // One simplex-like pivot: a nonbasic column q enters at a position whose
  // entry of B^-1 a_q is not small. Returns false when none was found.
  bool pivot(bool withurow) {
    LuFactor *f = lp.lufactor;
    for (int attempt = 0; attempt < 50; attempt++) {
      int q = static_cast<int>(rng() % (lp.n + lp.m));
      if (vstat[q] >= 0) continue;
      loadcolumn(&a, q);
      ftran(f, &a, &pivotcol, 1, static_cast<WorkCounter *>(nullptr));
      auto alpha = dense(pivotcol, lp.m);
      double mx = 0;
      for (double x : alpha) mx = std::max(mx, std::fabs(x));
      std::vector<int> cand;
      for (int p = 0; p < lp.m; p++)
        if (std::fabs(alpha[p]) > 0.1 * mx && std::fabs(alpha[p]) > 1e-3) cand.push_back(p);
      if (cand.empty()) continue;
      int p = cand[rng() % cand.size()];
      if (withurow) {
        r.count = 1, r.ind[0] = p, r.val[0] = 1;
        btranpivotrow(f, &r, &b, static_cast<double *>(nullptr));
      }
      int old = f->basishead[p];
      vstat[old] = -1;
      vstat[q] = p;
      f->basishead[p] = q;
      lp.leaverow = p;
      lp.entercol = q;
      int rc = updatebasis<double>(&lp, nullptr);
      if (rc == 1) {
        EXPECT_NE(lp.refactorreason, 0);
        rc = updatebasis<double>(&lp, nullptr);
        lp.refactorreason = 0;
      }
      EXPECT_EQ(rc, 0);
      return true;
    }
    return false;
  }
};

struct UpCase {
  int m;
  double density;
  int k;
  bool withurow;
  unsigned seed;
};

class UpdateSequences : public Updates, public ::testing::WithParamInterface<UpCase> {};

TEST_P(UpdateSequences, AgreeWithTheBasisAndAFreshFactorisation) {
  UpCase c = GetParam();
  rng.seed(c.seed);
  setmatrix(c.m, randomcolumns(c.m, 2 * c.m, c.density, c.seed));
  lp.luinterval = c.k;
  std::vector<int> head(c.m);
  for (int i = 0; i < c.m; i++) head[i] = 2 * c.m + i;
  ASSERT_EQ(factor(head), 0);
  vectors();
  // A first structural basis from a crash of pivots, then refactorised.
  for (int t = 0; t < c.m; t++) pivot(true);
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  int done = 0;
  for (int t = 0; t < c.k; t++) {
    if (!pivot(c.withurow)) continue;
    done++;
    ASSERT_LT(residual(), 1e-8) << "after update " << t;
  }
  EXPECT_GT(done, c.k / 2);
  // Store exhaustion may refactorise on the way; updates must still be kept.
  EXPECT_GT(lp.lufactor->updatecount, 0);
  EXPECT_LT(checklufactor<double>(&lp), 1e-8);
  // The same basis factorised afresh solves the same systems.
  std::vector<double> rhs(c.m);
  for (int i = 0; i < c.m; i++) rhs[i] = std::sin(i + 1.0);
  auto solve = [&] {
    for (int i = 0; i < c.m; i++) a.val[i] = rhs[i];
    a.count = -1;
    ftran(lp.lufactor, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
    auto x = dense(b, c.m);
    std::vector<double> byvar(2 * c.m + c.m, 0.0);
    for (int p = 0; p < c.m; p++) byvar[lp.lufactor->basishead[p]] = x[p];
    return byvar;
  };
  auto before = solve();
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  auto after = solve();
  for (size_t j = 0; j < before.size(); j++) EXPECT_NEAR(before[j], after[j], 1e-8 * (1 + std::fabs(after[j])));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateSequences,
                         ::testing::Values(UpCase{8, 0.3, 20, true, 1}, UpCase{40, 0.1, 40, true, 2},
                                           UpCase{40, 0.1, 40, false, 3}, UpCase{120, 0.03, 100, true, 4},
                                           UpCase{300, 0.01, 150, true, 5}, UpCase{300, 0.01, 150, false, 6},
                                           UpCase{60, 0.4, 60, true, 7}));

TEST(UpdateLimit, LowerUpdateLimitTable) {
  LpWork lp{};
  lp.m = 10000;
  struct Row {
    int before, after;
  } rows[] = {{400, 100}, {100, 90}, {50, 50}};
  for (auto r : rows) {
    lp.luinterval = r.before;
    lowerupdatelimit<double>(&lp);
    EXPECT_EQ(lp.luinterval, r.after) << r.before;
  }
}

}  // namespace
