// The nonlinear presolve step on the working model: propagation, power
// constraints turned into fixings, rows and quadratic constraints (with the
// sense of the constraint kept), reduced trigonometric arguments, removal
// of constraints implied by the bounds, and the parameter gates.
#include <cmath>
#include <string>

#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlstats.h"
#include "prepfixture.h"
#include "presolve/prepquad.h"

namespace {

using namespace tvk;

constexpr double PI = 3.14159265358979323846;

struct NlStepTest : PrepTest {
  // Columns x (0) and y (1) with the given bounds and one record
  // y (sense) f(x) of the given type; more records with add().
  TVKmodel *h = nullptr;
  void make(double xl, double xu, double yl, double yu, const char *vtype = nullptr) {
    // One loose row x <= 1e6, so that the model has a matrix.
    h = load(1, 2, {1, 0}, "<", {1e6}, {0, 0}, {xl, yl}, {xu, yu}, vtype);
  }
  void add(int type, char sense, int y, int x, double a = 0) {
    NlConstrArgs args;
    args.a = a;
    ASSERT_EQ(queuenewnlconstr(M(h), nullptr, type, sense, y, x, args), 0);
  }
  PresolveModel *work() {
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return linkedwork(h, 1);
  }
  int step(PresolveModel *pm, int restarts = 0, int propagate = 1) {
    return prepnonlinear(E(h), pm, restarts, 0, propagate);
  }
};

TEST_F(NlStepTest, PowersBecomeRowsQuadraticConstraintsAndFixings) {
  struct Case {
    const char *what;
    double a;
    char sense;
    bool samecolumn;
    double xl, xu, yl, yu;
    int restarts;
    int rows, qcs, records;  // what the working model holds afterwards
  } cases[] = {
      {"x^1 on one column", 1, '=', true, 0, 5, 0, 5, 0, 0, 0, 0},
      {"x^1", 1, '=', false, 0, 5, 0, 5, 0, 1, 0, 0},
      {"x^2", 2, '<', false, -2, 3, -10, 10, 0, 0, 1, 0},
      {"x^-1 of a positive x", -1, '=', false, 1, 5, 0, 10, 0, 0, 1, 0},
      {"x^-1 after a restart", -1, '=', false, 1, 5, 0, 10, 1, 0, 0, 1},
      {"x^-1 of x of both signs", -1, '=', false, -3, 2, -10, 10, 0, 0, 0, 1},
      {"x^1.5 stays", 1.5, '=', false, 0, 4, 0, 10, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(c.xl, c.xu, c.yl, c.yu);
    add(FT_POW, c.sense, c.samecolumn ? 0 : 1, 0, c.a);
    PresolveModel *pm = work();
    ASSERT_NE(pm, nullptr);
    int rows = pm->nrows, qcs = pm->nqc;
    ASSERT_EQ(step(pm, c.restarts), 0);
    EXPECT_EQ(pm->nrows - rows, c.rows);
    EXPECT_EQ(pm->nqc - qcs, c.qcs);
    EXPECT_EQ(pm->nnlconstrs, c.records);
    if (c.rows == 1) {
      EXPECT_EQ(linkedrow(pm, rows), (Line{{0, -1}, {1, 1}}));
    }
    if (c.qcs == 1 && c.a == 2) {
      EXPECT_EQ(pm->qcsense[qcs], '<');
      EXPECT_EQ(pm->qclinind[pm->qclinbeg[qcs]], 1);
      EXPECT_EQ(pm->qcqval[pm->qcqbeg[qcs]], -1);
      EXPECT_NE(pm->colflags[0] & PCF_QCQUAD, 0);
      EXPECT_NE(pm->colflags[1] & PCF_QCLIN, 0);
    }
    if (c.records == 0) {
      EXPECT_EQ(pm->colflags[0] & PCF_NONLINEAR, 0);
    }
  }
}

// y (sense) 1/x becomes x y (sense') 1 with the inequality turned round
// for a negative x: checked on a grid against the record itself.
TEST_F(NlStepTest, ReciprocalKeepsItsSense) {
  for (char sense : {'<', '>', '='}) {
    for (double sgn : {1.0, -1.0}) {
      SCOPED_TRACE(std::string(1, sense) + (sgn > 0 ? " positive x" : " negative x"));
      double xl = sgn > 0 ? 0.5 : -4, xu = sgn > 0 ? 4 : -0.5;
      make(xl, xu, -10, 10);
      add(FT_POW, sense, 1, 0, -1);
      PresolveModel *pm = work();
      ASSERT_EQ(step(pm), 0);
      ASSERT_EQ(pm->nqc, 1);
      ASSERT_EQ(pm->nnlconstrs, 0);
      char qs = pm->qcsense[0];
      double q = pm->qcqval[pm->qcqbeg[0]], r = pm->qcrhs[0];
      for (double x = xl; x <= xu + 1e-12; x += 0.25) {
        for (double y = -10; y <= 10; y += 0.125) {
          double g = 1 / x, gap = y - g;
          bool holds = sense == '=' ? std::fabs(gap) <= 1e-12 : sense == '<' ? gap <= 1e-12 : gap >= -1e-12;
          double lhs = q * x * y - r;
          bool kept = qs == '=' ? std::fabs(lhs) <= 1e-9 : lhs <= 1e-9;
          if (std::fabs(gap) > 1e-9) {
            ASSERT_EQ(holds, kept) << "x " << x << " y " << y;
          }
        }
      }
    }
  }
}

TEST_F(NlStepTest, ZeroExponentBoundsOrFixesTheResultant) {
  struct Case {
    char sense;
    double yl, yu;
    int status;
    double wantl, wantu;
  } cases[] = {
      {'=', 0, 5, 0, 1, 1},
      {'<', -5, 3, 0, -5, 1},  // y <= 1
      {'>', 0, 3, 0, 1, 3},    // y >= 1
      {'=', 2, 3, 3, 2, 3},
      {'<', 2, 3, 3, 2, 3},
      {'>', -3, 0.5, 3, -3, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.sense) + " [" + std::to_string(c.yl) + ", " + std::to_string(c.yu) + "]");
    make(0, 10, c.yl, c.yu);
    add(FT_POW, c.sense, 1, 0, 0);
    PresolveModel *pm = work();
    // The first call of the driver does not propagate: the power step
    // itself settles the resultant.
    ASSERT_EQ(step(pm, 0, 0), c.status);
    if (c.status == 3) {
      EXPECT_EQ(pm->verdict[0], 1);
    }
    EXPECT_EQ(pm->lb[1], c.wantl);
    EXPECT_EQ(pm->ub[1], c.wantu);
  }
}

TEST_F(NlStepTest, WideTrigonometricArgumentsGetOnePeriod) {
  make(-100, 100, -1, 1);
  add(FT_SIN, '=', 1, 0);
  add(FT_COS, '<', 1, 0);
  PresolveModel *pm = work();
  int cols = pm->ncols, rows = pm->nrows;
  ASSERT_EQ(step(pm), 0);
  ASSERT_EQ(pm->ncols, cols + 2);  // one reduction serves both
  ASSERT_EQ(pm->nrows, rows + 1);
  int r = cols, k = cols + 1;
  EXPECT_EQ(pm->lb[r], 0);
  EXPECT_NEAR(pm->ub[r], 2 * PI, 1e-15);
  EXPECT_EQ(pm->lb[k], -16);
  EXPECT_EQ(pm->ub[k], 15);
  EXPECT_EQ(pm->coltype[k], 'I');
  EXPECT_EQ(pm->sense[rows], '=');
  Line row = linkedrow(pm, rows);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], (std::pair<int, double>{0, -1}));
  EXPECT_EQ(row[1], (std::pair<int, double>{r, 1}));
  EXPECT_NEAR(row[2].second, 2 * PI, 1e-15);
  ASSERT_EQ(pm->nnlconstrs, 2);
  EXPECT_EQ(nlconstrargvar(pm->nlconstrs[0]), r);
  EXPECT_EQ(nlconstrargvar(pm->nlconstrs[1]), r);
  EXPECT_NE(pm->colflags[r] & PCF_NONLINEAR, 0);
  EXPECT_EQ(pm->colflags[0] & PCF_NONLINEAR, 0);
  // A tangent within five half periods is left alone.
  make(0, 10, -50, 50);
  add(FT_TAN, '=', 1, 0);
  pm = work();
  cols = pm->ncols;
  ASSERT_EQ(step(pm), 0);
  EXPECT_EQ(pm->ncols, cols);
  EXPECT_EQ(nlconstrargvar(pm->nlconstrs[0]), 0);
}

