// LPs on which the dual simplex once failed, from the shared regression
// folder: random sparse rows whose coefficients spread from 1e-7 to 1e7,
// each with an answer known by construction. They are solved through the
// public calls with the dual simplex and checked against the model's own
// data, read back through the query calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// A file of the shared regression folder beside the source tree, or beside
// the folder of work trees the source tree stands in; "" when missing.
std::string regressionfile(const std::string &name) {
  for (const char *rel : {"/lp-regressions/", "/../../../shared/data/lp-regressions/"}) {
    std::string f = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + name).lexically_normal().string();
    if (std::filesystem::exists(f)) return f;
  }
  return "";
}

// The model as read, column-wise, in its own units and sense.
struct Data {
  int n = 0, m = 0, sense = 1;
  double objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string rsense;
  std::vector<int> beg, ind;
  std::vector<double> val;
};

// Largest violations, each relative to the size of what it measures.
struct Violations {
  double primal = 0, dualsign = 0, dualres = 0, compl_ = 0;
};

struct LpRegressions : ModelHost {
  // Reads the file with the dual simplex on one thread; false (and a
  // skip) when the shared data is not there.
  bool load(const char *name, int method, int presolve) {
    std::string f = regressionfile(name);
    if (f.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    TVKenv *e = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(e, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    // The dual once went round without end on these models, past every
    // limit: the test would wait for ever rather than fail.
    EXPECT_EQ(TVKsetdblparam(e, "TimeLimit", 60), 0);
    return true;
  }

  Data data() {
    Data d;
    d.n = intattr("NumVars");
    d.m = intattr("NumConstrs");
    d.sense = intattr("ModelSense");
    d.objcon = dblattr("ObjCon");
    d.obj = dbls("Obj");
    d.lb = dbls("LB");
    d.ub = dbls("UB");
    d.rhs = dbls("RHS");
    d.rsense = chars("Sense");
    int nz = 0;
    EXPECT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, d.n), 0);
    d.beg.assign(d.n + 1, 0);
    d.ind.assign(nz + 1, 0);
    d.val.assign(nz + 1, 0);
    EXPECT_EQ(TVKgetvars(model, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, d.n), 0);
    d.beg[d.n] = nz;
    return d;
  }

  // The optimality conditions of x and the row duals pi in the host's
  // terms; the reduced costs are formed from pi here, not read.
  static Violations check(const Data &d, const std::vector<double> &x, const std::vector<double> &pi) {
    Violations v;
    const double big = 1e30, tol = 1e-6;
    std::vector<double> act(d.m, 0.0), actsize(d.m, 1.0);
    for (int j = 0; j < d.n; j++) {
      double r = d.obj[j], rsize = std::max(1.0, std::fabs(d.obj[j]));
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        int i = d.ind[e];
        act[i] += d.val[e] * x[j];
        actsize[i] = std::max(actsize[i], std::fabs(d.val[e] * x[j]));
        r -= d.val[e] * pi[i];
        rsize = std::max(rsize, std::fabs(d.val[e] * pi[i]));
      }
      double l = d.lb[j], u = d.ub[j], scale = std::max(1.0, std::fabs(x[j]));
      v.primal = std::max({v.primal, (l - x[j]) / scale, (x[j] - u) / scale});
      // In minimisation form: r >= 0 away from an upper bound, <= 0 away
      // from a lower one; a nonzero r holds x at the bound it points to.
      double drc = d.sense * r;
      double up = u >= big ? big : u - x[j], low = l <= -big ? big : x[j] - l;
      if (up > tol * scale) v.dualsign = std::max(v.dualsign, -drc / rsize);
      if (low > tol * scale) v.dualsign = std::max(v.dualsign, drc / rsize);
      double dist = drc > 0 ? low : drc < 0 ? up : 0.0;
      if (dist < big) v.compl_ = std::max(v.compl_, std::fabs(drc) * dist / rsize / scale);
    }
    for (int i = 0; i < d.m; i++) {
      double s = d.rhs[i] - act[i], scale = std::max(actsize[i], std::fabs(d.rhs[i]));
      char c = d.rsense[i];
      double viol = c == '=' ? std::fabs(s) : c == '<' ? -s : s;
      v.primal = std::max(v.primal, viol / scale);
      double dpi = d.sense * pi[i];
      if (c == '<') v.dualsign = std::max(v.dualsign, dpi);
      if (c == '>') v.dualsign = std::max(v.dualsign, -dpi);
      if (c != '=') v.compl_ = std::max(v.compl_, std::fabs(dpi * s) / scale);
    }
    return v;
  }
};

