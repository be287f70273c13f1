// Netlib LPs solved through the public calls with the primal and with the
// dual simplex: the values X, Slack, Pi and RC a host reads are checked for
// primal feasibility, dual feasibility and complementarity against the
// model's own data (read back through the query calls), and the objective
// against the published optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../io/netlibsolve.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

std::map<std::string, double> netliboptima() { return tvktest::publishedoptima(tvktest::netlibfolder()); }

// The model as the host gave it, read back through the public calls.
struct Data {
  int n = 0, m = 0, sense = 1;
  double objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string rsense;
  std::vector<int> beg, ind;  // column-wise
  std::vector<double> val;
};

// Largest violations, each relative to the size of what it measures but
// for rows and rowdef: the rows' violation by X and the difference of Slack
// from the right-hand side less the activity of X, both in the model's own
// units, as the feasibility tolerance measures them.
struct Violations {
  double primal = 0, rows = 0, rowdef = 0, dualres = 0, dualsign = 0, compl_ = 0;
};

struct NetlibResults : ModelHost {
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

  // The optimality conditions in the host's terms: a minimisation has
  // Pi <= 0 on '<' rows, >= 0 on '>' rows, RC >= 0 away from an upper bound
  // and <= 0 away from a lower one; a maximisation the opposite signs.
  Violations check(const Data &d, const std::vector<double> &x, const std::vector<double> &slack,
                   const std::vector<double> &pi, const std::vector<double> &rc) {
    Violations v;
    const double big = 1e30, tol = 1e-6;
    std::vector<double> act(d.m, 0.0), actsize(d.m, 1.0);
    for (int j = 0; j < d.n; j++) {
      double r = d.obj[j], rsize = std::fabs(d.obj[j]);
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        int i = d.ind[e];
        act[i] += d.val[e] * x[j];
        actsize[i] = std::max(actsize[i], std::fabs(d.val[e] * x[j]));
        r -= d.val[e] * pi[i];
        rsize = std::max(rsize, std::fabs(d.val[e] * pi[i]));
      }
      v.dualres = std::max(v.dualres, std::fabs(r - rc[j]) / std::max(1.0, rsize));
      double l = d.lb[j], u = d.ub[j], scale = std::max(1.0, std::fabs(x[j]));
      v.primal = std::max({v.primal, (l - x[j]) / scale, (x[j] - u) / scale});
      double up = u >= big ? big : u - x[j], low = l <= -big ? big : x[j] - l;
      double drc = d.sense * r;  // in minimisation form
      if (up > tol * scale) v.dualsign = std::max(v.dualsign, -drc / std::max(1.0, rsize));
      if (low > tol * scale) v.dualsign = std::max(v.dualsign, drc / std::max(1.0, rsize));
      // The distance to the bound the reduced cost holds the column at (a
      // missing bound is a wrong sign, measured above).
      double dist = drc > 0 ? low : drc < 0 ? up : 0.0;
      if (dist < big) v.compl_ = std::max(v.compl_, std::fabs(drc) * dist / std::max(1.0, rsize));
    }
    for (int i = 0; i < d.m; i++) {
      double s = d.rhs[i] - act[i], scale = std::max(actsize[i], std::fabs(d.rhs[i]));
      v.rowdef = std::max(v.rowdef, std::fabs(s - slack[i]));
      char c = d.rsense[i];
      double viol = c == '=' ? std::fabs(s) : c == '<' ? -s : s;
      v.rows = std::max(v.rows, viol);
      v.primal = std::max(v.primal, viol / scale);
      double dpi = d.sense * pi[i];
      if (c == '<') v.dualsign = std::max(v.dualsign, dpi);
      if (c == '>') v.dualsign = std::max(v.dualsign, -dpi);
      if (c != '=') v.compl_ = std::max(v.compl_, std::fabs(dpi * s) / scale);
    }
    return v;
  }

  void solve(const std::string &name, double optimum, int method, bool maximise = false, int quad = 0) {
    SCOPED_TRACE(testing::Message() << name << ", Method " << method << (maximise ? ", maximised" : "")
                                    << (quad ? ", binary128" : ""));
    std::string f = netlibfile(name + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "no " << name;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Method", method), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Quad", quad), 0);
    // The simplex's own results: through presolve the answer is the
    // re-solve's from the mapped basis, within the solver's scaled tolerances.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Presolve", 0), 0);
    if (maximise) {
      // max -c x - c0 has the negated optimum.
      std::vector<double> c = dbls("Obj");
      for (double &v : c) v = -v;
      ASSERT_EQ(TVKsetdblattrarray(model, "Obj", 0, static_cast<int>(c.size()), c.data()), 0);
      ASSERT_EQ(TVKsetdblattr(model, "ObjCon", -dblattr("ObjCon")), 0);
      ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
      ASSERT_EQ(update(), 0);
      optimum = -optimum;
    }
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    Data d = data();
    std::vector<double> x = dbls("X"), slack = dbls("Slack"), pi = dbls("Pi"), rc = dbls("RC");
    double objval = d.objcon;
    for (int j = 0; j < d.n; j++) objval += d.obj[j] * x[j];
    double scale = std::max(1.0, std::fabs(optimum));
    EXPECT_NEAR(objval, optimum, 1e-6 * scale);
    EXPECT_NEAR(dblattr("ObjVal"), objval, 1e-6 * scale);
    Violations v = check(d, x, slack, pi, rc);
    EXPECT_LE(v.primal, 1e-6);
    // The simplex keeps the rows within the feasibility tolerance in the
    // model's units; Slack is the basic value of the row's slack, which
    // differs from b - A X by the residual of the basis solve. That
    // residual, reported as ConstrResidual, stays within the tolerance too
    // (a few 1e-9 on the pilot models).
    double feastol = 0;
    ASSERT_EQ(TVKgetdblparam(TVKgetenv(model), "FeasibilityTol", &feastol), 0);
    EXPECT_LE(v.rows, feastol);
    EXPECT_LE(v.rowdef, feastol);
    EXPECT_NEAR(dblattr("ConstrResidual"), v.rowdef, 1e-9 * (1 + v.rowdef));
    EXPECT_LE(v.dualres, 1e-9);
    EXPECT_LE(v.dualsign, 1e-6);
    EXPECT_LE(v.compl_, 1e-6);
  }
};

