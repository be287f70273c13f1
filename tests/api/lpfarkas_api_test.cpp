// Infeasibility verdicts and their certificates through the public calls,
// checked from the model data: an LP infeasible by less than the
// feasibility tolerance is optimal for the primal simplex too, and the
// Farkas dual of an infeasible LP is a proof, with the sign at every
// infinite bound that keeps its bound term finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../io/netlibsolve.h"
#include "torvek_c.h"

namespace {

struct Lp {
  std::vector<double> obj, lb, ub, rhs;
  std::string sense;
  std::vector<int> beg, ind;
  std::vector<double> val;
  int n() const { return static_cast<int>(obj.size()); }
  int m() const { return static_cast<int>(rhs.size()); }
};

// The data of a loaded model, read back through the public calls.
Lp readback(TVKmodel *model) {
  Lp d;
  int n = 0, m = 0, nz = 0;
  EXPECT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
  EXPECT_EQ(TVKgetintattr(model, "NumConstrs", &m), 0);
  d.obj.resize(n), d.lb.resize(n), d.ub.resize(n), d.rhs.resize(m), d.sense.resize(m);
  EXPECT_EQ(TVKgetdblattrarray(model, "Obj", 0, n, d.obj.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(model, "LB", 0, n, d.lb.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(model, "UB", 0, n, d.ub.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(model, "RHS", 0, m, d.rhs.data()), 0);
  EXPECT_EQ(TVKgetcharattrarray(model, "Sense", 0, m, d.sense.data()), 0);
  EXPECT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, n), 0);
  d.beg.resize(n + 1), d.ind.resize(std::max(nz, 1)), d.val.resize(std::max(nz, 1));
  EXPECT_EQ(TVKgetvars(model, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, n), 0);
  d.beg[n] = nz;
  return d;
}

// The sign of a sum of products of doubles, exactly: each product is exact
// in binary128, and the sum is kept as a nonoverlapping expansion.
int exactsign(const std::vector<__float128> &terms) {
  std::vector<__float128> e;
  for (__float128 b : terms) {
    std::vector<__float128> f;
    for (__float128 a : e) {
      __float128 s = a + b, bv = s - a, av = s - bv, err = (a - av) + (b - bv);
      if (err != 0) f.push_back(err);
      b = s;
    }
    if (b != 0) f.push_back(b);
    e.swap(f);
  }
  return e.empty() ? 0 : (e.back() > 0 ? 1 : -1);
}

// "" when y (taken with the given sign) proves the LP infeasible: y_i >= 0
// on '<' and <= 0 on '>' rows with no tolerance, and min over the bounds of
// y^T A x above y^T b. At an infinite bound the entry (A^T y)_j must have
// the sign that keeps the bound term finite: its exact sign, wrong only
// where the entry is zero up to the rounding of y to double (two unit
// roundoffs of the sum of its terms |a_ij y_i|). gap: min y^T A x - y^T b.
std::string farkasfails(const Lp &d, const std::vector<double> &y, double sign, double *gap) {
  std::string err;
  double yb = 0, low = 0, size = 0;
  for (int i = 0; i < d.m(); i++) {
    double v = sign * y[i];
    if ((d.sense[i] == '<' && v < 0) || (d.sense[i] == '>' && v > 0)) err += "y" + std::to_string(i) + " sign; ";
    yb += v * d.rhs[i];
    size += std::fabs(v * d.rhs[i]);
  }
  for (int j = 0; j < d.n(); j++) {
    std::vector<__float128> terms;
    double a = 0, terms1 = 0;
    __float128 sum = 0;
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      double t = sign * y[d.ind[e]] * d.val[e];
      terms.push_back(static_cast<__float128>(sign * y[d.ind[e]]) * static_cast<__float128>(d.val[e]));
      sum += terms.back();
      a += t;
      terms1 += std::fabs(t);
    }
    int s = exactsign(terms);
    if (s == 0) continue;
    double bound = s > 0 ? d.lb[j] : d.ub[j];
    if (std::fabs(bound) >= 1e30) {
      if (!((sum < 0 ? -sum : sum) <= 2 * 0x1p-53 * static_cast<__float128>(terms1)))
        err += "column " + std::to_string(j) + " unbounded (" + std::to_string(a) + " of " + std::to_string(terms1) + "); ";
      continue;
    }
    low += a * bound;
    size += std::fabs(a * bound);
  }
  *gap = low - yb;
  if (!(low - yb > 1e-9 * (1 + size))) err += "no gap; ";
  return err;
}

struct Solved {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  Solved() {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
  }
  ~Solved() {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  void load(const Lp &d) {
    std::vector<int> len;
    for (int j = 0; j < d.n(); j++) len.push_back(d.beg[j + 1] - d.beg[j]);
    Lp c = d;
    ASSERT_EQ(TVKloadmodel(env, &model, "lp", c.n(), c.m(), 1, 0.0, c.obj.data(), c.sense.c_str(), c.rhs.data(),
                           c.beg.data(), len.data(), c.ind.data(), c.val.data(), c.lb.data(), c.ub.data(), nullptr,
                           nullptr, nullptr),
              0);
  }
  // Presolve off unless asked; with it on, without dual reductions, so
  // that an infeasible verdict stays one and carries its proof.
  void solve(int method, int quad, int presolve = 0) {
    TVKenv *me = TVKgetenv(model);
    ASSERT_EQ(TVKsetintparam(me, "Method", method), 0);
    ASSERT_EQ(TVKsetintparam(me, "Quad", quad), 0);
    ASSERT_EQ(TVKsetintparam(me, "Presolve", presolve), 0);
    if (presolve != 0) {
      ASSERT_EQ(TVKsetintparam(me, "DualReductions", 0), 0);
    }
    ASSERT_EQ(TVKsetintparam(me, "InfUnbdInfo", 1), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
  }
  int status() {
    int s = -1;
    EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
    return s;
  }
  std::vector<double> dbls(const char *name, int count) {
    std::vector<double> v(static_cast<size_t>(count));
    EXPECT_EQ(TVKgetdblattrarray(model, name, 0, count, v.data()), 0) << name;
    return v;
  }
};

// Two columns x, y >= 0 and the rows of one case, column-wise.
Lp twocolumns(std::vector<double> obj, std::vector<double> ub, const std::vector<std::vector<double>> &rows,
              std::string sense, std::vector<double> rhs) {
  Lp d;
  d.obj = obj, d.lb = {0, 0}, d.ub = ub, d.sense = sense, d.rhs = rhs;
  for (int j = 0; j < 2; j++) {
    d.beg.push_back(static_cast<int>(d.ind.size()));
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i][j] != 0) d.ind.push_back(static_cast<int>(i)), d.val.push_back(rows[i][j]);
  }
  d.beg.push_back(static_cast<int>(d.ind.size()));
  return d;
}

// LPs infeasible by v in exact terms with 1e-9 < v < 1e-6 (between a
// thousandth of the feasibility tolerance and the tolerance itself), and
// the optimum a point within the tolerance reaches.
struct NearCase {
  const char *name;
  Lp d;
  double optimum;
};

std::vector<NearCase> nearlyfeasible() {
  const double inf = 1e100;
  std::vector<NearCase> cases;
  for (double v : {5e-7, 5e-9}) {
    // x + y >= 1 and x + y <= 1 - v, x - y <= 0.5: min x + 2y = 1.25.
    cases.push_back({"row above row", twocolumns({1, 2}, {inf, inf}, {{1, 1}, {1, 1}, {1, -1}}, "><<", {1, 1 - v, 0.5}),
                     1.25});
    // x + y <= 1 and x + y >= 1 + v, the other direction.
    cases.push_back({"row below row", twocolumns({1, 2}, {inf, inf}, {{1, 1}, {1, 1}, {1, -1}}, "<><", {1, 1 + v, 0.5}),
                     1.25});
    // 2x + y >= 2 over x <= 1 - v/2 and y <= v/2 (short by v/2): min x + 3y = 1.
    cases.push_back({"row against bounds", twocolumns({1, 3}, {1 - v / 2, v / 2}, {{2, 1}}, ">", {2}), 1.0});
  }
  return cases;
}

// Feasible by the user's measure, so the primal simplex must report the
// optimum, in double and in binary128.
TEST(LpFarkas, ThePrimalTakesAnInfeasibilityWithinTheToleranceForFeasible) {
  for (const NearCase &c : nearlyfeasible()) {
    for (int quad : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << c.d.rhs[0] << " " << c.d.ub[0] << ", Quad " << quad);
      Solved s;
      s.load(c.d);
      s.solve(0, quad);
      ASSERT_EQ(s.status(), 2);
      std::vector<double> x = s.dbls("X", 2);
      double cx = 0;
      for (int j = 0; j < 2; j++) {
        EXPECT_GE(x[j], c.d.lb[j] - 1e-6);
        EXPECT_LE(x[j], c.d.ub[j] + 1e-6);
        cx += c.d.obj[j] * x[j];
      }
      for (int i = 0; i < c.d.m(); i++) {
        double ax = 0;
        for (int j = 0; j < 2; j++)
          for (int e = c.d.beg[j]; e < c.d.beg[j + 1]; e++)
            if (c.d.ind[e] == i) ax += c.d.val[e] * x[j];
        if (c.d.sense[i] != '>') {
          EXPECT_LE(ax, c.d.rhs[i] + 1e-6) << "row " << i;
        }
        if (c.d.sense[i] != '<') {
          EXPECT_GE(ax, c.d.rhs[i] - 1e-6) << "row " << i;
        }
      }
      EXPECT_NEAR(cx, c.optimum, 1e-5);
    }
  }
}

