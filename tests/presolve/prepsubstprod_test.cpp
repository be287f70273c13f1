// Columns that a quadratic constraint defines, eliminated on the working
// model: the substitution of product-defined columns (x = r/a - (q/a) y z
// carried into the linear rows and the objective) and the aggregation of
// columns through quadratic equalities, with the semi-definiteness test of
// a quadratic form that the convex mode of the aggregation relies on. Every
// expected form, side and record is worked out by hand in the case's
// comment; a record is also checked by evaluating it at sample points.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/presolve.h"
#include "presolve/presolvequad.h"
#include "presolve/prepsubstprod.h"
#include "presolve/redlog.h"

namespace {

using tvk::PresolveModel;
using Terms = std::vector<std::tuple<int, int, double>>;
using Lin = std::vector<std::pair<int, double>>;

constexpr double INF = 1e30;

struct Qc {
  Lin lin;
  Terms quad;
  char sense;
  double rhs;
};

Qc stored(const PresolveModel *pm, int k) {
  Qc q{{}, {}, pm->qcsense[k], pm->qcrhs[k]};
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) q.lin.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) q.quad.emplace_back(pm->qcqrow[p], pm->qcqcol[p], pm->qcqval[p]);
  return q;
}

// The value of the newest type-16 record of column j at point v; NaN when
// the log holds none.
double recorded(const PresolveModel *pm, int j, const std::vector<double> &v) {
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) {
    if (r->type != tvk::RED_QUADDEF) continue;
    auto *d = static_cast<const tvk::RedQuadDef *>(r->payload);
    if (d->col != j) continue;
    double s = d->constant;
    for (int k = 0; k < d->nlin; k++) s += d->linvals[k] * v[static_cast<size_t>(d->lincols[k])];
    for (int k = 0; k < d->nquad; k++)
      s += d->qval[k] * v[static_cast<size_t>(d->qrow[k])] * v[static_cast<size_t>(d->qcol[k])];
    return s;
  }
  return std::nan("");
}

int quaddefs(const PresolveModel *pm) {
  int n = 0;
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) n += r->type == tvk::RED_QUADDEF;
  return n;
}

// The objective's quadratic part at v, as the working model holds it.
double qobjvalue(const PresolveModel *pm, const std::vector<double> &v) {
  if (!pm->qdiag) return 0.0;
  double s = 0.0;
  for (int j = 0; j < pm->ncols; j++) {
    double xj = v[static_cast<size_t>(j)];
    s += 0.5 * pm->qdiag[j] * xj * xj;
    for (int e = 0; e < pm->qcnt[j]; e++)
      s += 0.5 * pm->qval[pm->qbeg[j] + e] * xj * v[static_cast<size_t>(pm->qind[pm->qbeg[j] + e])];
  }
  return s;
}

struct Spec {
  std::vector<double> lb = {}, ub = {}, obj = {};
  std::string types = {};          // empty: all continuous
  // Dense rows of n + 2 entries: coefficients, sense (1 '<', -1 '>'), side.
  std::vector<std::vector<double>> rows = {};
  std::vector<Qc> qcs = {};
  Terms qobj = {};                 // as TVKaddqpterms takes them
  int pwlcol = -1;                 // column with a three-point piecewise-linear cost
};

// Columns x (0), y (1), z (2), w (3).
constexpr int X = 0, Y = 1, Z = 2, W = 3;
const Qc KEEP{{}, {{W, W, 1}}, '<', 16};

struct QcDefined : PrepTest {
  tvk::Env *penv = nullptr;

