// Column substitution on the MIP working model: chains of targets, which
// columns may be replaced, SOS sets of type 1 that end on one column, and
// the objective, rows, activities and quadratic parts after the columns
// moved onto their targets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "integerpoints.h"
#include "presolve/prepsubst.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::Dense;

namespace {

struct SubstCols : tvktest::IntegerPoints {
  // A working model of n columns in [lb, ub] and one row sum_j x_j <= 100.
  PresolveModel *plain(int n, double lb = 0, double ub = 10) {
    d = Dense{};
    d.n = n;
    d.a.assign(n, 1.0);
    d.sense = "<";
    d.rhs = {100};
    d.lb.assign(n, lb);
    d.ub.assign(n, ub);
    d.vtype.assign(n, 'C');
    return make(d);
  }
  int run(std::vector<int32_t> &t, std::vector<double> *s = nullptr, std::vector<double> *g = nullptr,
          int activities = 1) {
    int count = -1;
    int rc = prepsubstcols(pm, wenv(), t.data(), s ? s->data() : nullptr, g ? g->data() : nullptr, activities,
                           &count);
    last = count;
    return rc;
  }
  // The working model's objective (linear and quadratic) at x.
  double objective(const std::vector<double> &x) const {
    double z = pm->objconst;
    for (int j = 0; j < pm->ncols; j++) {
      if (pm->colcnt[j] == -3) continue;
      z += pm->obj[j] * x[j];
      if (!pm->qdiag) continue;
      z += 0.5 * pm->qdiag[j] * x[j] * x[j];
      for (int e = pm->qbeg[j]; e < pm->qbeg[j] + pm->qcnt[j]; e++) z += 0.5 * pm->qval[e] * x[j] * x[pm->qind[e]];
    }
    return z;
  }
  // Linear plus quadratic part minus the side of quadratic constraint c.
  double qcvalue(int c, const std::vector<double> &x) const {
    double v = -pm->qcrhs[c];
    for (int e = pm->qclinbeg[c]; e < pm->qclinend[c]; e++) v += pm->qclinval[e] * x[pm->qclinind[e]];
    for (int e = pm->qcqbeg[c]; e < pm->qcqend[c]; e++) v += pm->qcqval[e] * x[pm->qcqrow[e]] * x[pm->qcqcol[e]];
    return v;
  }
  Dense d;
  int last = 0;
};

TEST_F(SubstCols, ChainsResolveToTheirLastColumnAndCyclesKeepOneDirection) {
  struct Case {
    std::vector<int32_t> target;
    std::vector<double> scale, shift;  // empty: none given
    std::vector<int32_t> resolved;
    std::vector<double> rscale, rshift;
  };
  std::vector<Case> cases = {
      // x0 = 2 x1 + 1, x1 = 3 x2 + 5: x0 = 6 x2 + 11.
      {{1, 2, -1}, {2, 3, 1}, {1, 5, 0}, {2, 2, -1}, {6, 3, 1}, {11, 5, 0}},
      // x0 -> x1 -> x0: x0 is replaced by x1, x1 stays.
      {{1, 0, -1}, {}, {}, {1, -1, -1}, {}, {}},
      // A column mapped onto itself stays.
      {{0, -1, -1}, {}, {}, {-1, -1, -1}, {}, {}},
      // x0 -> x1 -> x2 -> x3, shortened on the way.
      {{1, 2, 3, -1}, {2, 2, 2, 1}, {1, 1, 1, 0}, {3, 3, 3, -1}, {8, 4, 2, 1}, {7, 3, 1, 0}},
  };
  for (size_t c = 0; c < cases.size(); c++) {
    Case &k = cases[c];
    int n = static_cast<int>(k.target.size());
    plain(n);
    // Costs 1, 2, 3, ...: the cost moves onto the target.
    for (int j = 0; j < n; j++) pm->obj[j] = j + 1;
    std::vector<double> x(n);
    for (int j = 0; j < n; j++) x[j] = 1 + j;
    bool scaled = !k.scale.empty();
    ASSERT_EQ(run(k.target, scaled ? &k.scale : nullptr, scaled ? &k.shift : nullptr), 0) << c;
    EXPECT_EQ(k.target, k.resolved) << c;
    int replaced = 0;
    for (int j = 0; j < n; j++) {
      if (k.resolved[j] < 0) {
        EXPECT_GE(pm->colcnt[j], 0) << c << " " << j;
        continue;
      }
      replaced++;
      EXPECT_EQ(pm->colcnt[j], -3) << c << " " << j;
      if (scaled) {
        EXPECT_DOUBLE_EQ(k.scale[j], k.rscale[j]) << c << " " << j;
        EXPECT_DOUBLE_EQ(k.shift[j], k.rshift[j]) << c << " " << j;
      }
    }
    EXPECT_EQ(last, replaced) << c;
    // The cost at any point of the kept columns is what it was at the
    // point they define.
    std::vector<double> y(x);
    for (int j = 0; j < n; j++)
      if (k.resolved[j] >= 0) y[j] = (scaled ? k.rscale[j] : 1) * x[k.resolved[j]] + (scaled ? k.rshift[j] : 0);
    double want = 0;
    for (int j = 0; j < n; j++) want += (j + 1) * y[j];
    EXPECT_NEAR(objective(x), want, 1e-9) << c;
  }
}

TEST_F(SubstCols, FlagsDecideWhichColumnsMayBeReplaced) {
  struct Case {
    int32_t flags;
    int qsubst;
    double shift;
    bool replaced;
  };
  std::vector<Case> cases = {
      {PCF_SOS2, -1, 0, false},   {0x100, -1, 0, false},     {0x40, -1, 0, false},
      {PCF_SOS1, -1, 0, true},    {PCF_SOS1, -1, 1, false},  {PCF_QCLIN, 0, 0, false},
      {PCF_QCLIN, 1, 0, true},    {PCF_QCLIN, 1, 2, false},  {PCF_QCLIN, -1, 2, true},
      {PCF_QCQUAD, 2, 2, true},   {PCF_QOBJ, 0, 0, false},   {PCF_QOBJ, 1, 3, true},
      {0, 0, 5, true},
  };
  for (size_t c = 0; c < cases.size(); c++) {
    plain(2);
    wenv()->TORV_PAR_PREQSUBST = cases[c].qsubst;
    pm->colflags[0] = cases[c].flags;
    std::vector<int32_t> t = {1, -1};
    std::vector<double> s = {1, 1}, g = {cases[c].shift, 0};
    ASSERT_EQ(run(t, &s, &g), 0) << c;
    EXPECT_EQ(t[0], cases[c].replaced ? 1 : -1) << c;
    EXPECT_EQ(pm->colcnt[0] == -3, cases[c].replaced) << c;
    EXPECT_EQ(last, cases[c].replaced ? 1 : 0) << c;
  }
}

TEST_F(SubstCols, RowsAndActivitiesFollowTheReplacedColumns) {
  // r0: x0 + x1 + x2 <= 20, r1: x0 - x1 + 3 x3 <= 5, r2: x1 + x2 = 4.
  d = Dense{};
  d.n = 4;
  d.a = {1, 1, 1, 0, 1, -1, 0, 3, 0, 1, 1, 0};
  d.sense = "<<=";
  d.rhs = {20, 5, 4};
  d.lb = {0, 0, -1e30, 0};
  d.ub = {10, 10, 8, 1e30};
  d.vtype.assign(4, 'C');
  make(d);
  pm->obj[0] = 2;
  pm->obj[1] = 0;  // a zero cost leaves the constant alone
  // x0 = x1 + 2 and x2 = -x1 + 4: in r2 x1 cancels and the row is empty.
  std::vector<int32_t> t = {1, -1, 1, -1};
  std::vector<double> s = {1, 1, -1, 1}, g = {2, 0, 4, 0};
  ASSERT_EQ(run(t, &s, &g), 0);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(linkedrow(pm, 0), (Line{{1, 1.0}}));
  EXPECT_DOUBLE_EQ(pm->rhs[0], 20 - 2 - 4);
  EXPECT_EQ(linkedrow(pm, 1), (Line{{3, 3.0}}));
  EXPECT_DOUBLE_EQ(pm->rhs[1], 5 - 2);
  EXPECT_EQ(linkedrow(pm, 2), Line{});
  EXPECT_EQ(pm->rowcnt[2], 0);
  EXPECT_DOUBLE_EQ(pm->rhs[2], 0);
  EXPECT_DOUBLE_EQ(pm->obj[1], 2);
  EXPECT_DOUBLE_EQ(pm->objconst, 4);
  // The activities kept along equal those computed afresh.
  std::vector<double> mx(pm->maxrel, pm->maxrel + 3), mn(pm->minrel, pm->minrel + 3);
  std::vector<int> cx(pm->maxinf, pm->maxinf + 3), cn(pm->mininf, pm->mininf + 3);
  prepcomputeactivity(pm, wenv(), 0, nullptr);
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(cx[r], pm->maxinf[r]) << r;
    EXPECT_EQ(cn[r], pm->mininf[r]) << r;
    EXPECT_NEAR(mx[r], pm->maxrel[r], 1e-12) << r;
    EXPECT_NEAR(mn[r], pm->minrel[r], 1e-12) << r;
  }
}

