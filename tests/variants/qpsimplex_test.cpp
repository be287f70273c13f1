// The QP simplex through the public interface: hand-solved QPs and small
// instances of the Maros-Meszaros set in both flavours (Method 0 and 1),
// checked against their known optima and against the optimality
// conditions computed from the model's own data; infeasible and unbounded
// QPs; re-solves after an optimum and after a bound change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

struct Env {
  TVKenv *env = nullptr;
  Env() {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    TVKsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(TVKstartenv(env), 0);
  }
  ~Env() { TVKfreeenv(env); }
};

// Settings of every solve here: the QP simplex of the given flavour on the
// model as it stands. The test of positive semi-definiteness belongs to
// the barrier and is left out; the models are convex.
void qpsettings(TVKmodel *m, int method) {
  TVKenv *e = TVKgetenv(m);
  ASSERT_EQ(TVKsetintparam(e, "Method", method), 0);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_QPSDCHECK", 0), 0);
}

// The model's data as the host sees it, and the optimality conditions of
// min c'x + x'Qx (user terms) over its rows and bounds, from X, Pi and RC.
struct Kkt {
  int n = 0, m = 0, sense = 1;
  std::vector<double> c, lb, ub, rhs;
  std::vector<char> rsense;
  std::vector<int> cbeg, cind, qrow, qcol;
  std::vector<double> cval, qval;

  explicit Kkt(TVKmodel *md) {
    TVKgetintattr(md, "NumVars", &n);
    TVKgetintattr(md, "NumConstrs", &m);
    TVKgetintattr(md, "ModelSense", &sense);
    c.resize(n), lb.resize(n), ub.resize(n), rhs.resize(m), rsense.resize(m);
    TVKgetdblattrarray(md, "Obj", 0, n, c.data());
    TVKgetdblattrarray(md, "LB", 0, n, lb.data());
    TVKgetdblattrarray(md, "UB", 0, n, ub.data());
    if (m) {
      TVKgetdblattrarray(md, "RHS", 0, m, rhs.data());
      TVKgetcharattrarray(md, "Sense", 0, m, rsense.data());
    }
    int nz = 0;
    cbeg.resize(m + 1);
    TVKgetconstrs(md, &nz, nullptr, nullptr, nullptr, 0, m);
    cind.resize(nz + 1), cval.resize(nz + 1);
    if (m) TVKgetconstrs(md, &nz, cbeg.data(), cind.data(), cval.data(), 0, m);
    cbeg[m] = nz;
    int qnz = 0;
    TVKgetq(md, &qnz, nullptr, nullptr, nullptr);
    qrow.resize(qnz + 1), qcol.resize(qnz + 1), qval.resize(qnz + 1);
    TVKgetq(md, &qnz, qrow.data(), qcol.data(), qval.data());
    qrow.resize(qnz), qcol.resize(qnz), qval.resize(qnz);
  }

