// Envelope rows of a model's nonlinear constraints, the rows added before
// presolve, tangent cuts at a point and branching breakpoints.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip/mipfixture.h"
#include "../templp.h"
#include "env/env.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlenvelope.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlpoly.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

constexpr double PI = 3.141592653589793;
const double LN1E6 = std::log(1e6);

TEST(NlBreakpoint, TableOfFunctions) {
  NlPoly *poly = nullptr;
  // x^3 - 3x: stationary points at -1 and 1.
  const double c[] = {1, 0, -3, 0};
  ASSERT_EQ(createnlpoly(nullptr, &poly, 4, c), 0);
  ASSERT_EQ(analysenlpoly(nullptr, poly, nullptr), 0);
  struct Case {
    int type;
    double a, x, up, down;
  } cases[] = {
      {FT_EXP, 0, 0, LN1E6, -LN1E6},
      {FT_EXP, 0, 20, 20, -LN1E6},  // already beyond the steep end
      {FT_SIN, 0, 1, PI, 0},
      {FT_SIN, 0, PI, PI, PI},  // x itself is a breakpoint
      {FT_COS, 0, 0, PI / 2, -PI / 2},
      {FT_LOG, 0, 1, 1e6, 1e-6},
      // tan: up to the pole at pi/2, down to the inflection at 0.
      {FT_TAN, 0, 0.1, PI / 2, 0},
      // Slope of the logistic function 1e-6 at ln(499999 + sqrt(2.49999e11)).
      {FT_LOGISTIC, 0, 1, std::log(499999 + std::sqrt(249999000000.0)), 0},
      // x^3: slope 1e6 at sqrt(1e6 / 3); down to the inflection at 0.
      {FT_POW, 3, 1, std::sqrt(1e6 / 3), 0},
      // 1/x: |slope| 1e-6 at x = 1000 and 1e6 at x = 1e-3.
      {FT_POW, -1, 2, 1000, 1e-3},
      {FT_POW, 1, 2, 2, 2},  // linear: no breakpoint
      {FT_POLY, 0, 0, 1, -1},
      {FT_POLY, 0, 2, 1e100, 1},  // no stationary point above 2
      {NLTYPE_EXPR, 0, 3, 1e100, -1e100},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " a " << k.a << " x " << k.x);
    const NlPoly *p = k.type == FT_POLY ? poly : nullptr;
    EXPECT_NEAR(nlconstrbreakpoint(k.type, k.a, p, 1, nullptr, k.x), k.up, 1e-9 * (1 + std::fabs(k.up)));
    EXPECT_NEAR(nlconstrbreakpoint(k.type, k.a, p, -1, nullptr, k.x), k.down, 1e-9 * (1 + std::fabs(k.down)));
  }
  freenlpoly(nullptr, &poly);
}