// Tiny infeasible and unbounded LPs: (objective, lower, upper) per column
// and rows of (entries, sense, rhs).
struct Tiny {
  const char *name;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::string sense;
  std::vector<double> rhs;
};

struct Certificates : NetlibResults {
  Data load(const Tiny &t, int method) {
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    int n = static_cast<int>(t.obj.size());
    std::vector<double> obj = t.obj, lb = t.lb, ub = t.ub;
    EXPECT_EQ(TVKnewmodel(env, &m, "tiny", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    adopt(m);
    for (size_t i = 0; i < t.rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto &e : t.rows[i]) ind.push_back(e.first), val.push_back(e.second);
      EXPECT_EQ(TVKaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), t.sense[i], t.rhs[i],
                             nullptr),
                0);
    }
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(model), "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(model), "InfUnbdInfo", 1), 0);
    EXPECT_EQ(TVKoptimize(model), 0) << msg();
    return data();
  }
};

TEST_F(Certificates, FarkasDualsProveInfeasibility) {
  const Tiny cases[] = {
      {"x + y >= 5 over [0, 2]^2", {1, 1}, {0, 0}, {2, 2}, {{{0, 1}, {1, 1}}}, ">", {5}},
      {"x - y = 3, 2x + y <= 1", {0, 0}, {0, 0}, {1, 1e100}, {{{0, 1}, {1, -1}}, {{0, 2}, {1, 1}}}, "=<", {3, 1}},
      {"x + 2y >= 8, x - y >= -10 with x <= 1 and y <= 3 free below",
       {1, 1},
       {0, -1e100},
       {1, 3},
       {{{0, 1}, {1, 2}}, {{0, 1}, {1, -1}}},
       ">>",
       {8, -10}},
      // Dual infeasible as well: the empty free column z with cost 3 makes
      // the dual start give up on it, yet -3x - w = 8 has no point with x >= 0.
      {"-3x - w = 8 with x >= 0, w = -1 and an empty free z of cost 3",
       {-2, 0, 3},
       {0, -1, -1e100},
       {1e100, -1, 1e100},
       {{{0, -3}, {1, -1}}},
       "=",
       {8}},
      // Dual infeasible as well, where the dual (reached from the primal)
      // holds columns at artificial bounds whose huge values hide the
      // infeasibility of the rows.
      {"six rows over free, fixed and one-sided columns",
       {-3, 2, -3, -3, 3, -1, -3, 1, -3, 3, 0},
       {-2, -1e100, 4, -1e100, -1e100, 4, -1e100, 5, -4, -3, 0},
       {0, 0, 7, 1e100, 1e100, 9, -2, 5, 1e100, 1e100, 4},
       {{{1, -1}, {5, 2}, {7, 2}},
        {{3, 1}, {4, -3}, {6, 3}, {8, 2}, {9, 2}},
        {{0, -2}, {2, -1}, {4, -2}, {6, -1}, {8, 3}},
        {{4, 3}, {5, 1}},
        {{2, -2}, {4, -1}, {5, -3}, {7, -2}, {8, 3}, {10, -1}},
        {{1, -3}}},
       "<<><==",
       {26, -29, -7, 13, -53, -4}},
  };
  for (const Tiny &t : cases) {
    for (int method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << t.name << ", Method " << method);
      Data d = load(t, method);
      ASSERT_EQ(intattr("Status"), 3);
      std::vector<double> y = dbls("FarkasDual");
      double proof = dblattr("FarkasProof");
      EXPECT_GT(proof, 0);
      // Farkas: y^T A x <= y^T b is implied by the rows when y has the
      // signs of their senses (y <= 0 on '>' rows, y >= 0 on '<' rows, or the
      // reverse throughout); over the bounds y^T A x cannot come down to it.
      double sign = 0;
      for (int i = 0; i < d.m; i++)
        if (d.rsense[i] != '=' && y[i] != 0) sign = (d.rsense[i] == '<') == (y[i] > 0) ? 1 : -1;
      if (sign == 0) sign = 1;
      double low = 0, yb = 0;
      for (int i = 0; i < d.m; i++) {
        double s = sign * y[i];
        if (d.rsense[i] == '<') {
          EXPECT_GE(s, -1e-12) << i;
        } else if (d.rsense[i] == '>') {
          EXPECT_LE(s, 1e-12) << i;
        }
        yb += s * d.rhs[i];
      }
      for (int j = 0; j < d.n; j++) {
        double a = 0;
        for (int e = d.beg[j]; e < d.beg[j + 1]; e++) a += sign * y[d.ind[e]] * d.val[e];
        if (std::fabs(a) <= 1e-12) continue;
        double bound = a > 0 ? d.lb[j] : d.ub[j];
        ASSERT_LT(std::fabs(bound), 1e30) << "y^T A is unbounded below in column " << j;
        low += a * bound;
      }
      EXPECT_GT(low - yb, 1e-9);
      EXPECT_GE(proof, low - yb - 1e-9);
    }
  }
}

