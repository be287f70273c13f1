// Aggregation of columns through quadratic equalities: the cases on the
// working model, the semi-definiteness test of a quadratic form that the
// convex mode relies on, and whole solves through the public calls, with
// default parameters, whose points must give each aggregated column the
// value its equality fixes. Expected forms and optima are worked out by
// hand in the case's comment; points are checked against every constraint
// as given.
#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "presolve/presolvequad.h"
#include "presolve/prepsubstprod.h"
#include "qcdeffixture.h"
#include "qcpmodel.h"

namespace {

using namespace qcdef;
using tvk::PresolveModel;

// ---- Aggregation through quadratic equalities -----------------------------------

TEST_F(QcDefined, ColumnsAreAggregatedThroughQuadraticEqualities) {
  const Qc sphere{{{X, 1}}, {{Y, Y, 1}, {Z, Z, 1}}, '=', 5};  // x = 5 - y^2 - z^2
  struct Case {
    const char *what;
    ModelDef s;
    int convopt;
    bool gone;
    std::vector<Qc> left;  // the constraints that stay
  } cases[] = {
      {"x free", {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {}, {sphere}}, 0, true, {}},
      // x >= 0 is not implied (y^2 grows without bound), x <= inf is:
      // y^2 + z^2 <= 5 stays.
      {"x >= 0, y and z unbounded", {{0, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {}, {sphere}}, 0, true,
       {{{}, {{Y, Y, 1}, {Z, Z, 1}}, '<', 5}}},
      // x <= 3 kept instead: x = 5 - y^2 - z^2 <= 3 is -y^2 - z^2 <= -2.
      {"x <= 3", {{-INF, -INF, -INF, 0}, {3, INF, INF, 5}, {}, "", {}, {sphere}}, 0, true,
       {{{}, {{Y, Y, -1}, {Z, Z, -1}}, '<', -2}}},
      // y, z in [-1, 1]: x in [3, 5], inside [0, 10]: both sides implied.
      {"x in [0, 10], both implied", {{0, -1, -1, 0}, {10, 1, 1, 5}, {}, "", {}, {sphere}}, 0, true, {}},
      // One side only and a cost on x: x stays.
      {"x >= 0 with a cost", {{0, -INF, -INF, 0}, {INF, INF, INF, 5}, {1}, "", {}, {sphere}}, 0, false, {sphere}},
      {"x in a linear row", {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {{1, 0, 0, 1, 1, 10}}, {sphere}}, 0,
       false, {sphere}},
      {"x integer", {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "ICCC", {}, {sphere}}, 0, false, {sphere}},
      // Its piecewise-linear cost would go with x.
      {"x with a piecewise-linear cost", {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {}, {sphere}, {}, X}, 0,
       false, {sphere}},
      {"x in a quadratic term elsewhere",
       {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {}, {sphere, {{}, {{X, W, 1}}, '<', 4}}}, 0, false,
       {sphere, {{}, {{X, W, 1}}, '<', 4}}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = make(c.s, -1);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::aggregateqceqcols(penv, pm, c.convopt), 0);
    EXPECT_EQ(pm->colcnt[X] == -3, c.gone);
    std::vector<Qc> live;
    for (int k = 0; k < pm->nqc; k++)
      if (pm->qclinend[k] > pm->qclinbeg[k] || pm->qcqend[k] > pm->qcqbeg[k]) live.push_back(stored(pm, k));
    c.left.push_back(KEEP);
    ASSERT_EQ(live.size(), c.left.size());
    for (size_t k = 0; k < live.size(); k++) {
      EXPECT_EQ(live[k].lin, c.left[k].lin);
      EXPECT_EQ(live[k].quad, c.left[k].quad);
      EXPECT_EQ(live[k].sense, c.left[k].sense);
      EXPECT_DOUBLE_EQ(live[k].rhs, c.left[k].rhs);
    }
    if (c.gone) {
      for (auto [y, z] : {std::pair{0.5, -1.0}, {2.0, 1.0}})
        EXPECT_DOUBLE_EQ(recorded(pm, X, {0, y, z, 0}), 5 - y * y - z * z);
    }
  }
}

TEST_F(QcDefined, ConvexModeMovesACostOnlyWhereTheObjectiveStaysConvex) {
  // Cost 2 on x. x - yz = 0: 2x = 2yz is indefinite. x - y^2 = 0: 2x = 2y^2
  // is convex. x + y^2 = 0: 2x = -2y^2 is not.
  struct Case {
    const char *what;
    Qc def;
    int convopt;
    bool gone;
    double d_y, off;  // expected d_y and (y, z) entry
  } cases[] = {
      {"product, convex mode", {{{X, 1}}, {{Y, Z, -1}}, '=', 0}, 1, false, 0, 0},
      {"product, mode off", {{{X, 1}}, {{Y, Z, -1}}, '=', 0}, 0, true, 0, 2},
      {"square, convex mode", {{{X, 1}}, {{Y, Y, -1}}, '=', 0}, 1, true, 4, 0},
      {"negated square, convex mode", {{{X, 1}}, {{Y, Y, 1}}, '=', 0}, 1, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ModelDef s{{-INF, -2, -2, 0}, {INF, 2, 2, 5}, {2}, "", {}, {c.def}};
    PresolveModel *pm = make(s, -1);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::aggregateqceqcols(penv, pm, c.convopt), 0);
    EXPECT_EQ(pm->colcnt[X] == -3, c.gone);
    if (!c.gone) continue;
    EXPECT_EQ(pm->obj[X], 0.0);
    ASSERT_NE(pm->qdiag, nullptr);
    EXPECT_DOUBLE_EQ(pm->qdiag[Y], c.d_y);
    // The objective's quadratic part equals 2 x(y, z) at sample points.
    for (auto [y, z] : {std::pair{0.5, -1.0}, {1.5, 2.0}}) {
      double x = recorded(pm, X, {0, y, z, 0, 0});
      EXPECT_DOUBLE_EQ(qobjvalue(pm, {0, y, z, 0, 0}), 2 * x);
    }
    double off = 0;
    for (int e = 0; e < pm->qcnt[Y]; e++)
      if (pm->qind[pm->qbeg[Y] + e] == Z) off = pm->qval[pm->qbeg[Y] + e];
    EXPECT_DOUBLE_EQ(off, c.off);
  }
}

TEST_F(QcDefined, FormTestSeparatesSemiDefiniteForms) {
  // Hand-checked eigenvalues of the symmetric matrices of the forms.
  struct Case {
    const char *what;
    Terms form;
    int s, fullcheck, psd;
  } cases[] = {
      {"sum of squares", {{Y, Y, 1}, {Z, Z, 1}}, 1, 0, 1},
      {"sum of squares negated", {{Y, Y, 1}, {Z, Z, 1}}, -1, 1, 0},
      {"bare product", {{Y, Z, 1}}, 1, 1, 0},
      {"bare product negated", {{Y, Z, 1}}, -1, 1, 0},
      // [[1, -1/2], [-1/2, 1]]: eigenvalues 1/2 and 3/2; dominance holds.
      {"dominant diagonal", {{Y, Y, 1}, {Z, Z, 1}, {Y, Z, -1}}, 1, 0, 1},
      // [[1, 3/2], [3/2, 1]]: eigenvalue -1/2.
      {"indefinite", {{Y, Y, 1}, {Z, Z, 1}, {Y, Z, 3}}, 1, 1, 0},
      // [[2, 3/2], [3/2, 2]]: eigenvalues 1/2 and 7/2, not dominant by the
      // test's measure (2 - 3 < 0): only the factorisation shows it.
      {"definite, factorisation needed", {{Y, Y, 2}, {Z, Z, 2}, {Y, Z, 3}}, 1, 1, 1},
      {"definite, no factorisation", {{Y, Y, 2}, {Z, Z, 2}, {Y, Z, 3}}, 1, 0, 0},
      // -(-(y - z)^2) = (y - z)^2: semi-definite, singular.
      {"negated negative square of a difference", {{Y, Y, -1}, {Z, Z, -1}, {Y, Z, 2}}, -1, 1, 1},
  };
  ModelDef s{{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {}, {}};
  PresolveModel *pm = make(s, -1);
  ASSERT_NE(pm, nullptr);
  std::vector<double> dense(2 * static_cast<size_t>(pm->ncols), 0.0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> r, k;
    std::vector<double> v;
    for (auto [i, j, q] : c.form) r.push_back(i), k.push_back(j), v.push_back(q);
    int psd = -1;
    ASSERT_EQ(tvk::isqformpsd(pm->model, c.s, static_cast<int>(v.size()), pm->ncols, dense.data(), r.data(), k.data(),
                              v.data(), c.fullcheck, &psd, nullptr),
              0);
    EXPECT_EQ(psd, c.psd);
    for (double d : dense) EXPECT_EQ(d, 0.0);
  }
}


// ---- Whole solves ----------------------------------------------------------------

using tvktest::QcRow;

double value(const Lin &lin, const Terms &quad, const std::vector<double> &x) {
  double v = 0;
  for (auto [j, a] : lin) v += a * x[static_cast<size_t>(j)];
  for (auto [i, j, q] : quad) v += q * x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
  return v;
}

bool holds(char sense, double lhs, double rhs, double tol) {
  if (sense == '<') return lhs <= rhs + tol;
  if (sense == '>') return lhs >= rhs - tol;
  return std::fabs(lhs - rhs) <= tol;
}

struct SolveCase {
  const char *name;
  std::vector<double> obj, lb, ub;
  std::vector<QcRow> qcs;
  double optimum;
  std::vector<double> point;  // the optimal point, unique in every case
};

// Columns x (0), y (1), z (2), u (3). Two definitions each time, so that
// neither is the model's lone quadratic constraint.
std::vector<SolveCase> solvecases() {
  const QcRow sphere{{{0, 1}}, {{1, 1, 1}, {2, 2, 1}}, '=', 5};  // x = 5 - y^2 - z^2
  const QcRow parabola{{{3, 1}}, {{1, 1, 1}}, '=', 1};           // u = 1 - y^2
  return {
      // min -y - 2z over the box [-1, 2]^2: (2, 2), so x = -3 and u = -3.
      {"no cost on the defined columns", {0, -1, -2, 0}, {-INF, -1, -1, -INF}, {INF, 2, 2, INF}, {sphere, parabola}, -6,
       {-3, 2, 2, -3}},
      // x = y^2 + z^2 and u = y^2 with costs 1 and 2: min 3y^2 + z^2 - 6y - 4z
      // at (1, 2), so x = 5 and u = 1.
      {"costs on the defined columns",
       {1, -6, -4, 2},
       {-INF, -3, -3, -INF},
       {INF, 3, 3, INF},
       {{{{0, 1}}, {{1, 1, -1}, {2, 2, -1}}, '=', 0}, {{{3, 1}}, {{1, 1, -1}}, '=', 0}},
       -7,
       {5, 1, 2, 1}},
      // x in [-10, 10] is implied by y, z in [-1, 2] (x = 5 - y^2 - z^2 lies
      // in [-3, 5]), and u >= -5 by u = 1 - y^2 in [-3, 1]. min -u - z =
      // y^2 - 1 - z at y = 0, z = 2: x = 1, u = 1.
      {"implied bounds", {0, 0, -1, -1}, {-10, -1, -1, -5}, {10, 2, 2, INF}, {sphere, parabola}, -3, {1, 0, 2, 1}},
  };
}

struct QcEqAggSolve : tvktest::QuietEnv {};

TEST_F(QcEqAggSolve, DefinedColumnsComeBackFromTheirEqualities) {
  for (const SolveCase &c : solvecases()) {
    SCOPED_TRACE(c.name);
    TVKmodel *m = tvktest::buildqcp(env, c.name, c.obj, c.lb, c.ub, "", {}, {}, c.qcs);
    ASSERT_NE(m, nullptr);
    const int rc = TVKoptimize(m);
    EXPECT_EQ(rc, 0) << TVKgeterrormsg(env);
    int status = 0;
    if (!rc) {
      EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    }
    EXPECT_EQ(status, TVK_OPTIMAL);
    if (status == TVK_OPTIMAL) {
      double z = 0;
      ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
      EXPECT_NEAR(z, c.optimum, 1e-5);
      std::vector<double> x(4);
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 4, x.data()), 0);
      for (size_t j = 0; j < 4; j++) EXPECT_NEAR(x[j], c.point[j], 1e-4) << "column " << j;
      for (const QcRow &q : c.qcs) EXPECT_TRUE(holds(q.sense, value(q.lin, q.quad, x), q.rhs, 1e-5));
    }
    TVKfreemodel(m);
  }
}

}  // namespace
