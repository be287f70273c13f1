// Badly scaled LPs (coefficients from 1e-7 to 1e7, each with an answer known
// by construction) solved by the primal and by the dual simplex without
// presolve. An answer reported optimal must hold in the model's own units,
// checked here from the model data: bounds and rows within FeasibilityTol,
// reduced costs that are c - A^T pi with the right signs within
// OptimalityTol, row duals of the right signs and zero on rows that are not
// tight. An LP with an improving ray must come back unbounded, with a ray
// that the model data confirm, not as an optimum whose duals have the wrong
// signs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// The rounding of a sum of double products, relative to the sum of their
// magnitudes: far above what the additions of a few terms can lose.
constexpr double ROUNDING = 1e-14;

struct Case {
  const char *file;
  int method;
  double objective;  // the published optimum, for an optimal case
};

std::ostream &operator<<(std::ostream &o, const Case &c) { return o << c.file << " Method " << c.method; }

struct LpUnscaled : ModelHost, ::testing::WithParamInterface<Case> {
  int n = 0, m = 0, sense = 1;
  double feastol = 0, opttol = 0, objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string rsense;
  std::vector<Entries> cols;

  // Reads the instance and its data; false when the shared data are absent.
  bool read(const Case &c) {
    std::string f = shareddatafile("lp-regressions", c.file);
    if (f.empty()) return false;
    TVKmodel *mm = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &mm), 0) << f;
    adopt(mm);
    n = intattr("NumVars");
    m = intattr("NumConstrs");
    sense = intattr("ModelSense");
    objcon = dblattr("ObjCon");
    obj = dbls("Obj");
    lb = dbls("LB");
    ub = dbls("UB");
    rhs = dbls("RHS");
    rsense = chars("Sense");
    for (int j = 0; j < n; j++) cols.push_back(column(j));
    TVKenv *me = TVKgetenv(model);
    EXPECT_EQ(TVKgetdblparam(me, "FeasibilityTol", &feastol), 0);
    EXPECT_EQ(TVKgetdblparam(me, "OptimalityTol", &opttol), 0);
    EXPECT_EQ(TVKsetintparam(me, "Method", c.method), 0);
    EXPECT_EQ(TVKsetintparam(me, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(me, "Threads", 1), 0);
    EXPECT_EQ(TVKsetintparam(me, "InfUnbdInfo", 1), 0);
    return true;
  }
  bool finite(double v) const { return std::fabs(v) < 1e30; }

  // What the model data say is wrong with an optimal answer; "" when it
  // holds in the model's units.
  std::string checkoptimal(const std::vector<double> &x, const std::vector<double> &pi,
                           const std::vector<double> &rc, double objval) {
    std::ostringstream err;
    std::vector<double> act(m, 0.0), actsize(m, 0.0);
    double cx = objcon, cxsize = std::fabs(objcon);
    for (int j = 0; j < n; j++) {
      if (x[j] < lb[j] - feastol || x[j] > ub[j] + feastol)
        err << "x" << j << " = " << x[j] << " off [" << lb[j] << ", " << ub[j] << "]; ";
      cx += obj[j] * x[j];
      cxsize += std::fabs(obj[j] * x[j]);
      double atpi = 0, atpisize = 0;
      for (auto &e : cols[j]) {
        act[e.first] += e.second * x[j];
        actsize[e.first] += std::fabs(e.second * x[j]);
        atpi += e.second * pi[e.first];
        atpisize += std::fabs(e.second * pi[e.first]);
      }
      double size = std::fabs(obj[j]) + atpisize;
      if (std::fabs(obj[j] - atpi - rc[j]) > opttol + ROUNDING * size)
        err << "RC" << j << " = " << rc[j] << " is not c - A^T pi = " << obj[j] - atpi << "; ";
      // In minimisation terms RC >= 0 unless at the upper bound, <= 0
      // unless at the lower bound.
      double d = sense * rc[j];
      bool atlb = x[j] <= lb[j] + feastol, atub = x[j] >= ub[j] - feastol;
      if ((!atub && d < -opttol) || (!atlb && d > opttol))
        err << "RC" << j << " = " << rc[j] << " has the wrong sign at x = " << x[j] << "; ";
    }
    for (int i = 0; i < m; i++) {
      double room = feastol + ROUNDING * actsize[i], d = act[i] - rhs[i];
      if ((rsense[i] != '>' && d > room) || (rsense[i] != '<' && d < -room))
        err << "row " << i << " " << rsense[i] << " broken by " << d << "; ";
      double y = sense * pi[i];
      if ((rsense[i] == '<' && y > opttol) || (rsense[i] == '>' && y < -opttol))
        err << "Pi" << i << " = " << pi[i] << " has the wrong sign; ";
      if (std::fabs(d) > room && std::fabs(y) > opttol)
        err << "Pi" << i << " = " << pi[i] << " on a row with slack " << d << "; ";
    }
    if (std::fabs(cx - objval) > 1e-9 * (1 + cxsize)) err << "ObjVal " << objval << " but c x = " << cx << "; ";
    return err.str();
  }

  // What is wrong with a ray that should prove the LP unbounded: it must
  // improve the objective and keep every row and bound satisfied however
  // far the point moves along it.
  std::string checkray(const std::vector<double> &r) {
    std::ostringstream err;
    double big = 0;
    for (double v : r) big = std::max(big, std::fabs(v));
    if (big == 0) return "the ray is zero";
    double cr = 0, crsize = 0;
    std::vector<double> ar(m, 0.0), arsize(m, 0.0);
    for (int j = 0; j < n; j++) {
      double t = 1e-9 * big;
      if ((finite(lb[j]) && r[j] < -t) || (finite(ub[j]) && r[j] > t)) err << "ray leaves the bounds of x" << j << "; ";
      cr += obj[j] * r[j];
      crsize += std::fabs(obj[j] * r[j]);
      for (auto &e : cols[j]) {
        ar[e.first] += e.second * r[j];
        arsize[e.first] += std::fabs(e.second * r[j]);
      }
    }
    if (!(sense * cr < -1e-9 * crsize)) err << "c^T ray = " << cr << " does not improve; ";
    for (int i = 0; i < m; i++) {
      double t = 1e-9 * arsize[i];
      if ((rsense[i] != '>' && ar[i] > t) || (rsense[i] != '<' && ar[i] < -t))
        err << "ray breaks row " << i << " by " << ar[i] << "; ";
    }
    return err.str();
  }
};