// The same LPs with a free column of cost -1 and no entries: unbounded by
// the user's measure (a point within the tolerance plus that column). The
// primal meets the ray at the user's tolerances, and the infeasibility its
// tightened pass then proves holds only at the tightened ones: the ray
// must stand.
TEST(LpFarkas, ThePrimalTakesARayFromAPointWithinTheTolerance) {
  for (NearCase c : nearlyfeasible()) {
    c.d.obj.push_back(-1);
    c.d.lb.push_back(-1e100);
    c.d.ub.push_back(1e100);
    c.d.beg.push_back(c.d.beg.back());
    for (int quad : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << c.d.rhs[0] << " " << c.d.ub[0] << ", Quad " << quad);
      Solved s;
      s.load(c.d);
      s.solve(0, quad);
      ASSERT_EQ(s.status(), 5);
      std::vector<double> r = s.dbls("UnbdRay", 3);
      // Only the free column can move along a ray: the others are bounded
      // below by their rows and bounds, and the cost must fall.
      EXPECT_EQ(r[0], 0.0);
      EXPECT_EQ(r[1], 0.0);
      EXPECT_GT(r[2], 0.0);
    }
  }
}

// Random sparse rows whose coefficients spread from 1e-7 to 1e7, infeasible
// by construction: the dual's certificate once had a column at an infinite
// bound with (A^T y)_j = -2.04e-5 against terms of 2.07e-5; with presolve
// on, the primal's verdict on the model itself, reached from the uncrushed
// basis in binary128, kept a vector with wrong signs on seven rows and
// four columns; after PDHG the simplex that forms the certificate had one
// on the last row, which bounds the objective. Each method with presolve off and on:
// the certificate of the model itself.
TEST(LpFarkas, TheCertificateOfAWidelyScaledInfeasibleLpIsAProof) {
  std::string file = tvktest::netlibfolder();
  if (file.empty()) GTEST_SKIP() << "no shared data";
  file += "/../lp-regressions/wide-infeasible.mps.gz";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  for (int presolve : {0, -1}) {
    for (int method : {0, 1, 6}) {
      SCOPED_TRACE(testing::Message() << "Method " << method << ", Presolve " << presolve);
      Solved s;
      ASSERT_EQ(TVKreadmodel(s.env, file.c_str(), &s.model), 0);
      s.solve(method, -1, presolve);
      ASSERT_EQ(s.status(), 3);
      Lp d = readback(s.model);
      std::vector<double> y = s.dbls("FarkasDual", d.m());
      double proof = 0;
      ASSERT_EQ(TVKgetdblattr(s.model, "FarkasProof", &proof), 0);
      double gap = 0, othergap = 0;
      std::string plus = farkasfails(d, y, 1, &gap), minus = farkasfails(d, y, -1, &othergap);
      if (!minus.empty()) {
        EXPECT_EQ(plus, "");
      } else {
        gap = othergap;
      }
      EXPECT_GT(gap, 0);
      // The proof is the violation the certificate shows: at least its gap.
      EXPECT_GE(proof, gap - 1e-9 * (1 + gap));
    }
  }
}

}  // namespace