// The dual, with and without presolve, and the automatic choice.
struct Setting {
  int method, presolve;
};
const Setting SETTINGS[] = {{1, 0}, {1, -1}, {-1, 0}, {-1, -1}};

TEST_F(LpRegressions, TheDualEndsOnTheHangModelAtItsOptimum) {
  // The final tightened phase of the dual held free variables at
  // artificial bounds of size 1e30, the reduced costs grew past 1e37, and
  // the best rejected row, taken up again, found no entering variable and
  // was rejected again, turn after turn, without a limit check.
  const double optimum = 9.428195964e9;
  for (const Setting &r : SETTINGS) {
    SCOPED_TRACE(testing::Message() << "Method " << r.method << ", Presolve " << r.presolve);
    if (!load("wide-dual-hang.mps.gz", r.method, r.presolve)) GTEST_SKIP() << "no regression data";
    // The data spread over fourteen orders of magnitude: the tolerances of
    // the scaled solve leave whole units of violation in the columns that
    // scaling shrank most, and the solve without scaling that the driver
    // then runs must have the iterations it needs to put that right.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "TORV_PAR_UNSCALEDVIO", 1), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    EXPECT_LT(dblattr("Runtime"), 30.0);
    Data d = data();
    std::vector<double> x = dbls("X"), pi = dbls("Pi");
    double objval = d.objcon;
    for (int j = 0; j < d.n; j++) objval += d.obj[j] * x[j];
    EXPECT_NEAR(objval, optimum, 1e-9 * optimum);
    EXPECT_NEAR(dblattr("ObjVal"), optimum, 1e-9 * optimum);
    Violations v = check(d, x, pi);
    EXPECT_LE(v.primal, 1e-6);
    EXPECT_LE(v.dualsign, 1e-6);
    // A product of two quantities that each meet their tolerance.
    EXPECT_LE(v.compl_, 1e-5);
  }
}

TEST_F(LpRegressions, TheDualProvesTheUnboundedModelUnbounded) {
  // Column C600 is the negative of C474 and their costs add up to more
  // than zero in a maximisation: x474 = x600 = t is an improving ray from
  // any feasible point. The dual held C600 at an artificial bound, handed
  // the LP to the primal simplex, which handed it back, until a relaxed
  // tolerance called it optimal with a dual violation.
  for (const Setting &r : SETTINGS) {
    SCOPED_TRACE(testing::Message() << "Method " << r.method << ", Presolve " << r.presolve);
    if (!load("wide-unbounded.mps.gz", r.method, r.presolve)) GTEST_SKIP() << "no regression data";
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    // Presolve's dual reductions may decide the model first; their verdict
    // is "infeasible or unbounded" (4) while DualReductions is on.
    if (r.presolve != 0)
      EXPECT_TRUE(intattr("Status") == 5 || intattr("Status") == 4) << intattr("Status");
    else
      EXPECT_EQ(intattr("Status"), 5);
  }
  // With presolve and InfUnbdInfo 1 the model is solved without presolve to
  // a definite answer.
  ASSERT_TRUE(load("wide-unbounded.mps.gz", -1, -1));
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "InfUnbdInfo", 1), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(intattr("Status"), 5);
  // The ray the dual reports: A r within the row senses, r within the
  // bounds' directions and an objective that grows along it.
  ASSERT_TRUE(load("wide-unbounded.mps.gz", 1, 0));
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "InfUnbdInfo", 1), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  ASSERT_EQ(intattr("Status"), 5);
  Data d = data();
  std::vector<double> ray = dbls("UnbdRay");
  double gain = 0, size = 0;
  std::vector<double> ar(d.m, 0.0), arsize(d.m, 0.0);
  for (int j = 0; j < d.n; j++) {
    gain += d.sense * -d.obj[j] * ray[j];
    size = std::max(size, std::fabs(ray[j]));
    if (ray[j] > 0) {
      EXPECT_GE(d.ub[j], 1e30) << "column " << j;
    } else if (ray[j] < 0) {
      EXPECT_LE(d.lb[j], -1e30) << "column " << j;
    }
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      ar[d.ind[e]] += d.val[e] * ray[j];
      arsize[d.ind[e]] = std::max(arsize[d.ind[e]], std::fabs(d.val[e] * ray[j]));
    }
  }
  ASSERT_GT(size, 0);
  EXPECT_GT(gain, 0);
  for (int i = 0; i < d.m; i++) {
    double tol = 1e-9 * std::max(1.0, arsize[i]);
    char c = d.rsense[i];
    if (c == '=' || c == '<') {
      EXPECT_LE(ar[i], tol) << "row " << i;
    }
    if (c == '=' || c == '>') {
      EXPECT_GE(ar[i], -tol) << "row " << i;
    }
  }
}

}  // namespace