// Optimal by construction; the scaled simplex ended with bounds broken in the
// model's units (by 6.7 with the dual on the first, by 0.22 of a bound with
// the primal on the second), reported optimal all the same.
struct LpUnscaledOptimal : LpUnscaled {};

TEST_P(LpUnscaledOptimal, AnOptimalAnswerHoldsInTheModelsUnits) {
  const Case &c = GetParam();
  if (!read(c)) GTEST_SKIP() << "lp-regressions/" << c.file << " is not in the shared data";
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  ASSERT_EQ(intattr("Status"), TVK_OPTIMAL);
  double objval = dblattr("ObjVal");
  EXPECT_NEAR(objval, c.objective, 1e-9 * std::fabs(c.objective));
  EXPECT_EQ(checkoptimal(dbls("X"), dbls("Pi"), dbls("RC"), objval), "");
  // The quality attributes measure the same answer in the same units.
  EXPECT_LE(dblattr("BoundVio"), feastol);
  EXPECT_LE(dblattr("ConstrVio"), feastol);
  EXPECT_LT(dblattr("DualVio"), opttol);
}

INSTANTIATE_TEST_SUITE_P(Wide, LpUnscaledOptimal,
                         ::testing::Values(Case{"wide-bounds.mps.gz", 0, 1.657438587e9},
                                           Case{"wide-bounds.mps.gz", 1, 1.657438587e9},
                                           Case{"wide-dual-hang.mps.gz", 0, 9.428195964e9}));

// Unbounded by construction (one column is the negative of another); the
// dual ended at a basis whose duals break their signs by 6.3 in the model's
// units and reported it optimal.
struct LpUnscaledUnbounded : LpUnscaled {};

TEST_P(LpUnscaledUnbounded, AWrongSignedOptimumIsNotReported) {
  const Case &c = GetParam();
  if (!read(c)) GTEST_SKIP() << "lp-regressions/" << c.file << " is not in the shared data";
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  ASSERT_EQ(intattr("Status"), TVK_UNBOUNDED);
  EXPECT_EQ(checkray(dbls("UnbdRay")), "");
}

INSTANTIATE_TEST_SUITE_P(Wide, LpUnscaledUnbounded,
                         ::testing::Values(Case{"wide-unbounded.mps.gz", 0, 0}, Case{"wide-unbounded.mps.gz", 1, 0}));

}  // namespace