TEST_F(SubstCols, TheIntegerPointsMapThroughTheSubstitutions) {
  // r2 is 2 x0 - x4 = 2: x4 = 2 x0 - 2. Every integer point of the box
  // meets the original rows just when it meets the working rows and the
  // substitution, and the optimum of the reduced model maps back.
  d = Dense{};
  d.n = 5;
  d.a = {1, 2, 0, 1, 1, 0, 1, 1, -1, 0, 2, 0, 0, 0, -1, -1, 1, 0, 0, 0};
  d.sense = "<>=<";
  d.rhs = {7, 1, 2, 1};
  d.lb.assign(5, 0);
  d.ub.assign(5, 3);
  d.obj = {1, -2, 3, 1, -1};
  make(d);
  std::vector<int32_t> t = {-1, -1, -1, -1, 0};
  std::vector<double> s = {1, 1, 1, 1, 2}, g = {0, 0, 0, 0, -2};
  ASSERT_EQ(run(t, &s, &g), 0);
  ASSERT_EQ(last, 1);
  // x4's bounds are the caller's to keep; every point of the box meets them.
  int differ = 0;
  tvktest::eachpoint(d, [&](const std::vector<double> &x) {
    bool work = tvktest::meetsworking(pm, x) && x[4] == 2 * x[0] - 2;
    if (tvktest::meets(d, x) != work) differ++;
  });
  EXPECT_EQ(differ, 0);
  EXPECT_NEAR(reducedoptimum(d), tvktest::bruteoptimum(d), 1e-9);
}