// A model of columns x (0), y (1) and one function record y sense f(x).
struct NlEnvModel : MipTest {
  TVKmodel *make(int type, char sense, double a, double xlb, double xub, double ylb = -1e30, double yub = 1e30) {
    TVKmodel *h = nullptr;
    double lb[] = {xlb, ylb}, ub[] = {xub, yub};
    EXPECT_EQ(TVKnewmodel(env, &h, "nl", 2, nullptr, lb, ub, nullptr, nullptr), 0);
    owned.push_back(h);
    NlConstrArgs args;
    args.a = a;
    EXPECT_EQ(queuenewnlconstr(M(h), "f", type, sense, 1, 0, args), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return h;
  }
  // The LP optimum of the rows, bounds and objective of model p alone.
  double linearbound(TVKmodel *p) {
    int n = 0, rows = 0, nz = 0;
    EXPECT_EQ(TVKgetintattr(p, "NumVars", &n), 0);
    EXPECT_EQ(TVKgetintattr(p, "NumConstrs", &rows), 0);
    EXPECT_EQ(TVKgetvars(p, &nz, nullptr, nullptr, nullptr, 0, n), 0);
    std::vector<int> beg(static_cast<size_t>(n) + 1), ind(static_cast<size_t>(nz)), len(static_cast<size_t>(n));
    std::vector<double> val(static_cast<size_t>(nz)), obj(n), lb(n), ub(n), rhs(rows);
    std::vector<char> sense(static_cast<size_t>(rows));
    EXPECT_EQ(TVKgetvars(p, &nz, beg.data(), ind.data(), val.data(), 0, n), 0);
    beg[static_cast<size_t>(n)] = nz;
    for (int j = 0; j < n; j++) len[j] = beg[j + 1] - beg[j];
    EXPECT_EQ(TVKgetdblattrarray(p, "Obj", 0, n, obj.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(p, "LB", 0, n, lb.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(p, "UB", 0, n, ub.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(p, "RHS", 0, rows, rhs.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(p, "Sense", 0, rows, sense.data()), 0);
    TVKmodel *lp = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &lp, "linear", n, rows, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(),
                           len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    owned.push_back(lp);
    EXPECT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    double bound = 1e100;
    EXPECT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(lp, "ObjVal", &bound), 0);
    return bound;
  }
  // Every active row holds at graph points of [xlb, xub].
  static void rowshold(int type, double a, int x, const int *flags, const double *xc, const double *yc,
                       const double *rc, const double *rhs, double xlb, double xub, int *rows) {
    for (int k = 0; k < ENVEL_MAXSLOTS; k++) {
      if (!flags[k] || rc[k] != 0) continue;
      ++*rows;
      for (int i = 0; i <= 200; i++) {
        double t = xlb + (xub - xlb) * i / 200.0, f = funcvalue(type, 0, nullptr, t, a);
        double lhs = xc[k] * t + (x >= 0 ? yc[k] * f : 0);
        double scale = std::max({1.0, std::fabs(rhs[k]), std::fabs(xc[k] * t), std::fabs(yc[k] * f)});
        EXPECT_LE(lhs, rhs[k] + 1e-9 * scale) << "slot " << k << " at " << t;
      }
    }
  }
};

TEST_F(NlEnvModel, RowsOfARecordHoldOverTheBox) {
  struct Case {
    int type;
    char sense;
    double a, xlb, xub;
  } cases[] = {{FT_EXP, '=', 0, -1, 2}, {FT_LOG, '<', 0, 0.5, 4}, {FT_SIN, '=', 0, 0, 2 * PI},
               {FT_POW, '>', 3, -1, 2}, {FT_LOGISTIC, '=', 0, -3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    TVKmodel *h = make(c.type, c.sense, c.a, c.xlb, c.xub);
    const ProblemData *pd = M(h)->pdata;
    int x = -1, y = -1, flags[8], rows = 0;
    double xc[8], yc[8], rc[8], rhs[8];
    ASSERT_EQ(nlconstrenvelope(M(h), pd->nlconstrs[0], pd->lb, pd->ub, pd->lb, pd->ub, &x, &y, flags, xc, yc, rc,
                               rhs, nullptr),
              0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    rowshold(c.type, c.a, x, flags, xc, yc, rc, rhs, c.xlb, c.xub, &rows);
    EXPECT_GT(rows, 0);
  }
}

// exp over [0, 30] runs past the value range the secant is built in: the
// upper side gets the bound y <= e^30 that propagation implies.
TEST_F(NlEnvModel, ASideWithoutRowsTakesThePropagatedBound) {
  TVKmodel *h = make(FT_EXP, '=', 0, 0, 30);
  const ProblemData *pd = M(h)->pdata;
  int x = -1, y = -1, flags[8];
  double xc[8], yc[8], rc[8], rhs[8];
  ASSERT_EQ(nlconstrenvelope(M(h), pd->nlconstrs[0], pd->lb, pd->ub, pd->lb, pd->ub, &x, &y, flags, xc, yc, rc, rhs,
                             nullptr),
            0);
  int bound = 0, lower = 0;
  for (int k = 0; k < 8; k++) {
    if (!flags[k] || rc[k] != 0) continue;
    if (yc[k] == 1 && xc[k] == 0) {
      bound++;
      EXPECT_NEAR(rhs[k], std::exp(30.0), 1e-6 * std::exp(30.0));
    }
    lower += yc[k] < 0;
  }
  EXPECT_EQ(bound, 1);
  EXPECT_GT(lower, 0);
}

// y = f(y): the rows are over the one column.
TEST_F(NlEnvModel, ArgumentEqualToResultantGivesRowsWithoutY) {
  TVKmodel *h = nullptr;
  double lb[] = {0.5}, ub[] = {3};
  ASSERT_EQ(TVKnewmodel(env, &h, "nl", 1, nullptr, lb, ub, nullptr, nullptr), 0);
  owned.push_back(h);
  NlConstrArgs args;
  ASSERT_EQ(queuenewnlconstr(M(h), "f", FT_LOG, '=', 0, 0, args), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  const ProblemData *pd = M(h)->pdata;
  int x = -1, y = -1, flags[8], rows = 0;
  double xc[8], yc[8], rc[8], rhs[8];
  ASSERT_EQ(nlconstrenvelope(M(h), pd->nlconstrs[0], pd->lb, pd->ub, pd->lb, pd->ub, &x, &y, flags, xc, yc, rc, rhs,
                             nullptr),
            0);
  for (int k = 0; k < 8; k++) {
    if (!flags[k]) continue;
    EXPECT_EQ(yc[k], 0) << k;
    rows += rc[k] == 0;
  }
  EXPECT_GT(rows, 0);
}

TEST_F(NlEnvModel, EnvelopeRowsJoinTheModelWithTheirBlocks) {
  TVKmodel *h = make(FT_EXP, '=', 0, -1, 2);
  NlConstrArgs none;
  ASSERT_EQ(queuenewnlconstr(M(h), "s", FT_SIN, '<', 0, 1, none), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  Env *e = M(h)->env;
  const int mode = e->UpdateMode;
  ASSERT_EQ(addnlenveloperows(M(h), nullptr), 0);
  EXPECT_EQ(e->UpdateMode, mode);
  const ProblemData *pd = M(h)->pdata;
  ASSERT_NE(pd->nlblockbeg, nullptr);
  EXPECT_EQ(pd->nlblockbeg[0], 0);
  EXPECT_EQ(pd->nlblockbeg[2], pd->numconstrs);
  EXPECT_GE(pd->auxcol, 0);
  // Every added row holds at the graph points of its record with the
  // relaxation column at 0, unless it is a placeholder (holding it).
  int nrows = pd->numconstrs;
  std::vector<int> beg(static_cast<size_t>(nrows) + 1), ind(64);
  std::vector<double> val(64);
  int nz = 0;
  ASSERT_EQ(TVKgetconstrs(h, &nz, nullptr, nullptr, nullptr, 0, nrows), 0);
  ind.resize(static_cast<size_t>(nz));
  val.resize(static_cast<size_t>(nz));
  ASSERT_EQ(TVKgetconstrs(h, &nz, beg.data(), ind.data(), val.data(), 0, nrows), 0);
  beg[static_cast<size_t>(nrows)] = nz;
  std::vector<double> rhs(static_cast<size_t>(nrows));
  ASSERT_EQ(TVKgetdblattrarray(h, "RHS", 0, nrows, rhs.data()), 0);
  const int types[] = {FT_EXP, FT_SIN};
  const double lo[] = {-1, -1}, hi[] = {2, 2};
  int checked = 0;
  for (int j = 0; j < 2; j++)
    for (int r = pd->nlblockbeg[j]; r < pd->nlblockbeg[j + 1]; r++) {
      bool relaxed = false;
      for (int p = beg[r]; p < beg[r + 1]; p++) relaxed |= ind[p] == pd->auxcol;
      if (relaxed) continue;
      for (int i = 0; i <= 100; i++) {
        double t = lo[j] + (hi[j] - lo[j]) * i / 100.0, f = funcvalue(types[j], 0, nullptr, t, 0);
        double pt[2] = {j == 0 ? t : f, j == 0 ? f : t};  // the SIN record is x = sin(y)
        double lhs = 0;
        for (int p = beg[r]; p < beg[r + 1]; p++) lhs += val[p] * pt[ind[p]];
        EXPECT_LE(lhs, rhs[r] + 1e-9 * std::max(1.0, std::fabs(rhs[r]))) << "row " << r << " at " << t;
      }
      checked++;
    }
  EXPECT_GT(checked, 2);
}

TEST_F(NlEnvModel, LocalTargetAddsNoRows) {
  TVKmodel *h = make(FT_EXP, '=', 0, -1, 2);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OptimalityTarget", 1), 0);
  Env *e = M(h)->env;
  e->UpdateMode = 0;
  ASSERT_EQ(addnlenveloperows(M(h), nullptr), 0);
  EXPECT_EQ(e->UpdateMode, 0);
  EXPECT_EQ(M(h)->pdata->numconstrs, 0);
  EXPECT_EQ(M(h)->pdata->nlblockbeg, nullptr);
}

// The branching value moves to a breakpoint of a record of its column
// when both children keep 5% of the range.
TEST_F(NlEnvModel, BranchingValueMovesToABreakpoint) {
  struct Case {
    int type;
    double lb, ub, v, expect;
  } cases[] = {
      // lo = 1e-6 is nearer but too close to the bound: 0.5 stays.
      {FT_LOG, 1e-8, 10, 0.5, 0.5},
      // hi = ln 1e6 is nearer and leaves 20 - 13.8 >= 2.
      {FT_EXP, -20, 20, 5, LN1E6},
      // |v| >= 1e6 is left alone.
      {FT_EXP, -2e6, 2e6, 1.5e6, 1.5e6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    TVKmodel *h = make(c.type, '=', 0, c.lb, c.ub);
    MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    double v = c.v;
    adjustnlbranchpoint(w, 0, &v, nullptr, c.lb, c.ub);
    EXPECT_NEAR(v, c.expect, 1e-9 * (1 + std::fabs(c.expect)));
  }
}

// y >= exp(x) over [-1, 1] at the point (0, 0): one cut of the tangent type,
// valid over the box and violated at the point.
TEST_F(NlEnvModel, TangentCutAtAViolatedPoint) {
  TVKmodel *h = make(FT_EXP, '>', 0, -1, 1, -10, 10);
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  if (!w->bounds) {
    ASSERT_EQ(newboundset(w, nullptr), 0);
  }
  if (!w->cutpool) {
    ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
  }
  int before = w->cutpool->poollist.count, ncuts = 0;
  const double point[] = {0, 0};
  WorkCounter counter{};
  ASSERT_EQ(separatenlcuts(nullptr, w, point, 0, &ncuts, &counter, 1e-4), 0);
  EXPECT_EQ(ncuts, 1);
  ASSERT_EQ(w->cutpool->poollist.count, before + 1);
  CutView cut{};
  ASSERT_EQ(getpoolcut(E(w), w->cutpool, before, &cut), 0);
  EXPECT_EQ(cut.type, CUT_NLOUTER);
  auto lhs = [&](double x, double y) {
    double s = 0;
    for (int p = 0; p < cut.count; p++) s += cut.values[p] * (cut.indices[p] == 0 ? x : y);
    return cut.sense == '>' ? -s : s;
  };
  double rhs = cut.sense == '>' ? -cut.rhs : cut.rhs;
  EXPECT_GT(lhs(0, 0) - rhs, 1e-4);
  for (int i = 0; i <= 200; i++) {
    double t = -1 + 2 * i / 200.0;
    EXPECT_LE(lhs(t, std::exp(t)), rhs + 1e-9) << t;
  }
  // A point on the graph gets no cut.
  const double onit[] = {0.5, std::exp(0.5)};
  ncuts = 0;
  ASSERT_EQ(separatenlcuts(nullptr, w, onit, 0, &ncuts, &counter, 1e-4), 0);
  EXPECT_EQ(ncuts, 0);
}

// min sin x + cos 2x is -2 over [0, 2 pi] and sin 1 + cos 2 = 0.42532 over
// [0, 1]. Presolve splits the expression into function constraints over new
// columns with their envelope rows; the linear part of the presolved model
// alone is then a relaxation, so its LP optimum bounds the minimum from
// below. Over [0, 1] the secants under sin x and under cos 2x meet the graph
// at x = 1, where the minimum lies, so the bound is the minimum itself
// (the column bounds alone would give sin 0 + cos 2 = -0.416).
TEST_F(NlEnvModel, PresolvedExpressionsBecomeFunctionsWithEnvelopeRows) {
  struct Case {
    const char *ub;
    double minimum, lowest;
  } cases[] = {{"6.283185307179586", -2, -2}, {"1", std::sin(1.0) + std::cos(2.0), std::sin(1.0) + std::cos(2.0)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ub);
    tvktest::TempLp f(std::string("Minimize\n z\nBounds\n 0 <= x <= ") + c.ub +
                          "\n z free\nGeneral Constraints\n"
                          " g: z = NL : ( PLUS , 0 , -1 ) ( SIN , 0 , 0 ) ( VARIABLE , x , 1 ) ( COS , 0 , 0 )"
                          " ( MULTIPLY , 0 , 3 ) ( CONSTANT , 2 , 4 ) ( VARIABLE , x , 4 )\nEnd\n",
                      "nlenvelope");
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.path.c_str(), &m), 0);
    owned.push_back(m);
    log.clear();
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(m, logcb, &log), 0);
    TVKmodel *p = nullptr;
    ASSERT_EQ(TVKpresolvemodel(m, &p), 0);
    ASSERT_NE(p, nullptr);
    owned.push_back(p);
    EXPECT_NE(log.find("Added 4 variables to disaggregate expressions"), std::string::npos) << log;
    // The copy handed out holds the function constraints as general
    // constraints of their types.
    int ngen = 0;
    ASSERT_EQ(TVKgetintattr(p, "NumGenConstrs", &ngen), 0);
    ASSERT_EQ(ngen, 2);
    std::vector<int> types(2);
    ASSERT_EQ(TVKgetintattrarray(p, "GenConstrType", 0, 2, types.data()), 0);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{FT_SIN, FT_COS}));
    double bound = linearbound(p);
    EXPECT_LE(bound, c.minimum + 1e-9);
    EXPECT_GE(bound, c.lowest - 1e-9);
  }
}

}  // namespace
