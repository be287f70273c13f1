// Building the probing context: rows in block form over GUB variables,
// duplicate GUB rows merged, candidates, bounds and activities, checked
// against the working model at every binary point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/probebuild.h"
#include "presolve/probectx.h"

namespace {

using tvk::PresolveModel;
using tvk::ProbeBuild;
using tvk::ProbeContext;

struct ProbeBuildTest : PrepTest {
  PresolveModel *working(TVKmodel *h) {
    return linkedwork(h, 1);
  }
  TVKmodel *binaries(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs) {
    return load(m, n, a, sense, rhs, {}, {}, std::vector<double>(n, 1.0), std::string(n, 'B').c_str());
  }
  std::vector<ProbeBuild> builds;
  std::vector<tvk::Env *> buildenvs;
  void TearDown() override {
    for (size_t i = 0; i < builds.size(); i++) tvk::freeprobebuild(buildenvs[i], &builds[i]);
    PrepTest::TearDown();
  }
  ProbeBuild &make(PresolveModel *pm, int level = 3, int firstround = 1) {
    builds.emplace_back();
    buildenvs.push_back(pm->model->env);
    EXPECT_EQ(tvk::buildprobecontext(pm->model->env, pm->model, pm, level, firstround, 0, 0, &builds.back()), 0);
    return builds.back();
  }
};

// The value of every context column at a point of the working model's
// columns: GUB variables from their rows.
std::vector<double> extend(const ProbeContext *c, const std::vector<double> &x) {
  std::vector<double> v(x);
  v.resize(c->ncolsall, 0.0);
  for (int g = 0; g < c->nrowsall - c->nrows; g++) {
    int row = c->nrows + g;
    double y = 0;
    for (int p = c->rowbeg[row] + 1; p < c->rowbeg[row + 1]; p++) y += c->rowval[p] * x[c->rowcol[p]];
    v[c->ncols + g] = y;
  }
  return v;
}

void eachbinary(int n, const std::function<void(const std::vector<double> &)> &f) {
  for (int mask = 0; mask < (1 << n); mask++) {
    std::vector<double> x(n);
    for (int j = 0; j < n; j++) x[j] = (mask >> j) & 1;
    f(x);
  }
}

// Checks that hold for every built context: each kept row reads the same
// as its working-model row at every binary point, GUB rows hold, their
// variables stay within their bounds at every feasible point, the
// column-wise copy is the transpose and the activities match the bounds.
void checkcontext(const PresolveModel *pm, const ProbeBuild &b) {
  const ProbeContext *c = b.ctx;
  ASSERT_NE(c, nullptr);
  const int n = pm->ncols;
  eachbinary(n, [&](const std::vector<double> &x) {
    std::vector<double> v = extend(c, x);
    bool feasible = true;
    for (int r = 0; r < pm->nrows; r++) {
      if (pm->rowcnt[r] < 0) continue;
      double act = 0;
      for (auto [j, a] : linkedrow(pm, r)) act += a * x[j];
      feasible &= act <= pm->rhs[r] + 1e-9 && (pm->sense[r] != '=' || act >= pm->rhs[r] - 1e-9);
      int i = b.rowmap[r];
      if (i < 0) continue;
      double ctxact = 0;
      for (int p = c->rowbeg[i]; p < c->rowbeg[i + 1]; p++) ctxact += c->rowval[p] * v[c->rowcol[p]];
      EXPECT_NEAR(ctxact, act, 1e-9) << "row " << r;
    }
    if (!feasible) return;
    for (int g = 0; g < c->nrowsall - c->nrows; g++) {
      double y = v[c->ncols + g];
      EXPECT_GE(y, c->lb[c->ncols + g] - 1e-9);
      EXPECT_LE(y, c->ub[c->ncols + g] + 1e-9);
    }
  });
  for (int i = 0; i < c->nrowsall; i++)
    for (int p = c->rowbeg[i]; p < c->rowbeg[i + 1]; p++) {
      int j = c->rowcol[p];
      bool seen = false;
      for (int q = c->colbeg[j]; q < c->colbeg[j + 1]; q++) seen |= c->colrow[q] == i && c->colval[q] == c->rowval[p];
      EXPECT_TRUE(seen) << "entry of row " << i << " on column " << j;
    }
  EXPECT_EQ(c->colbeg[c->ncolsall], c->rowbeg[c->nrowsall]);
  for (int i = 0; i < c->nrows; i++) {
    double mn = -c->rhs[i], mx = -c->rhs[i];
    for (int p = c->rowbeg[i]; p < c->rowbeg[i + 1]; p++) {
      double a = c->rowval[p];
      int j = c->rowcol[p];
      mn += a * (a > 0 ? c->lb[j] : c->ub[j]);
      mx += a * (a > 0 ? c->ub[j] : c->lb[j]);
    }
    EXPECT_NEAR(c->minact[i], mn, 1e-9);
    EXPECT_NEAR(c->maxact[i], mx, 1e-9);
    EXPECT_LE(c->minact[i], mn);
    EXPECT_GE(c->maxact[i], mx);
  }
  for (int j = 0; j < c->ncolsall; j++) {
    EXPECT_EQ(c->lb0[j], c->lb[j]);
    EXPECT_EQ(c->ub0[j], c->ub[j]);
  }
}

TEST_F(ProbeBuildTest, RowsWithTheSameBlockShareOneGubRow) {
  // Block {x0, x1} from the packing row; rows 1 and 2 hold it with
  // coefficients -1 and -2, equal once divided by their common factor.
  PresolveModel *pm = working(binaries(3, 8,
                                       {1, 1, 0, 0, 0, 0, 0, 0,     //
                                        -1, -1, 1, 1, 1, 0, 0, 0,   //
                                        -2, -2, 0, 0, 0, 1, 1, 1},  //
                                       "<<<", {1, 1, 0}));
  ASSERT_NE(pm, nullptr);
  ProbeBuild &b = make(pm);
  ASSERT_NE(b.ctx, nullptr);
  const ProbeContext *c = b.ctx;
  EXPECT_EQ(c->nrowsall - c->nrows, 1);
  EXPECT_EQ(c->ncolsall, pm->ncols + 1);
  int g = c->nrows;
  EXPECT_EQ(c->rowbeg[g + 1] - c->rowbeg[g], 3);  // the variable and two literals
  EXPECT_EQ(c->gubflag[0], '<');
  EXPECT_EQ(c->rowsense[g], '=');
  // Both rows now hold the GUB variable instead of x0 and x1.
  for (int r : {1, 2}) {
    int i = b.rowmap[r];
    ASSERT_GE(i, 0);
    int ongub = 0, onblock = 0;
    for (int p = c->rowbeg[i]; p < c->rowbeg[i + 1]; p++) {
      ongub += c->rowcol[p] == pm->ncols;
      onblock += c->rowcol[p] == 0 || c->rowcol[p] == 1;
    }
    EXPECT_EQ(ongub, 1);
    EXPECT_EQ(onblock, 0);
  }
  checkcontext(pm, b);
  EXPECT_EQ(b.nbincands, 8);
}

TEST_F(ProbeBuildTest, BlocksOfPartitionAndCoveringRowsBecomeGubRows) {
  // x0 + x1 = 1 gives an '=' block of plain literals, x0 + x1 >= 1 a '<'
  // block of complemented ones (at most one column at 0); the second row
  // holds the block beside three other entries.
  struct Case {
    const char *what;
    char sense;
    double rhs2;
    char gubsense;
    double gubconst;
  };
  for (const Case &cs : {Case{"partition", '=', 3, '=', 0}, Case{"covering", '>', 3, '<', 2}}) {
    SCOPED_TRACE(cs.what);
    std::vector<double> second = cs.sense == '=' ? std::vector<double>{3, 1, 1, 1, 1} : std::vector<double>{1, 1, 1, 1, 1};
    std::vector<double> a = {1, 1, 0, 0, 0};
    a.insert(a.end(), second.begin(), second.end());
    PresolveModel *pm = working(binaries(2, 5, a, std::string{cs.sense, '<'}.c_str(), {1, cs.rhs2}));
    ASSERT_NE(pm, nullptr);
    ProbeBuild &b = make(pm);
    ASSERT_NE(b.ctx, nullptr);
    ASSERT_EQ(b.ctx->nrowsall - b.ctx->nrows, 1);
    EXPECT_EQ(b.ctx->gubflag[0], cs.gubsense);
    EXPECT_EQ(b.ctx->gubconst[0], cs.gubconst);
    checkcontext(pm, b);
  }
}

TEST_F(ProbeBuildTest, RowCoveredByOneBlockStaysAsItIs) {
  // Under the block of x0 + x1 + x2 <= 1: a row it covers whole, and a row
  // it covers but for one entry with equal coefficients.
  for (double last : {0.0, 1.0}) {
    SCOPED_TRACE(last);
    PresolveModel *pm = working(binaries(2, 4, {1, 1, 1, 0, 1, 1, 1, last}, "<<", {1, 2}));
    ASSERT_NE(pm, nullptr);
    ProbeBuild &b = make(pm);
    ASSERT_NE(b.ctx, nullptr);
    EXPECT_EQ(b.ctx->nrowsall, b.ctx->nrows);
    checkcontext(pm, b);
  }
}

TEST_F(ProbeBuildTest, ColumnWithoutRangeIsFixedAndNoCandidate) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {2}, {}, {0, 0, 0}, {1, 1, 1}, "BBB");
  PresolveModel *pm = working(h);
  ASSERT_NE(pm, nullptr);
  pm->ub[1] = pm->lb[1] + 1e-11;  // as a reduction could leave it
  ProbeBuild &b = make(pm);
  EXPECT_LT(pm->colcnt[1], 0);
  for (int k = 0; k < b.ncands; k++) EXPECT_NE(b.cands[k], 1);
  EXPECT_EQ(b.nbincands, 2);
}