  PresolveModel *make(const Spec &s, int target = 1) {
    const int n = static_cast<int>(s.lb.size());
    int m = static_cast<int>(s.rows.size());
    // Without rows the model still needs one: it holds an extra column.
    std::vector<double> a, rhs, lb = s.lb, ub = s.ub, obj = s.obj;
    std::string sense;
    int cols = m == 0 ? n + 1 : n;
    if (m == 0) {
      a.assign(static_cast<size_t>(cols), 0.0);
      a.back() = 1;
      sense = "<";
      rhs = {5};
      lb.push_back(0);
      ub.push_back(10);
      m = 1;
    }
    for (const auto &r : s.rows) {
      a.insert(a.end(), r.begin(), r.begin() + n);
      sense += r[static_cast<size_t>(n)] > 0 ? '<' : '>';
      rhs.push_back(r[static_cast<size_t>(n) + 1]);
    }
    obj.resize(static_cast<size_t>(cols), 0.0);
    std::string t = s.types.empty() ? std::string(static_cast<size_t>(cols), 'C') : s.types;
    t.resize(static_cast<size_t>(cols), 'C');
    TVKmodel *h = load(m, cols, a, sense.c_str(), rhs, obj, lb, ub, t.c_str());
    // A last constraint on w alone: a model with one lone quadratic
    // constraint is taken apart by the build itself.
    std::vector<Qc> qcs = s.qcs;
    qcs.push_back(KEEP);
    for (const Qc &q : qcs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, v] : q.lin) li.push_back(j), lv.push_back(v);
      for (auto [i, j, v] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(v);
      EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    for (auto [i, j, v] : s.qobj) {
      int r = i, c = j;
      double q = v;
      EXPECT_EQ(TVKaddqpterms(h, 1, &r, &c, &q), 0);
    }
    if (s.pwlcol >= 0) {
      double px[] = {-10, 0, 10}, py[] = {5, 0, 1};
      EXPECT_EQ(TVKsetpwlobj(h, s.pwlcol, 3, px, py), 0);
    }
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    penv->OptimalityTarget = target;
    PresolveModel *pm = build(h, 1);
    EXPECT_NE(pm, nullptr);
    if (pm) {
      EXPECT_EQ(pm->compressed, 0);
    }
    return pm;
  }
};

// ---- Substitution of product-defined columns -----------------------------------

TEST_F(QcDefined, ProductDefinedColumnsAreSubstitutedWhereTheyMayBe) {
  const Qc def{{{X, 2}}, {{Y, Z, -3}}, '=', 4};  // 2x - 3yz = 4: x = 2 + 1.5 yz
  const std::vector<double> row = {1, 0, 0, 1, 1, 10};  // x + w <= 10
  struct Case {
    const char *what;
    Spec s;
    bool gone;
  } cases[] = {
      {"x free", {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {row}, {def}}, true},
      // yz in [-1, 1]: x in [0.5, 3.5], within [0, inf).
      {"x >= 0, implied range inside", {{0, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def}}, true},
      // x = 0.5 at yz = -1 would break x >= 1.
      {"x >= 1, implied range outside", {{1, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def}}, false},
      // y unbounded: x reaches -inf, below x >= 0.
      {"x >= 0, y unbounded", {{0, -INF, -1, 0}, {INF, INF, 1, 5}, {}, "", {row}, {def}}, false},
      {"y binary", {{-INF, 0, -1, 0}, {INF, 1, 1, 5}, {}, "CBCC", {row}, {def}}, false},
      {"x also in a second constraint's linear part",
       {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def, {{{X, 1}, {W, 1}}, {{W, W, 1}}, '<', 30}}},
       false},
      // 2x - 3yz <= 4 with cost -1 on x: x rises until the constraint is
      // tight, and no row holds it back.
      {"inequality, x may rise", {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {-1}, "", {}, {{{{X, 2}}, {{Y, Z, -3}}, '<', 4}}},
       true},
      // Cost +1: x falls, the constraint need not be tight.
      {"inequality, x would fall", {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {1}, "", {}, {{{{X, 2}}, {{Y, Z, -3}}, '<', 4}}},
       false},
      // x + w <= 10 keeps x from rising.
      {"inequality, a row holds x back",
       {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {-1}, "", {row}, {{{{X, 2}}, {{Y, Z, -3}}, '<', 4}}},
       false},
      // A piecewise-linear cost on x would be lost with x.
      {"x with a piecewise-linear cost", {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def}, {}, X}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = make(c.s);
    ASSERT_NE(pm, nullptr);
    const int nqc = pm->nqc, rowsdel = pm->nrowsdel, defs = quaddefs(pm);
    ASSERT_EQ(tvk::substprodcols(penv, pm, nullptr), 0);
    EXPECT_EQ(pm->colcnt[X] == -3, c.gone);
    if (!c.gone) {
      EXPECT_EQ(pm->nqc, nqc);
      EXPECT_EQ(pm->nrowsdel, rowsdel);
      EXPECT_EQ(quaddefs(pm), defs);
      continue;
    }
    // The record gives x back from y and z: 2 + 1.5 y z.
    for (auto [y, z] : {std::pair{0.5, -1.0}, {1.0, 1.0}, {-0.25, 0.75}})
      EXPECT_DOUBLE_EQ(recorded(pm, X, {0, y, z, 0}), 2 + 1.5 * y * z);
  }
}

