// The local-NLP test problems in tests/data/nlp (Hock-Schittkowski problems
// and two small models of our own). NlpFiles checks each file without any
// solver: at the problem's known optimum, extended by the values of the
// functions its auxiliary columns stand for, the objective of the model's
// NLP form must be f*, no row or bound may be violated, and the objective
// gradient must be a combination of the active gradients with multipliers
// of the right signs. NlpSolve solves
// each file to local optimality and checks the same things at the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlpform.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double TOL = 1e-6;

double sq(double v) { return v * v; }

struct Value {
  const char *column;
  double value;
};

// A problem file, its published optimum f* and its optimal point: a value
// for every column of the file.
struct NlpFile {
  const char *name;
  double fstar;
  std::vector<Value> (*optimum)();
  std::vector<Value> start;  // the published starting point; empty: none
  // Solve the file without presolve: presolve's implied bounds move the
  // barrier's path from the published start to another stationary point.
  bool unpresolved = false;
};

std::ostream &operator<<(std::ostream &os, const NlpFile &f) { return os << f.name; }

// The points, each with its auxiliary columns computed from the original
// ones by the formulas of the problem statement, so that a file whose
// expression differs from the statement shows as a violated row.

std::vector<Value> hs006() {
  double x1 = 1, x2 = 1;
  return {{"x1", x1}, {"x2", x2}, {"f", sq(1 - x1)}};
}

std::vector<Value> hs007() {
  double x1 = 0, x2 = std::sqrt(3.0);
  return {{"x1", x1}, {"x2", x2}, {"f", std::log(1 + sq(x1))}, {"g1", sq(1 + sq(x1)) + sq(x2)}};
}

std::vector<Value> hs010() { return {{"x1", 0}, {"x2", 1}}; }

std::vector<Value> hs021() { return {{"x1", 2}, {"x2", 0}}; }

std::vector<Value> hs035() { return {{"x1", 4.0 / 3}, {"x2", 7.0 / 9}, {"x3", 4.0 / 9}}; }

std::vector<Value> hs039() {
  double x1 = 1, x2 = 1, x3 = 0, x4 = 0;
  return {{"x1", x1}, {"x2", x2}, {"x3", x3}, {"x4", x4}, {"g1", x2 - std::pow(x1, 3) - sq(x3)}};
}

std::vector<Value> hs040() {
  double x1 = std::pow(2.0, -1.0 / 3), x2 = std::pow(2.0, -0.5), x3 = std::pow(2.0, -11.0 / 12),
         x4 = std::pow(2.0, -0.25);
  return {{"x1", x1},
          {"x2", x2},
          {"x3", x3},
          {"x4", x4},
          {"p", x1 * x2 * x3 * x4},
          {"g1", std::pow(x1, 3) + sq(x2)},
          {"d", sq(x1) * x4}};
}

std::vector<Value> hs043() { return {{"x1", 0}, {"x2", 1}, {"x3", 2}, {"x4", -1}}; }

// The KKT point to 16 digits (x1 = x2 on the sphere of radius sqrt(48)):
// the published (3.650461821, 3.65046168, 4.6204170507) rounded.
std::vector<Value> hs065() {
  double x1 = 3.650461725213036, x2 = x1, x3 = 4.620417555320009;
  return {{"x1", x1}, {"x2", x2}, {"x3", x3}, {"f", sq(x1 - x2) + sq(x1 + x2 - 10) / 9 + sq(x3 - 5)}};
}

// The KKT point to 16 digits: the published (1, 4.7429994, 3.8211503,
// 1.3794082) rounded leaves the product row 25 short by 9e-7.
std::vector<Value> hs071() {
  double x1 = 1, x2 = 4.742999637264417, x3 = 3.821149984184874, x4 = 1.379408293172672;
  return {{"x1", x1}, {"x2", x2}, {"x3", x3}, {"x4", x4}, {"f", x1 * x4 * (x1 + x2 + x3)}, {"p", x1 * x2 * x3 * x4}};
}

