// The translation of general constraints as a whole: the column locks it
// reads, the senses that NL constraints may take instead of '=', the
// records of functions kept nonlinear, and the checks around the sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gcfixture.h"
#include "env/env.h"
#include "model/gcpresolve.h"
#include "model/gctranslate.h"
#include "nonlinear/nlconstrrec.h"
#include "presolve/prepmodel.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct GcDriver : GcModel {
  PresolveModel *pm = nullptr;
  void TearDown() override {
    if (hm) freepresolvemodel(model()->env, &pm);
    GcModel::TearDown();
  }
  void setint(const char *name, int v) { ASSERT_EQ(TVKsetintparam(TVKgetenv(hm), name, v), 0); }
  void build() {
    update();
    ASSERT_EQ(buildpresolvemodel(model(), nullptr, 1, nullptr, &pm), 0);
  }
  int translate() { return translategenconstrs(model()->env, model(), pm); }
  // y = sin(x) as an expression.
  void addsin(int y, int x) {
    const int op[] = {TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE};
    const double data[] = {-1, static_cast<double>(x)};
    const int parent[] = {-1, 0};
    ASSERT_EQ(TVKaddgenconstrNL(hm, nullptr, y, 2, op, data, parent), 0);
  }
};

TEST_F(GcDriver, AModelWithoutGeneralConstraintsIsLeftAlone) {
  make(2, {0, 0}, {1, 1});
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(hm, 2, ind, val, '<', 1.5, nullptr), 0);
  build();
  int n = pm->ncols, m = pm->nrows;
  EXPECT_EQ(translate(), 0);
  EXPECT_EQ(pm->ncols, n);
  EXPECT_EQ(pm->nrows, m);
  EXPECT_EQ(pm->nnlconstrs, 0);
}

TEST_F(GcDriver, LocksFollowObjectiveRowsAndSettings) {
  // x0 costs, x1 pays, x2 sits in an equation, x3 in '<' rows with a
  // positive and x4 with a negative coefficient, x5 is in nothing.
  make(6, {-1, -1, -1, -1, -1, -1}, {1, 1, 1, 1, 1, 1});
  ASSERT_EQ(TVKsetdblattrelement(hm, "Obj", 0, 2.0), 0);
  ASSERT_EQ(TVKsetdblattrelement(hm, "Obj", 1, -1.0), 0);
  const int eq[] = {2, 5};
  const double eqv[] = {1, 0};
  ASSERT_EQ(TVKaddconstr(hm, 1, eq, eqv, '=', 0.5, nullptr), 0);
  const int le[] = {3, 4};
  const double lev[] = {1, -1};
  ASSERT_EQ(TVKaddconstr(hm, 2, le, lev, '<', 1.0, nullptr), 0);
  struct Case {
    const char *what;
    const char *param;
    std::vector<int> locks;
  } cases[] = {{"defaults", nullptr, {GC_UPLOCK, GC_DOWNLOCK, GC_BOTHLOCKS, GC_UPLOCK, GC_DOWNLOCK, 0}},
               {"no dual reductions", "DualReductions", {3, 3, 3, 3, 3, 3}},
               {"no presolve", "Presolve", {3, 3, 3, 3, 3, 3}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.param) setint(c.param, 0);
    freepresolvemodel(model()->env, &pm);
    build();
    GcTranslate t;
    ASSERT_EQ(gcopen(t, model()->env, model(), pm), 0);
    for (int j = 0; j < 6; j++) EXPECT_EQ(t.locks[j], c.locks[j]) << "column " << j;
    gcclose(t);
    if (c.param) setint(c.param, std::string(c.param) == "Presolve" ? -1 : 1);
  }
}

TEST_F(GcDriver, NlResultantsTakeASenseOnlyWhenNothingElseHoldsThem) {
  struct Case {
    const char *what;
    double lb, ub, obj;
    const char *param;  // set to the value below before the build
    int value;
    bool second;  // y also read by a second expression
    char sense;
  } cases[] = {
      {"free, costs: y >= sin x", -INF, INF, 1, nullptr, 0, false, '>'},
      {"free, pays: y <= sin x", -INF, INF, -1, nullptr, 0, false, '<'},
      {"free, no cost: equation", -INF, INF, 0, nullptr, 0, false, '='},
      {"bounded below, costs: equation", 0, INF, 1, nullptr, 0, false, '='},
      {"bounded above only, costs: y >= sin x", -INF, 5, 1, nullptr, 0, false, '>'},
      {"no dual reductions", -INF, INF, 1, "DualReductions", 0, false, '='},
      {"no presolve", -INF, INF, 1, "Presolve", 0, false, '='},
      {"crushing kept", -INF, INF, 1, "PreCrush", 1, false, '='},
      {"read by another expression", -INF, INF, 1, nullptr, 0, true, '='},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (hm) freepresolvemodel(model()->env, &pm);
    TVKfreemodel(hm);
    hm = nullptr;
    // x0 the argument, x1 = y, x2 the second expression's resultant.
    make(3, {-1, c.lb, -INF}, {1, c.ub, INF});
    ASSERT_EQ(TVKsetdblattrelement(hm, "Obj", 1, c.obj), 0);
    if (c.param) setint(c.param, c.value);
    addsin(1, 0);
    if (c.second) addsin(2, 1);
    build();
    ASSERT_EQ(translate(), 0);
    ASSERT_GE(pm->nnlconstrs, 1);
    EXPECT_EQ(pm->nlconstrs[0]->sense, c.sense);
    EXPECT_EQ(pm->nlconstrs[0]->resvar, 1);
    EXPECT_EQ(pm->gchasnl, 1);
    // A relaxed sense leaves postsolve a definition of y.
    bool defined = false;
    for (const ReductionRec *r = pm->loghead; r; r = r->next) defined = true;
    EXPECT_EQ(defined, c.sense != '=');
    EXPECT_EQ(pm->ngenconstrs, 0);
  }
}