TEST_F(SubstCols, TypeOneSetsEndingOnOneColumnFixItOrAreInfeasible) {
  struct Case {
    double lb, ub;
    int status;
  };
  for (Case c : {Case{-1, 2, 0}, Case{1, 2, 3}, Case{0, 0, 0}}) {
    d = Dense{};
    d.n = 3;
    d.a = {1, 1, 1};
    d.sense = "<";
    d.rhs = {10};
    d.lb = {c.lb, 0, c.lb};
    d.ub = {c.ub, 4, c.ub};
    d.vtype.assign(3, 'C');
    h = loaddense(d);
    int types[] = {1}, beg[] = {0, 3}, ind[] = {0, 1, 2};
    double w[] = {1, 2, 3};
    ASSERT_EQ(TVKaddsos(h, 1, 3, types, beg, ind, w), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = build(h, 1, &counter);
    ASSERT_NE(pm, nullptr);
    prepcomputeactivity(pm, wenv(), 0, nullptr);
    ASSERT_EQ(pm->nsos, 1);
    ASSERT_NE(pm->colflags[2] & PCF_SOS1, 0);
    pm->verdict[0] = -1;
    // x2 = x0: the set holds x0 twice.
    std::vector<int32_t> t = {-1, -1, 0};
    ASSERT_EQ(run(t), c.status) << c.lb;
    if (c.status == 3) {
      EXPECT_EQ(pm->verdict[0], 0);
      continue;
    }
    EXPECT_EQ(pm->lb[0], 0.0) << c.lb;
    EXPECT_EQ(pm->ub[0], 0.0) << c.lb;
    std::vector<int32_t> members(pm->sosind + pm->sosbeg[0], pm->sosind + pm->sosend[0]);
    EXPECT_EQ(members, (std::vector<int32_t>{0, 1}));
    EXPECT_NE(pm->colflags[0] & PCF_SOS1, 0);
    EXPECT_NE(pm->colflags[1] & PCF_SOS1, 0);
  }
}

TEST_F(SubstCols, QuadraticTermsKeepTheirValueAtEveryMappedPoint) {
  // Objective x0^2 + x0 x1 + 3 x1 x2 + x2^2, constraint x0 x1 + 2 x2 + x0 <= 9.
  for (bool shifted : {false, true}) {
    plain(3, -5, 5);
    TVKmodel *q = h;
    int qr[] = {0, 0, 1, 2}, qc[] = {0, 1, 2, 2};
    double qv[] = {1, 1, 3, 1};
    ASSERT_EQ(TVKaddqpterms(q, 4, qr, qc, qv), 0);
    int li[] = {2, 0}, cr[] = {0}, cc[] = {1};
    double lv[] = {2, 1}, cv[] = {1};
    ASSERT_EQ(TVKaddqconstr(q, 2, li, lv, 1, cr, cc, cv, '<', 9, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(q), 0);
    pm = build(q, 1, &counter);
    ASSERT_NE(pm, nullptr);
    if (pm->nqc != 1 || !pm->qdiag) GTEST_SKIP() << "the MIP build keeps no quadratic parts";
    prepcomputeactivity(pm, wenv(), 0, nullptr);
    wenv()->TORV_PAR_PREQSUBST = 2;
    std::vector<std::vector<double>> points = {{1, 2, 3}, {-1, 0.5, 2}, {4, -3, 1}};
    // x0 = 2 x1 + g and x2 = -x1 + g.
    double g = shifted ? 1.5 : 0;
    std::vector<double> fobj, fqc;
    for (auto p : points) {
      p[0] = 2 * p[1] + g;
      p[2] = -p[1] + g;
      fobj.push_back(objective(p));
      fqc.push_back(qcvalue(0, p));
    }
    std::vector<int32_t> t = {1, -1, 1};
    std::vector<double> s = {2, 1, -1}, sh = {g, 0, g};
    ASSERT_EQ(run(t, &s, &sh), 0);
    ASSERT_EQ(last, 2);
    for (size_t i = 0; i < points.size(); i++) {
      auto p = points[i];
      p[0] = 2 * p[1] + g;
      p[2] = -p[1] + g;
      EXPECT_NEAR(objective(p), fobj[i], 1e-9) << shifted << " " << i;
      EXPECT_NEAR(qcvalue(0, p), fqc[i], 1e-9) << shifted << " " << i;
    }
    // Only x1 is left in the quadratic parts.
    EXPECT_EQ(pm->colflags[0] & (PCF_QOBJ | PCF_QCQUAD | PCF_QCLIN), 0);
    EXPECT_EQ(pm->colflags[2] & (PCF_QOBJ | PCF_QCQUAD | PCF_QCLIN), 0);
    EXPECT_NE(pm->colflags[1] & PCF_QOBJ, 0);
    EXPECT_NE(pm->colflags[1] & PCF_QCQUAD, 0);
    for (int e = pm->qcqbeg[0]; e < pm->qcqend[0]; e++) EXPECT_EQ(pm->qcqrow[e], 1);
    for (int e = pm->qbeg[1]; e < pm->qbeg[1] + pm->qcnt[1]; e++) ADD_FAILURE() << "off-diagonal " << pm->qind[e];
  }
}

}  // namespace