// x = y = W(1), where exp(-x) = -ln(x) = x.
std::vector<Value> lambertw() {
  double w = 0.5671432904097838;
  return {{"x", w}, {"y", w}, {"e", std::exp(-w)}, {"l", -std::log(w)}};
}

const NlpFile FILES[] = {
    {"hs006", 0.0, hs006, {{"x1", -1.2}, {"x2", 1}}},
    {"hs007", -std::sqrt(3.0), hs007, {{"x1", 2}, {"x2", 2}}},
    {"hs010", -1.0, hs010, {{"x1", -10}, {"x2", 10}}},
    {"hs021", -99.96, hs021, {{"x1", -1}, {"x2", -1}}},
    {"hs035", 1.0 / 9, hs035, {{"x1", 0.5}, {"x2", 0.5}, {"x3", 0.5}}},
    {"hs039", -1.0, hs039, {{"x1", 2}, {"x2", 2}, {"x3", 2}, {"x4", 2}}},
    // The implied bound x1 <= 1 (x1^3 <= 1 - x2^2) makes the barrier leave
    // the published start for the stationary point (0, 1, 0, 1) of value 0,
    // where f = -x1^3 x2^2 along the feasible curve has an inflection.
    {"hs040", -0.25, hs040, {{"x1", 0.8}, {"x2", 0.8}, {"x3", 0.8}, {"x4", 0.8}}, true},
    {"hs043", -44.0, hs043, {{"x1", 0}, {"x2", 0}, {"x3", 0}, {"x4", 0}}},
    {"hs065", 0.9535288567, hs065, {{"x1", -5}, {"x2", 5}, {"x3", 0}}},
    {"hs071", 17.0140173, hs071, {{"x1", 1}, {"x2", 5}, {"x3", 5}, {"x4", 1}}},
    {"lambertw", 2 * 0.5671432904097838, lambertw, {}},
};

std::string filename(const ::testing::TestParamInfo<NlpFile> &i) { return i.param.name; }

std::string pathof(const char *name) { return std::string(TVK_TEST_DATA) + "/nlp/" + name + ".lp"; }

// The derivative data the NL rows are evaluated with, built for the
// duration of a check when the model holds none.
struct DerivScope {
  Model *model;
  bool own;
  explicit DerivScope(Model *m) : model(m) {
    ProblemData *pd = m->pdata;
    own = pd->numnlconstrs > 0 && !pd->nlderiv;
    if (own) {
      EXPECT_EQ(newnlderivdata(m->env, pd->numvars, pd->numnlconstrs, pd->nlconstrs, 0, &pd->nlderiv), 0);
    }
  }
  ~DerivScope() {
    if (own) freenlderivdata(model->env, &model->pdata->nlderiv);
  }
};

// The objective and the largest row or bound violation of the model's NLP
// form at x.
struct Measure {
  double obj = 0;
  double rowviol = 1e100, colviol = 1e100;
  double violation() const { return std::max(rowviol, colviol); }
};

Measure measure(TVKmodel *m, const std::vector<double> &x) {
  Measure out;
  EXPECT_EQ(TVKupdatemodel(m), 0);
  Model *model = reinterpret_cast<Model *>(m);
  ProblemData *pd = model->pdata;
  EXPECT_EQ(static_cast<size_t>(pd->numvars), x.size());
  if (static_cast<size_t>(pd->numvars) != x.size()) return out;
  DerivScope scope(model);
  EXPECT_EQ(nlpmaxviolation(model, x.data(), &out.rowviol, &out.colviol), 0);
  out.obj = nlpobjval(model, pd->numvars, x.data(), nullptr);
  return out;
}