  // Largest violation of primal feasibility, stationarity, the signs of
  // the multipliers and complementarity, each relative to (1 + |scale|).
  double check(TVKmodel *md) const {
    std::vector<double> x(n), rc(n), pi(m);
    EXPECT_EQ(TVKgetdblattrarray(md, "X", 0, n, x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(md, "RC", 0, n, rc.data()), 0);
    if (m) {
      EXPECT_EQ(TVKgetdblattrarray(md, "Pi", 0, m, pi.data()), 0);
    }
    double worst = 0;
    auto see = [&](double v, double scale) { worst = std::max(worst, v / (1 + std::fabs(scale))); };
    // Primal: bounds and rows.
    for (int j = 0; j < n; j++) {
      if (lb[j] > -1e20) see(std::max(0.0, lb[j] - x[j]), lb[j]);
      if (ub[j] < 1e20) see(std::max(0.0, x[j] - ub[j]), ub[j]);
    }
    std::vector<double> act(m, 0.0);
    for (int i = 0; i < m; i++)
      for (int k = cbeg[i]; k < cbeg[i + 1]; k++) act[i] += cval[k] * x[cind[k]];
    for (int i = 0; i < m; i++) {
      double r = act[i] - rhs[i];
      if (rsense[i] == '<') see(std::max(0.0, r), rhs[i]);
      else if (rsense[i] == '>') see(std::max(0.0, -r), rhs[i]);
      else see(std::fabs(r), rhs[i]);
    }
    // Gradient of the objective in the user's sense.
    std::vector<double> g(c);
    for (size_t t = 0; t < qval.size(); t++) {
      g[qrow[t]] += qval[t] * x[qcol[t]];
      g[qcol[t]] += qval[t] * x[qrow[t]];
    }
    std::vector<double> d(g);
    for (int i = 0; i < m; i++)
      for (int k = cbeg[i]; k < cbeg[i + 1]; k++) d[cind[k]] -= pi[i] * cval[k];
    // In minimisation form the reduced cost is nonnegative at a lower
    // bound, nonpositive at an upper bound, zero between.
    double s = sense;
    for (int j = 0; j < n; j++) {
      see(std::fabs(d[j] - rc[j]), g[j]);
      double dj = s * d[j];
      bool atlo = lb[j] > -1e20 && x[j] - lb[j] <= 1e-7 * (1 + std::fabs(lb[j]));
      bool atup = ub[j] < 1e20 && ub[j] - x[j] <= 1e-7 * (1 + std::fabs(ub[j]));
      if (!atlo) see(std::max(0.0, dj), g[j]);
      if (!atup) see(std::max(0.0, -dj), g[j]);
    }
    for (int i = 0; i < m; i++) {
      double y = s * pi[i];
      if (rsense[i] == '<') see(std::max(0.0, y), 0);
      if (rsense[i] == '>') see(std::max(0.0, -y), 0);
      see(std::fabs(pi[i] * (act[i] - rhs[i])), rhs[i]);
    }
    return worst;
  }
};

// A model from dense rows and user Q terms.
struct Qp {
  const char *name;
  int sense;
  std::vector<double> c, lb, ub;
  std::vector<std::vector<double>> rows;
  std::vector<char> rsense;
  std::vector<double> rhs;
  std::vector<int> qr, qc;
  std::vector<double> qv;
  double optimum;
};

TVKmodel *build(TVKenv *env, const Qp &p) {
  TVKmodel *md = nullptr;
  int n = static_cast<int>(p.c.size());
  EXPECT_EQ(TVKnewmodel(env, &md, p.name, n, p.c.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
  for (size_t i = 0; i < p.rows.size(); i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++)
      if (p.rows[i][j] != 0) ind.push_back(j), val.push_back(p.rows[i][j]);
    EXPECT_EQ(TVKaddconstr(md, static_cast<int>(ind.size()), ind.data(), val.data(), p.rsense[i], p.rhs[i], nullptr),
              0);
  }
  EXPECT_EQ(TVKaddqpterms(md, static_cast<int>(p.qv.size()), p.qr.data(), p.qc.data(), p.qv.data()), 0);
  EXPECT_EQ(TVKsetintattr(md, "ModelSense", p.sense), 0);
  EXPECT_EQ(TVKupdatemodel(md), 0);
  return md;
}

const double INF = 1e30;

// Hand-solved QPs (optimum worked out on paper).
std::vector<Qp> handmade() {
  return {
      // Projection of (1, 2) onto x0 + x1 <= 1, x >= 0: x = (0, 1).
      {"projection", 1, {-2, -4}, {0, 0}, {INF, INF}, {{1, 1}}, {'<'}, {1}, {0, 1}, {0, 1}, {1, 1}, -3},
      // Free variables on an equality row: x1 = 1 - x0 gives x0^2 - 4 x0 + 1, so x = (2, -1).
      {"equality", 1, {-3, 0}, {-INF, -INF}, {INF, INF}, {{1, 1}}, {'='}, {1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, -3},
      // Maximisation over a '>' row and upper bounds: x = (1.8, 1.2).
      {"maximise", -1, {4, 2}, {0, 0}, {1.8, 1.8}, {{1, 1}}, {'>'}, {3}, {0, 1}, {0, 1}, {-1, -1}, 4.92},
      // A coupled Hessian with a bound active: min x0^2 + x0 x1 + x1^2 - 6 x1, x1 <= 2:
      // x1 = 2 gives x0 = -1, and then d/dx1 = x0 + 2 x1 - 6 = -3 < 0 at the upper bound.
      {"coupled", 1, {0, -6}, {-INF, -INF}, {INF, 2}, {}, {}, {}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, -9},
  };
}

TEST(QpSimplex, HandSolvedQpsReachTheirOptimaInBothFlavours) {
  Env e;
  for (const Qp &p : handmade()) {
    for (int method : {0, 1}) {
      SCOPED_TRACE(std::string(p.name) + " Method " + std::to_string(method));
      TVKmodel *md = build(e.env, p);
      qpsettings(md, method);
      ASSERT_EQ(TVKoptimize(md), 0);
      int status = 0;
      double obj = 0;
      TVKgetintattr(md, "Status", &status);
      ASSERT_EQ(status, TVK_OPTIMAL);
      TVKgetdblattr(md, "ObjVal", &obj);
      EXPECT_NEAR(obj, p.optimum, 1e-7 * (1 + std::fabs(p.optimum)));
      EXPECT_LT(Kkt(md).check(md), 1e-7);
      TVKfreemodel(md);
    }
  }
}

TEST(QpSimplex, InfeasibleAndUnboundedQps) {
  Env e;
  // x0 + x1 <= -1 with x >= 0 has no point.
  Qp infeasible{"infeasible", 1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}}, {'<'}, {-1}, {0, 1}, {0, 1}, {1, 1}, 0};
  // -x0 + x1^2 falls without end as x0 grows.
  Qp unbounded{"unbounded", 1, {-1, 0}, {0, -INF}, {INF, INF}, {{0, 1}}, {'<'}, {5}, {1}, {1}, {1}, 0};
  for (int method : {0, 1}) {
    SCOPED_TRACE("Method " + std::to_string(method));
    TVKmodel *md = build(e.env, infeasible);
    qpsettings(md, method);
    ASSERT_EQ(TVKoptimize(md), 0);
    int status = 0;
    TVKgetintattr(md, "Status", &status);
    EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << status;
    TVKfreemodel(md);
    md = build(e.env, unbounded);
    qpsettings(md, method);
    ASSERT_EQ(TVKoptimize(md), 0);
    TVKgetintattr(md, "Status", &status);
    EXPECT_TRUE(status == TVK_UNBOUNDED || status == TVK_INF_OR_UNBD) << status;
    TVKfreemodel(md);
  }
}

// Starts from given bases. In min 3 x1 + x0^2 over -2 x1 = -4 with x1 in
// [0, 2] the row forces x1 to its upper bound. From a start where x1 is
// nonbasic at 0, the cycle that repairs the row's slack brings x1 to its
// upper bound by the same step that makes the slack feasible: the slack
// must leave there, else the cycle cannot close and the run ends with a
// false verdict of infeasibility.
TEST(QpSimplex, StartBasesWhoseRepairEndsAtABoundReachTheOptimum) {
  Env e;
  Qp p{"tie", 1, {0, 3}, {-INF, 0}, {INF, 2}, {{0, -2}}, {'='}, {-4}, {0}, {0}, {1}, 6};
  struct Start {
    int vb[2], cb[1];
  };
  const Start starts[] = {{{-1, -3}, {-1}}, {{-1, -1}, {-1}}, {{-3, -1}, {0}}, {{0, -1}, {-1}}};
  for (const Start &s : starts) {
    for (int method : {0, 1}) {
      SCOPED_TRACE("start " + std::to_string(&s - starts) + " Method " + std::to_string(method));
      TVKmodel *md = build(e.env, p);
      qpsettings(md, method);
      ASSERT_EQ(TVKsetintattrarray(md, "VBasis", 0, 2, s.vb), 0);
      ASSERT_EQ(TVKsetintattrarray(md, "CBasis", 0, 1, s.cb), 0);
      ASSERT_EQ(TVKoptimize(md), 0);
      int status = 0;
      double obj = 0;
      TVKgetintattr(md, "Status", &status);
      ASSERT_EQ(status, TVK_OPTIMAL);
      TVKgetdblattr(md, "ObjVal", &obj);
      EXPECT_NEAR(obj, p.optimum, 1e-9);
      EXPECT_LT(Kkt(md).check(md), 1e-7);
      TVKfreemodel(md);
    }
  }
}

std::string mmdir() { return std::string(TVK_SHARED_DATA) + "/maros-meszaros"; }

double mmoptimum(const std::string &name) {
  std::ifstream f(mmdir() + "/optima.tsv");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string nm;
    double v;
    if (s >> nm >> v && nm == name) return v;
  }
  return NAN;
}