// A column bounded only above is kept negated in the working data: at its
// upper bound with a nonzero reduced cost it meets the optimality
// conditions, and the quality measures must say so (a false dual violation
// also sends the solve into a second run without scaling).
TEST_F(Certificates, ColumnsBoundedOnlyAboveViolateNoDualCondition) {
  // min -x + y (max x - y) with x <= 2 free below, y >= 0: x = 2, y = 0.
  for (int sense : {1, -1})
    for (int method : {0, 1}) {
      Tiny t{"x + y <= 5, x - y >= -8", {-1.0 * sense, 1.0 * sense}, {-1e100, 0}, {2, 1e100},
             {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}}, "<>", {5, -8}};
      load(t, method);
      EXPECT_EQ(TVKsetintattr(model, "ModelSense", sense), 0);
      EXPECT_EQ(TVKoptimize(model), 0) << msg();
      SCOPED_TRACE("sense " + std::to_string(sense) + " method " + std::to_string(method));
      ASSERT_EQ(intattr("Status"), 2);
      EXPECT_DOUBLE_EQ(dblattr("ObjVal"), -2.0 * sense);
      EXPECT_EQ(dbls("RC")[0], -1.0 * sense);
      EXPECT_EQ(dblattr("DualVio"), 0.0);
      EXPECT_EQ(dblattr("ComplVio"), 0.0);
      for (const std::string &line : lines) EXPECT_EQ(line.find("dual violation"), std::string::npos) << line;
    }
}