// Solves the k x k system M y = r in place by elimination with partial
// pivoting; false when M is singular.
bool solvedense(std::vector<double> &M, std::vector<double> &r, int k) {
  for (int c = 0; c < k; c++) {
    int p = c;
    for (int i = c + 1; i < k; i++)
      if (std::fabs(M[i * k + c]) > std::fabs(M[p * k + c])) p = i;
    if (std::fabs(M[p * k + c]) < 1e-12) return false;
    for (int j = 0; j < k; j++) std::swap(M[c * k + j], M[p * k + j]);
    std::swap(r[c], r[p]);
    for (int i = c + 1; i < k; i++) {
      double f = M[i * k + c] / M[c * k + c];
      for (int j = c; j < k; j++) M[i * k + j] -= f * M[c * k + j];
      r[i] -= f * r[c];
    }
  }
  for (int c = k - 1; c >= 0; c--) {
    for (int j = c + 1; j < k; j++) r[c] -= M[c * k + j] * r[j];
    r[c] /= M[c * k + c];
  }
  return true;
}

// A row or bound active at the point: its gradient and the sign its
// multiplier must have (+1 at a lower side, -1 at an upper side, 0 on an
// equality or a fixed column).
struct Active {
  std::string what;
  std::vector<double> grad;
  int side;
};

int sideof(double v, double lo, double up) {
  constexpr double ACTIVE = 1e-7;
  if (lo == up) return 0;
  if (lo > -1e30 && std::fabs(v - lo) <= ACTIVE) return 1;
  if (up < 1e30 && std::fabs(v - up) <= ACTIVE) return -1;
  return 2;  // not active
}

std::vector<Active> activeset(Model *model, const std::vector<double> &x) {
  int n = 0, m = 0;
  int64_t jac = 0, hess = 0;
  nlpgetshape(model, &n, nullptr, nullptr, nullptr, &m, nullptr, nullptr, &jac, &hess, nullptr);
  std::vector<double> lb(n), ub(n), lo(m + 1), up(m + 1), g(m + 1);
  nlpgetshape(model, &n, lb.data(), ub.data(), nullptr, &m, lo.data(), up.data(), &jac, &hess, nullptr);
  nlpconstrvals(model, m, n, x.data(), g.data(), nullptr);
  std::vector<int32_t> rows(jac + 1), cols(jac + 1);
  std::vector<double> vals(jac + 1), J(static_cast<size_t>(m) * n, 0.0);
  EXPECT_EQ(nlpjacobian(model, n, nullptr, rows.data(), cols.data(), nullptr, nullptr), jac);
  EXPECT_EQ(nlpjacobian(model, n, x.data(), nullptr, nullptr, vals.data(), nullptr), jac);
  for (int64_t e = 0; e < jac; e++) J[static_cast<size_t>(rows[e]) * n + cols[e]] += vals[e];
  std::vector<Active> act;
  for (int i = 0; i < m; i++) {
    int side = sideof(g[i], lo[i], up[i]);
    if (side != 2) act.push_back({"row " + std::to_string(i), {J.begin() + i * n, J.begin() + (i + 1) * n}, side});
  }
  for (int j = 0; j < n; j++) {
    int side = sideof(x[j], lb[j], ub[j]);
    if (side == 2) continue;
    act.push_back({std::string("bound of ") + model->pdata->varnames[j], std::vector<double>(n, 0.0), side});
    act.back().grad[j] = 1;
  }
  return act;
}