TEST(QpSimplex, SmallMarosMeszarosInstancesReachThePublishedOptima) {
  Env e;
  for (const char *name : {"HS21", "HS35", "HS51", "HS118", "GENHS28", "QAFIRO", "DUALC1", "CVXQP1_S"}) {
    std::string file = mmdir() + "/" + name + ".qps.gz";
    if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
    double opt = mmoptimum(name);
    ASSERT_FALSE(std::isnan(opt)) << name;
    for (int method : {0, 1}) {
      SCOPED_TRACE(std::string(name) + " Method " + std::to_string(method));
      TVKmodel *md = nullptr;
      ASSERT_EQ(TVKreadmodel(e.env, file.c_str(), &md), 0);
      qpsettings(md, method);
      ASSERT_EQ(TVKoptimize(md), 0);
      int status = 0;
      double obj = 0;
      TVKgetintattr(md, "Status", &status);
      ASSERT_EQ(status, TVK_OPTIMAL);
      TVKgetdblattr(md, "ObjVal", &obj);
      EXPECT_LE(std::fabs(obj - opt) / std::max(1.0, std::fabs(opt)), 1e-6);
      EXPECT_LT(Kkt(md).check(md), 1e-6);
      TVKfreemodel(md);
    }
  }
}

TEST(QpSimplex, ResolveAfterOptimumDoesNoWorkAndABoundChangeTakesFewPivots) {
  Env e;
  std::string file = mmdir() + "/CVXQP1_S.qps.gz";
  if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
  for (int method : {0, 1}) {
    SCOPED_TRACE("Method " + std::to_string(method));
    TVKmodel *md = nullptr;
    ASSERT_EQ(TVKreadmodel(e.env, file.c_str(), &md), 0);
    qpsettings(md, method);
    ASSERT_EQ(TVKoptimize(md), 0);
    double cold = 0, again = -1;
    TVKgetdblattr(md, "IterCount", &cold);
    ASSERT_GT(cold, 20);
    ASSERT_EQ(TVKoptimize(md), 0);
    int status = 0;
    TVKgetintattr(md, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    TVKgetdblattr(md, "IterCount", &again);
    EXPECT_EQ(again, 0);
    // Tighten the upper bound of a column that sits strictly inside its
    // bounds at the optimum.
    Kkt k(md);
    std::vector<double> x(k.n);
    TVKgetdblattrarray(md, "X", 0, k.n, x.data());
    int j = -1;
    for (int t = 0; t < k.n && j < 0; t++)
      if (x[t] - k.lb[t] > 1e-3 && k.ub[t] - x[t] > 1e-3) j = t;
    ASSERT_GE(j, 0);
    double newub = 0.5 * (x[j] + k.lb[j]);
    ASSERT_EQ(TVKsetdblattrelement(md, "UB", j, newub), 0);
    ASSERT_EQ(TVKoptimize(md), 0);
    TVKgetintattr(md, "Status", &status);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double warm = 0;
    TVKgetdblattr(md, "IterCount", &warm);
    EXPECT_GT(warm, 0);
    EXPECT_LT(warm, 0.5 * cold);
    EXPECT_LT(Kkt(md).check(md), 1e-6);
    // The same model solved cold agrees.
    TVKmodel *fresh = nullptr;
    ASSERT_EQ(TVKreadmodel(e.env, file.c_str(), &fresh), 0);
    qpsettings(fresh, method);
    ASSERT_EQ(TVKsetdblattrelement(fresh, "UB", j, newub), 0);
    ASSERT_EQ(TVKoptimize(fresh), 0);
    double a = 0, b = 0;
    TVKgetdblattr(md, "ObjVal", &a);
    TVKgetdblattr(fresh, "ObjVal", &b);
    EXPECT_NEAR(a, b, 1e-7 * (1 + std::fabs(b)));
    TVKfreemodel(fresh);
    TVKfreemodel(md);
  }
}

// An environment whose allocator fills every new block with 0x7f bytes, so
// that a read of memory nothing has written yet finds huge values rather
// than what the heap happens to hold.
struct PoisonedEnv {
  TVKenv *env = nullptr;
  static void *fill(void *p, size_t n) { return p ? std::memset(p, 0x7f, n) : p; }
  static void *domalloc(size_t n, void *) { return fill(std::malloc(n), n); }
  static void *docalloc(size_t c, size_t n, void *) { return std::calloc(c, n); }
  static void *dorealloc(void *p, size_t n, void *) { return std::realloc(p, n); }
  static void dofree(void *p, void *) { std::free(p); }
  PoisonedEnv() {
    EXPECT_EQ(TVKemptyenvadvnocheck(&env, domalloc, docalloc, dorealloc, dofree, nullptr, nullptr, nullptr), 0);
    TVKsetintparam(env, "OutputFlag", 0);
    EXPECT_EQ(TVKstartenv(env), 0);
  }
  ~PoisonedEnv() { TVKfreeenv(env); }
};

// An infeasible QP (qp-regressions/qp_inf_segv.lp, infeasible by its
// README) whose presolved model the primal flavour's feasibility start
// finds infeasible before its record has a basis. Asked for a proof, the
// model is solved again without presolve from the uncrushed basis, which
// once read the statuses the record never set and crashed.
TEST(QpSimplex, AnInfeasibleQpSolvedAgainForItsProofIsInfeasible) {
  std::string file = std::string(TVK_SHARED_DATA) + "/qp-regressions/qp_inf_segv.lp";
  if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
  PoisonedEnv e;
  for (int method : {0, 1}) {
    SCOPED_TRACE("Method " + std::to_string(method));
    TVKmodel *md = nullptr;
    ASSERT_EQ(TVKreadmodel(e.env, file.c_str(), &md), 0);
    TVKenv *me = TVKgetenv(md);
    ASSERT_EQ(TVKsetintparam(me, "Method", method), 0);
    ASSERT_EQ(TVKsetintparam(me, "InfUnbdInfo", 1), 0);
    ASSERT_EQ(TVKoptimize(md), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(md, "Status", &status), 0);
    EXPECT_EQ(status, TVK_INFEASIBLE);
    TVKfreemodel(md);
  }
}

}  // namespace