TEST_F(Certificates, UnboundedRaysImproveWithinTheRows) {
  const Tiny cases[] = {
      {"min -x - y: x - y <= 1", {-1, -1}, {0, 0}, {1e100, 1e100}, {{{0, 1}, {1, -1}}}, "<", {1}},
      {"min x - 4y: -x + y <= 2, x - 3y >= -9 with x free",
       {1, -4},
       {-1e100, 0},
       {1e100, 1e100},
       {{{0, -1}, {1, 1}}, {{0, 1}, {1, -3}}},
       "<>",
       {2, -9}},
      // The ray enters at the slack of a '>' row, which moves opposite to
      // its working slack.
      {"min x + y: 3y >= 11, x + 2y <= 14, y >= 4, -2x - 3y >= -23 with x free, y >= 3",
       {1, 1},
       {-1e100, 3},
       {1e100, 1e100},
       {{{1, 3}}, {{0, 1}, {1, 2}}, {{1, 1}}, {{0, -2}, {1, -3}}},
       "><>>",
       {11, 14, 4, -23}},
      // A column with only an upper bound (stored negated) and '>' rows.
      {"eight columns, one with only an upper bound",
       {3, 1, 2, 0, -3, -3, 3, -1},
       {4, -1e100, 0, -4, -1e100, 0, 0, 2},
       {4, 7, 1e100, 1e100, 1, 1e100, 1e100, 2},
       {{{2, -1}, {3, 2}, {5, -2}, {7, 1}}, {{0, -3}, {3, -1}, {4, -1}, {6, 3}}, {{1, -1}, {5, 3}}, {{6, -2}}},
       "=>>>",
       {-4, -11, -6, -1}},
  };
  for (const Tiny &t : cases) {
    for (int method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << t.name << ", Method " << method);
      Data d = load(t, method);
      ASSERT_EQ(intattr("Status"), 5);
      std::vector<double> r = dbls("UnbdRay");
      double cr = 0, size = 0;
      for (int j = 0; j < d.n; j++) cr += d.obj[j] * r[j], size = std::max(size, std::fabs(r[j]));
      ASSERT_GT(size, 0);
      EXPECT_LT(cr / size, -1e-9);
      std::vector<double> ar(d.m, 0.0);
      for (int j = 0; j < d.n; j++) {
        for (int e = d.beg[j]; e < d.beg[j + 1]; e++) ar[d.ind[e]] += d.val[e] * r[j];
        if (d.lb[j] > -1e30) {
          EXPECT_GE(r[j] / size, -1e-9) << j;
        }
        if (d.ub[j] < 1e30) {
          EXPECT_LE(r[j] / size, 1e-9) << j;
        }
      }
      for (int i = 0; i < d.m; i++) {
        if (d.rsense[i] != '>') {
          EXPECT_LE(ar[i] / size, 1e-9) << i;
        }
        if (d.rsense[i] != '<') {
          EXPECT_GE(ar[i] / size, -1e-9) << i;
        }
      }
    }
  }
}

// Instances with ranges (boeing2), bounds of every kind (bore3d, recipe,
// kb2), an objective constant (e226) and free columns (share2b).
const char *SMALL[] = {"afiro", "sc50a", "adlittle", "blend", "boeing2", "bore3d", "kb2", "recipe", "e226", "share2b"};

TEST_F(NetlibResults, PrimalAndDualSimplexResultsMeetTheOptimalityConditions) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "no Netlib optima";
  for (const char *name : SMALL)
    for (int method : {0, 1}) solve(name, opt.at(name), method);
}

TEST_F(NetlibResults, AMaximisationReportsDualsWithItsSense) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "no Netlib optima";
  for (const char *name : {"afiro", "boeing2"})
    for (int method : {0, 1}) solve(name, opt.at(name), method, true);
}

TEST_F(NetlibResults, TheBinary128InstanceReadsTheSameWay) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "no Netlib optima";
  for (const char *name : {"afiro", "boeing2"})
    for (int method : {0, 1}) solve(name, opt.at(name), method, name[0] == 'b', 1);
}

TEST_F(NetlibResults, EveryInstance) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  for (auto &kv : netliboptima()) {
    if (only && kv.first != only) continue;
    for (int method : {0, 1}) solve(kv.first, kv.second, method);
  }
}

}  // namespace