// First-order optimality at x: the least-squares multipliers of the
// active rows and bounds must reproduce the objective gradient, with the
// signs their sides allow. Returns the largest stationarity residual
// relative to 1 + the largest gradient entry.
double stationarity(TVKmodel *m, const std::vector<double> &x) {
  Model *model = reinterpret_cast<Model *>(m);
  DerivScope scope(model);
  int n = model->pdata->numvars;
  std::vector<double> grad(n);
  nlpobjgrad(model, n, x.data(), grad.data(), nullptr);
  std::vector<Active> act = activeset(model, x);
  int k = static_cast<int>(act.size());
  std::vector<double> M(static_cast<size_t>(k) * k), y(k);
  for (int a = 0; a < k; a++) {
    for (int b = 0; b < k; b++)
      for (int j = 0; j < n; j++) M[a * k + b] += act[a].grad[j] * act[b].grad[j];
    for (int j = 0; j < n; j++) y[a] += act[a].grad[j] * grad[j];
  }
  if (!solvedense(M, y, k)) {
    ADD_FAILURE() << "the active gradients are linearly dependent";
    return 1e100;
  }
  double res = 0, scale = 1;
  for (int j = 0; j < n; j++) {
    double r = grad[j];
    for (int a = 0; a < k; a++) r -= y[a] * act[a].grad[j];
    res = std::max(res, std::fabs(r));
    scale = std::max(scale, 1 + std::fabs(grad[j]));
  }
  for (int a = 0; a < k; a++)
    EXPECT_GE(act[a].side * y[a], -1e-8) << act[a].what << " has the multiplier " << y[a];
  return res / scale;
}