TEST_F(NlStepTest, PropagationAndImpliedConstraints) {
  // y = e^x: y is cut to [1, e].
  make(0, 1, -10, 10);
  add(FT_EXP, '=', 1, 0);
  PresolveModel *pm = work();
  ASSERT_EQ(step(pm), 0);
  EXPECT_NEAR(pm->lb[1], 1, 1e-12);
  EXPECT_NEAR(pm->ub[1], std::exp(1.0), 1e-12);
  EXPECT_EQ(pm->nnlconstrs, 1);
  // y >= e^x holds on the whole box [0, 1] x [10, 20]: the record goes.
  make(0, 1, 10, 20);
  add(FT_EXP, '>', 1, 0);
  pm = work();
  ASSERT_EQ(step(pm), 0);
  EXPECT_EQ(pm->nnlconstrs, 0);
  EXPECT_EQ(pm->nnlconstrdel, 1);
  // y <= ln x with x in [-3, -2] can hold nowhere: infeasible, never
  // removed as implied.
  make(-3, -2, -10, 10);
  add(FT_LOG, '<', 1, 0);
  pm = work();
  EXPECT_EQ(step(pm), 3);
}

TEST_F(NlStepTest, WithoutBoundReductionsOnlyTheDagIsKept) {
  for (const char *param : {"TORV_PAR_PREBOUND", "Presolve"}) {
    SCOPED_TRACE(param);
    make(1, 5, -10, 10);
    add(FT_POW, '=', 1, 0, 2);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), param, 0), 0);
    PresolveModel *pm = work();
    ASSERT_EQ(step(pm), 0);
    EXPECT_EQ(pm->nnlconstrs, 1);
    EXPECT_EQ(pm->nqc, 0);
    EXPECT_EQ(pm->lb[1], -10);
  }
}

}  // namespace