TEST_F(QcDefined, RowsBecomeQuadraticConstraints) {
  // 2x - 3yz = 4, x free, with x + w <= 10 and x - 2w = 1 (stored as is):
  // 1.5 yz + w <= 8 and 1.5 yz - 2w = -1; the defining constraint goes.
  Spec s{{-INF, -INF, -INF, 0},
         {INF, INF, INF, 5},
         {},
         "",
         {{1, 0, 0, 1, 1, 10}},
         {{{{X, 2}}, {{Y, Z, -3}}, '=', 4}}};
  PresolveModel *pm = make(s);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::substprodcols(penv, pm, nullptr), 0);
  ASSERT_EQ(pm->nqc, 2);  // w^2 <= 16 and the rewritten row
  Qc q = stored(pm, 1);
  EXPECT_EQ(q.lin, (Lin{{W, 1}}));
  ASSERT_EQ(q.quad.size(), 1u);
  EXPECT_EQ(std::get<0>(q.quad[0]), Y);
  EXPECT_EQ(std::get<1>(q.quad[0]), Z);
  EXPECT_DOUBLE_EQ(std::get<2>(q.quad[0]), 1.5);
  EXPECT_EQ(q.sense, '<');
  EXPECT_DOUBLE_EQ(q.rhs, 8);
  EXPECT_LT(pm->rowcnt[0], 0);
  EXPECT_EQ(pm->colcnt[W], 0);  // w left the row with it
  EXPECT_NE(pm->colflags[W] & tvk::PCF_QCLIN, 0);
  EXPECT_EQ(pm->colflags[Y] & tvk::PCF_QCQUAD, tvk::PCF_QCQUAD);
  EXPECT_EQ(pm->colflags[X] & tvk::PCF_QCLIN, 0);
}