struct NlpModel {
  TVKenv *env = nullptr;
  TVKmodel *m = nullptr;
  NlpModel() {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
  }
  ~NlpModel() {
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
  bool read(const char *name) {
    int rc = TVKreadmodel(env, pathof(name).c_str(), &m);
    EXPECT_EQ(rc, 0) << TVKgeterrormsg(env);
    return rc == 0;
  }
  int numvars() {
    int n = -1;
    EXPECT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
    return n;
  }
  // The point in the model's column order; every column must be named
  // exactly once.
  std::vector<double> point(const std::vector<Value> &values) {
    int n = numvars();
    std::vector<double> x(static_cast<size_t>(std::max(n, 0)), std::nan(""));
    EXPECT_EQ(values.size(), x.size()) << "the point must give every column of the file";
    for (const Value &v : values) {
      int j = -1;
      EXPECT_EQ(TVKgetvarbyname(m, v.column, &j), 0);
      EXPECT_GE(j, 0) << "no column " << v.column;
      if (j < 0 || j >= n) continue;
      EXPECT_TRUE(std::isnan(x[j])) << v.column << " given twice";
      x[j] = v.value;
    }
    return x;
  }
};

struct NlpFiles : ::testing::TestWithParam<NlpFile> {};

TEST_P(NlpFiles, KnownOptimumHasTheObjectiveAndIsFeasible) {
  const NlpFile &f = GetParam();
  NlpModel nm;
  ASSERT_TRUE(nm.read(f.name));
  std::vector<double> x = nm.point(f.optimum());
  Measure at = measure(nm.m, x);
  EXPECT_NEAR(at.obj, f.fstar, TOL * (1 + std::fabs(f.fstar)));
  EXPECT_LE(at.rowviol, TOL);
  EXPECT_LE(at.colviol, TOL);
}

// f* is a local optimum of the file as written, not only a value reached
// at a feasible point: a loosened active row would leave the gradient
// without its multiplier.
TEST_P(NlpFiles, KnownOptimumIsAFirstOrderPoint) {
  const NlpFile &f = GetParam();
  NlpModel nm;
  ASSERT_TRUE(nm.read(f.name));
  std::vector<double> x = nm.point(f.optimum());
  ASSERT_EQ(TVKupdatemodel(nm.m), 0);
  EXPECT_LE(stationarity(nm.m, x), TOL);
}

INSTANTIATE_TEST_SUITE_P(, NlpFiles, ::testing::ValuesIn(FILES), filename);

// x^2 + y^2 <= 1 and x + y >= 3: on the disc x + y stays below sqrt(2).
// Each point leaves one of the rows by the amount worked out by hand.
TEST_F(NlpFiles, InfeasibleModelViolatesARowAtTrialPoints) {
  struct Trial {
    double x, y, rowviol;
  } trials[] = {
      {0.7, 0.7, 3 - 1.4},          // inside the disc, 1.6 short of the line
      {1.5, 1.5, 2.25 + 2.25 - 1},  // on the line, 3.5 outside the disc
      {0.0, 0.0, 3.0},              // the centre, 3 short of the line
  };
  NlpModel nm;
  ASSERT_TRUE(nm.read("infeasible"));
  for (const Trial &t : trials) {
    SCOPED_TRACE(testing::Message() << "(" << t.x << ", " << t.y << ")");
    Measure at = measure(nm.m, nm.point({{"x", t.x}, {"y", t.y}, {"w", t.x * t.x + t.y * t.y}}));
    EXPECT_NEAR(at.rowviol, t.rowviol, 1e-12);
    EXPECT_EQ(at.colviol, 0.0);
    EXPECT_DOUBLE_EQ(at.obj, t.x + t.y);
  }
}

// Solves to local optimality with the user's defaults otherwise. Disabled
// until the local NLP solver is built.
struct NlpSolve : ::testing::TestWithParam<NlpFile> {};

// Solves the file with OptimalityTarget 1 (and, with asnlp, the convex
// models too through the nonlinear barrier) from its published start and
// checks the published optimum; the barrier's iteration count is returned.
void solvefile(const NlpFile &f, bool asnlp, int *iterations) {
  NlpModel nm;
  ASSERT_TRUE(nm.read(f.name));
  ASSERT_EQ(TVKsetintparam(TVKgetenv(nm.m), "OptimalityTarget", 1), 0);
  if (f.unpresolved) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(nm.m), "Presolve", 0), 0);
  }
  if (asnlp) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(nm.m), "TORV_PAR_FORCENLP", 1), 0);
  }
  for (const Value &v : f.start) {
    int j = -1;
    ASSERT_EQ(TVKgetvarbyname(nm.m, v.column, &j), 0);
    ASSERT_EQ(TVKsetdblattrelement(nm.m, "PStart", j, v.value), 0);
  }
  ASSERT_EQ(TVKoptimize(nm.m), 0) << TVKgeterrormsg(nm.env);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(nm.m, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(nm.m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, f.fstar, TOL * (1 + std::fabs(f.fstar)));
  int n = nm.numvars();
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetdblattrarray(nm.m, "X", 0, n, x.data()), 0);
  Measure at = measure(nm.m, x);
  EXPECT_NEAR(at.obj, obj, TOL * (1 + std::fabs(obj)));
  EXPECT_LE(at.violation(), TOL);
  ASSERT_EQ(TVKgetintattr(nm.m, "NLBarIterCount", iterations), 0);
  EXPECT_LE(*iterations, 50);
}

TEST_P(NlpSolve, ReachesThePublishedOptimum) {
  int iterations = -1;
  solvefile(GetParam(), false, &iterations);
  RecordProperty("iterations", iterations);
}

// Every file, the convex quadratic ones included, through the barrier.
TEST_P(NlpSolve, ReachesThePublishedOptimumAsAnNlp) {
  int iterations = -1;
  solvefile(GetParam(), true, &iterations);
  EXPECT_GT(iterations, 0);
  RecordProperty("iterations", iterations);
}

INSTANTIATE_TEST_SUITE_P(, NlpSolve, ::testing::ValuesIn(FILES), filename);

TEST_F(NlpSolve, InfeasibleModelIsNotReportedOptimal) {
  NlpModel nm;
  ASSERT_TRUE(nm.read("infeasible"));
  ASSERT_EQ(TVKsetintparam(TVKgetenv(nm.m), "OptimalityTarget", 1), 0);
  // Infeasibility is a status, not an error.
  ASSERT_EQ(TVKoptimize(nm.m), 0) << TVKgeterrormsg(nm.env);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(nm.m, "Status", &status), 0);
  EXPECT_NE(status, TVK_OPTIMAL);
}

}  // namespace