TEST_F(GcDriver, FunctionsKeptNonlinearBecomeEquationRecords) {
  make(2, {-1, -INF}, {1, INF});
  ASSERT_EQ(TVKsetdblattrelement(hm, "Obj", 1, 1.0), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm, "e", 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrPow(hm, "p", 0, 1, 3.0, nullptr), 0);
  build();
  ASSERT_EQ(translate(), 0);
  ASSERT_EQ(pm->nnlconstrs, 2);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(pm->nlconstrs[i]->sense, '=');
    EXPECT_EQ(pm->nlconstrs[i]->resvar, 1);
  }
  EXPECT_EQ(pm->nlconstrs[1]->param, 3.0);
  EXPECT_EQ(pm->gcmaxpieces, 0);
  EXPECT_EQ(pm->nrows, 0);
  // The environment's FuncPieces is back to what the user left.
  EXPECT_EQ(model()->env->FuncPieces, 0);
  EXPECT_EQ(pm->genconmode, 0);
}

TEST_F(GcDriver, ANormOfAnUnknownKindOnlyBoundsItsResultant) {
  make(3, {-5, -5, -5}, {5, 5, 5});
  const int vars[] = {0, 1};
  ASSERT_EQ(TVKaddgenconstrNorm(hm, nullptr, 2, 2, vars, 2.0), 0);
  update();
  rec(0)->which = 3;
  build();
  ASSERT_EQ(translate(), 0);
  EXPECT_EQ(pm->lb[2], 0.0);
  EXPECT_EQ(pm->ub[2], 5.0);
  EXPECT_EQ(pm->nrows, 0);
  EXPECT_EQ(pm->ncols, 3);
  EXPECT_EQ(pm->ngctranslated, 1);
}

TEST_F(GcDriver, NewQuadraticConstraintsLeaveTheExistingOnesWhole) {
  // x0^2 + x1^2 + x0 <= 4 exists; the 2-norm y = |(x0, x1)| adds one more
  // (max y holds y up: y^2 - x0^2 - x1^2 <= 0).
  make(3, {-5, -5, 0}, {5, 5, 10});
  ASSERT_EQ(TVKsetdblattrelement(hm, "Obj", 2, -1.0), 0);
  const int lind[] = {0};
  const double lval[] = {1};
  const int qrow[] = {0, 1}, qcol[] = {0, 1};
  const double qval[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(hm, 1, lind, lval, 2, qrow, qcol, qval, '<', 4.0, "q"), 0);
  const int vars[] = {0, 1};
  ASSERT_EQ(TVKaddgenconstrNorm(hm, nullptr, 2, 2, vars, 2.0), 0);
  build();
  ASSERT_EQ(pm->nqc, 1);
  ASSERT_EQ(translate(), 0);
  ASSERT_EQ(pm->nqc, 2);
  // The first keeps its terms.
  ASSERT_EQ(pm->qclinend[0] - pm->qclinbeg[0], 1);
  EXPECT_EQ(pm->qclinind[pm->qclinbeg[0]], 0);
  EXPECT_EQ(pm->qclinval[pm->qclinbeg[0]], 1.0);
  ASSERT_EQ(pm->qcqend[0] - pm->qcqbeg[0], 2);
  for (int p = pm->qcqbeg[0]; p < pm->qcqend[0]; p++) {
    EXPECT_EQ(pm->qcqrow[p], pm->qcqcol[p]);
    EXPECT_EQ(pm->qcqval[p], 1.0);
  }
  EXPECT_EQ(pm->qcrhs[0], 4.0);
  // The new one lies behind it.
  EXPECT_GE(pm->qcqbeg[1], pm->qcqend[0]);
  EXPECT_EQ(pm->qcqend[1] - pm->qcqbeg[1], 3);
  EXPECT_EQ(pm->qclinend[1] - pm->qclinbeg[1], 0);
  EXPECT_EQ(pm->qcorig[1], -1);
}

TEST_F(GcDriver, ResultantBoundThatCannotHoldIsInfeasible) {
  // |x| with y capped below zero: raising y to 0 cannot hold.
  make(2, {-1, -5}, {1, -1});
  ASSERT_EQ(TVKaddgenconstrAbs(hm, nullptr, 1, 0), 0);
  build();
  EXPECT_EQ(translate(), 3);
  EXPECT_EQ(pm->verdict[0], 1);
}

}  // namespace