TEST_F(QcDefined, TheCostOfASubstitutedColumnMovesIntoTheObjective) {
  // 2x - 3y^2 = 4 (x = 2 + 1.5 y^2) and cost 5 x: 10 + 7.5 y^2, so d_y = 15
  // on top of the 2 y^2 (d_y 4) the objective had; y z keeps its entry.
  Spec s{{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {5}, "", {}, {{{{X, 2}}, {{Y, Y, -3}}, '=', 4}}, {{Y, Y, 2}, {Y, Z, 1}}};
  PresolveModel *pm = make(s);
  ASSERT_NE(pm, nullptr);
  const double const0 = pm->objconst;
  ASSERT_EQ(tvk::substprodcols(penv, pm, nullptr), 0);
  ASSERT_EQ(pm->colcnt[X], -3);
  EXPECT_DOUBLE_EQ(pm->objconst - const0, 10);
  EXPECT_DOUBLE_EQ(pm->qdiag[Y], 4 + 15);
  EXPECT_EQ(pm->obj[X], 0.0);
  // 2 y^2 + y z + 7.5 y^2 at (y, z) = (0.5, -1).
  EXPECT_DOUBLE_EQ(qobjvalue(pm, {0, 0.5, -1, 0, 0}), 9.5 * 0.25 - 0.5);
  EXPECT_NE(pm->colflags[Y] & tvk::PCF_QOBJ, 0);
  EXPECT_EQ(pm->nqc, 1);
}

// ---- Aggregation through quadratic equalities -----------------------------------

TEST_F(QcDefined, ColumnsAreAggregatedThroughQuadraticEqualities) {
  const Qc sphere{{{X, 1}}, {{Y, Y, 1}, {Z, Z, 1}}, '=', 5};  // x = 5 - y^2 - z^2
  struct Case {
    const char *what;
    Spec s;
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
    Spec s{{-INF, -2, -2, 0}, {INF, 2, 2, 5}, {2}, "", {}, {c.def}};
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
  Spec s{{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {}, {}};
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


// ---- The local target through the MIP presolve ----------------------------------

struct LocalTarget : PrepTest {};

// min -w with x + w <= 10 and 2x - 3yz = 4, y, z in [-1, 1], w in [0, 20]:
// w = 10 - x = 8 - 1.5 yz is largest at yz = -1, so the optimum is -9.5 at
// x = 0.5, w = 9.5. Once w = 10 - x is out, x lives only in its equality
// and goes with it, cost and all: the presolve leaves a model in y and z
// with bounds only, whose objective is bilinear, so its minimum over the box
// lies at a vertex, found here by trying all four. That vertex, taken back
// to the model, must be the optimum and satisfy the model.
TEST_F(LocalTarget, AColumnOnlyItsEqualityHoldsLeavesABoxModel) {
  const int X0 = 0, Z0 = 2, W0 = 3;
  TVKmodel *h = load(1, 4, {1, 0, 0, 1}, "<", {10}, {0, 0, 0, -1}, {-INF, -1, -1, 0}, {INF, 1, 1, 20});
  int li[] = {X0}, qr[] = {Y}, qc[] = {Z0};
  double lv[] = {2}, qv[] = {-3};
  ASSERT_EQ(TVKaddqconstr(h, 1, li, lv, 1, qr, qc, qv, '=', 4, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OptimalityTarget", 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = M(h);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 0);
  int status = -1;
  ASSERT_EQ(tvk::presolvemip(model, 1, nullptr, &counter, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(model->presolved, nullptr);
  const tvk::ProblemData *pd = model->presolved->pdata;
  ASSERT_EQ(pd->numqconstrs, 0);
  ASSERT_EQ(pd->numconstrs, 0);
  const int n = pd->numvars;
  ASSERT_LE(n, 2);
  auto objective = [&](const std::vector<double> &v) {
    double f = pd->objcon;
    for (int j = 0; j < n; j++) f += pd->obj[j] * v[static_cast<size_t>(j)];
    for (int k = 0; k < pd->numqnz; k++)
      f += 0.5 * pd->qval[k] * v[static_cast<size_t>(pd->qrow[k])] * v[static_cast<size_t>(pd->qcol[k])];
    return f;
  };
  std::vector<double> best;
  double bestf = INF;
  for (unsigned mask = 0; mask < (1u << n); mask++) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) v[static_cast<size_t>(j)] = (mask >> j & 1u) ? pd->ub[j] : pd->lb[j];
    double f = objective(v);
    if (f < bestf) bestf = f, best = v;
  }
  EXPECT_NEAR(bestf, -9.5, 1e-9);
  std::vector<double> x(4);
  ASSERT_EQ(tvk::uncrushsol(model, best.data(), x.data(), 4), 0);
  EXPECT_NEAR(x[X0], 0.5, 1e-9);
  EXPECT_NEAR(x[W0], 9.5, 1e-9);
  EXPECT_NEAR(2 * x[X0] - 3 * x[Y] * x[Z0], 4, 1e-9);
  EXPECT_LE(x[X0] + x[W0], 10 + 1e-9);
  for (int j = 1; j < 3; j++) EXPECT_LE(std::fabs(x[static_cast<size_t>(j)]), 1 + 1e-9);
}

// min -w with x + w <= 10, -x + w <= 4 and 2x - 3yz = 4, y, z in [-1, 1]:
// with t = yz, w <= min(8 - 1.5t, 6 + 1.5t), largest at t = 2/3: the
// optimum is -7 at x = 3, w = 7. x stays in both rows, so only the
// substitution for the local target takes it out: the rows become
// 1.5yz + w <= 8 and -1.5yz + w <= 6. The presolved model is solved here by
// brute force over a grid of y and z in steps of 1/3 (which holds yz = 2/3),
// w taken at its best within the presolved constraints.
TEST_F(LocalTarget, RowsOfAProductDefinedColumnBecomeQuadraticConstraints) {
  const int X0 = 0, Z0 = 2, W0 = 3;
  TVKmodel *h = load(2, 4, {1, 0, 0, 1, -1, 0, 0, 1}, "<<", {10, 4}, {0, 0, 0, -1}, {-INF, -1, -1, 0}, {INF, 1, 1, 20});
  int li[] = {X0}, qr[] = {Y}, qc[] = {Z0};
  double lv[] = {2}, qv[] = {-3};
  ASSERT_EQ(TVKaddqconstr(h, 1, li, lv, 1, qr, qc, qv, '=', 4, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OptimalityTarget", 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = M(h);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 0);
  int status = -1;
  ASSERT_EQ(tvk::presolvemip(model, 1, nullptr, &counter, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(model->presolved, nullptr);
  const tvk::ProblemData *pd = model->presolved->pdata;
  ASSERT_EQ(pd->numvars, 3);
  ASSERT_EQ(pd->numconstrs, 0);
  ASSERT_EQ(pd->numqconstrs, 2);
  // The presolved columns: the two of the products, and w in the linear parts.
  const int py = pd->qcqrow[0], pz = pd->qcqcol[0], pw = pd->qclind[pd->qclbeg[0]];
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(pd->qcqbeg[k + 1] - pd->qcqbeg[k], 1);
    ASSERT_EQ(pd->qclbeg[k + 1] - pd->qclbeg[k], 1);
    ASSERT_EQ(pd->qclind[pd->qclbeg[k]], pw);
    ASSERT_GT(pd->qclval[pd->qclbeg[k]], 0.0);
    ASSERT_EQ(pd->qcsense[k], '<');
  }
  ASSERT_EQ(pd->numqnz, 0);
  double bestf = INF;
  std::vector<double> best(3);
  for (int i = -3; i <= 3; i++)
    for (int k = -3; k <= 3; k++) {
      std::vector<double> v(3);
      v[static_cast<size_t>(py)] = i / 3.0;
      v[static_cast<size_t>(pz)] = k / 3.0;
      double lo = pd->lb[pw], hi = pd->ub[pw];
      for (int c = 0; c < 2; c++) {
        double a = pd->qclval[pd->qclbeg[c]], q = pd->qcqval[pd->qcqbeg[c]];
        hi = std::min(hi, (pd->qcrhs[c] - q * v[static_cast<size_t>(pd->qcqrow[c])] *
                                              v[static_cast<size_t>(pd->qcqcol[c])]) / a);
      }
      if (hi < lo - 1e-12) continue;
      v[static_cast<size_t>(pw)] = pd->obj[pw] < 0 ? hi : lo;
      double f = pd->objcon;
      for (int j = 0; j < 3; j++) f += pd->obj[j] * v[static_cast<size_t>(j)];
      if (f < bestf - 1e-12) bestf = f, best = v;
    }
  EXPECT_NEAR(bestf, -7, 1e-9);
  std::vector<double> x(4);
  ASSERT_EQ(tvk::uncrushsol(model, best.data(), x.data(), 4), 0);
  EXPECT_NEAR(x[X0], 3, 1e-9);
  EXPECT_NEAR(x[W0], 7, 1e-9);
  EXPECT_NEAR(2 * x[X0] - 3 * x[Y] * x[Z0], 4, 1e-9);
  EXPECT_LE(x[X0] + x[W0], 10 + 1e-9);
  EXPECT_LE(-x[X0] + x[W0], 4 + 1e-9);
}

}  // namespace