TEST_F(ProbeBuildTest, RowCandidatesAreShortRowsWhoseEntriesEachUseTheSlack) {
  struct Case {
    int len;
    bool candidate;
  };
  for (Case cs : {Case{3, true}, Case{100, true}, Case{101, false}}) {
    SCOPED_TRACE(cs.len);
    // sum x_j <= 1 over len binaries, and a second row 2 x0 + x1 <= 2 in
    // which x1 alone does not use up the slack.
    int n = cs.len;
    std::vector<double> a(2 * n, 0.0);
    for (int j = 0; j < n; j++) a[j] = 1;
    a[n] = 2, a[n + 1] = 1;
    PresolveModel *pm = working(binaries(2, n, a, "<<", {1, 2}));
    ASSERT_NE(pm, nullptr);
    ProbeBuild &b = make(pm);
    ASSERT_NE(b.ctx, nullptr);
    std::vector<int> rows;
    for (int k = b.nbincands; k < b.ncands; k++) rows.push_back(b.cands[k] - b.ctx->ncolsall);
    EXPECT_EQ(rows, cs.candidate ? std::vector<int>{b.rowmap[0]} : std::vector<int>{});
    ProbeBuild &later = make(pm, 3, 0);  // later rounds probe binaries only
    EXPECT_EQ(later.ncands, later.nbincands);
  }
}

}  // namespace
