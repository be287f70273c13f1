// Convex QPs solved by the barrier through their explicit dual (PreDual 1)
// give the primal optimum, point and duals of the direct solve, and satisfy
// the optimality conditions computed from the model data; a small cone
// problem solved through its explicit dual is carried back to a feasible
// optimal point of the cone problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "barrier/barrun.h"
#include "barrier/barwork.h"
#include "barrier/dualmap.h"
#include "derived/derived.h"
#include "env/env.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

constexpr double INF = 1e100;

// The model data and a solution read back through the C API.
struct Qp {
  int sense = 1, n = 0, m = 0;
  std::vector<double> c, lb, ub, rhs;
  std::vector<char> senses;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<int> qr, qc;
  std::vector<double> qv;  // objective terms qv * x_qr * x_qc
};

struct Solution {
  int status = -1;
  double obj = NAN;
  std::vector<double> x, pi, rc, slack;
};

Qp readback(TVKmodel *m) {
  Qp q;
  TVKgetintattr(m, "ModelSense", &q.sense);
  TVKgetintattr(m, "NumVars", &q.n);
  TVKgetintattr(m, "NumConstrs", &q.m);
  q.c.resize(q.n);
  q.lb.resize(q.n);
  q.ub.resize(q.n);
  q.rhs.resize(q.m);
  q.senses.resize(q.m);
  TVKgetdblattrarray(m, "Obj", 0, q.n, q.c.data());
  TVKgetdblattrarray(m, "LB", 0, q.n, q.lb.data());
  TVKgetdblattrarray(m, "UB", 0, q.n, q.ub.data());
  TVKgetdblattrarray(m, "RHS", 0, q.m, q.rhs.data());
  TVKgetcharattrarray(m, "Sense", 0, q.m, q.senses.data());
  int nz = 0;
  TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, q.m);
  std::vector<int> beg(q.m + 1), ind(nz + 1);
  std::vector<double> val(nz + 1);
  TVKgetconstrs(m, &nz, beg.data(), ind.data(), val.data(), 0, q.m);
  beg[q.m] = nz;
  q.rows.resize(q.m);
  for (int i = 0; i < q.m; i++)
    for (int e = beg[i]; e < beg[i + 1]; e++) q.rows[i].push_back({ind[e], val[e]});
  int qnz = 0;
  TVKgetq(m, &qnz, nullptr, nullptr, nullptr);
  q.qr.resize(qnz + 1);
  q.qc.resize(qnz + 1);
  q.qv.resize(qnz + 1);
  TVKgetq(m, &qnz, q.qr.data(), q.qc.data(), q.qv.data());
  q.qr.resize(qnz);
  q.qc.resize(qnz);
  q.qv.resize(qnz);
  return q;
}

// Objective gradient c + grad(x'Qx) at x.
std::vector<double> gradient(const Qp &q, const std::vector<double> &x) {
  std::vector<double> g = q.c;
  for (size_t k = 0; k < q.qv.size(); k++) {
    int i = q.qr[k], j = q.qc[k];
    if (i == j) {
      g[i] += 2 * q.qv[k] * x[i];
    } else {
      g[i] += q.qv[k] * x[j];
      g[j] += q.qv[k] * x[i];
    }
  }
  return g;
}

double objective(const Qp &q, const std::vector<double> &x) {
  double f = 0;
  for (int j = 0; j < q.n; j++) f += q.c[j] * x[j];
  for (size_t k = 0; k < q.qv.size(); k++) f += q.qv[k] * x[q.qr[k]] * x[q.qc[k]];
  return f;
}

// Primal feasibility, stationarity c + grad q - A'pi - rc = 0, the signs of
// the duals for the model's sense and complementarity, all from the data;
// tol is relative to the size of the numbers involved.
void expectoptimal(const Qp &q, const Solution &s, double tol) {
  ASSERT_EQ(s.status, TVK_OPTIMAL);
  ASSERT_EQ(static_cast<int>(s.x.size()), q.n);
  const double S = q.sense;
  double big = 1;
  for (int j = 0; j < q.n; j++) big = std::max({big, std::fabs(s.x[j]), std::fabs(s.rc[j])});
  for (int i = 0; i < q.m; i++) big = std::max(big, std::fabs(s.pi[i]));
  const double t = tol * big;
  std::vector<double> r = gradient(q, s.x);
  for (int i = 0; i < q.m; i++) {
    double act = 0;
    for (auto [j, v] : q.rows[i]) {
      act += v * s.x[j];
      r[j] -= v * s.pi[i];
    }
    const double gap = q.rhs[i] - act;
    EXPECT_NEAR(s.slack[i], gap, t) << "slack of row " << i;
    const char e = q.senses[i];
    if (e == '<') { EXPECT_GE(gap, -t) << "row " << i; }
    if (e == '>') { EXPECT_LE(gap, t) << "row " << i; }
    if (e == '=') { EXPECT_NEAR(gap, 0, t) << "row " << i; }
    // A minimisation prices a '<' row at or below 0, a '>' row at or above.
    if (e == '<') { EXPECT_LE(S * s.pi[i], t) << "dual of row " << i; }
    if (e == '>') { EXPECT_GE(S * s.pi[i], -t) << "dual of row " << i; }
    if (e != '=') { EXPECT_NEAR(s.pi[i] * gap, 0, t) << "complementarity of row " << i; }
  }
  for (int j = 0; j < q.n; j++) {
    EXPECT_NEAR(r[j] - s.rc[j], 0, t) << "stationarity of column " << j;
    EXPECT_GE(s.x[j], q.lb[j] - t) << "column " << j;
    EXPECT_LE(s.x[j], q.ub[j] + t) << "column " << j;
    const double d = S * s.rc[j];
    if (d > t) { EXPECT_NEAR(s.x[j], q.lb[j], t / std::min(1.0, d)) << "column " << j << " priced at its lower bound"; }
    if (d < -t) { EXPECT_NEAR(s.x[j], q.ub[j], t / std::min(1.0, -d)) << "column " << j << " priced at its upper bound"; }
  }
}

struct DualMap : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  std::string log;

  static int capture(char *msg, void *data) {
    static_cast<DualMap *>(data)->log += msg;
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *own(TVKmodel *m) {
    owned.push_back(m);
    tvk::Env *e = reinterpret_cast<tvk::Model *>(m)->env;
    e->logcb = capture;
    e->logcbdata = this;
    return m;
  }
  // Solves with the barrier, no crossover, the given PreDual.
  Solution solve(TVKmodel *m, int predual) {
    TVKenv *e = TVKgetenv(m);
    EXPECT_EQ(TVKreset(m, 0), 0);
    EXPECT_EQ(TVKsetintparam(e, "Method", 2), 0);
    EXPECT_EQ(TVKsetintparam(e, "PreDual", predual), 0);
    log.clear();
    EXPECT_EQ(TVKoptimize(m), 0) << log;
    Solution s;
    TVKgetintattr(m, "Status", &s.status);
    if (s.status != TVK_OPTIMAL) return s;
    int n = 0, rows = 0;
    TVKgetintattr(m, "NumVars", &n);
    TVKgetintattr(m, "NumConstrs", &rows);
    s.x.resize(n);
    s.rc.resize(n);
    s.pi.resize(rows);
    s.slack.resize(rows);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &s.obj), 0);
    EXPECT_EQ(TVKgetdblattrarray(m, "X", 0, n, s.x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(m, "RC", 0, n, s.rc.data()), 0);
    if (rows > 0) {
      EXPECT_EQ(TVKgetdblattrarray(m, "Pi", 0, rows, s.pi.data()), 0);
      EXPECT_EQ(TVKgetdblattrarray(m, "Slack", 0, rows, s.slack.data()), 0);
    }
    return s;
  }
};

// A small QP given densely; qdiag/qoff are objective terms x_j^2 and x_i x_j.
struct Small {
  const char *name;
  int sense;
  std::vector<double> c, lb, ub;
  std::vector<std::vector<double>> a;
  std::vector<char> senses;
  std::vector<double> rhs;
  std::vector<double> qdiag;
  std::vector<std::pair<std::pair<int, int>, double>> qoff;
  bool unique;  // strictly convex with nondegenerate duals: duals compared too
};

TVKmodel *loadsmall(TVKenv *env, const Small &p) {
  TVKmodel *m = nullptr;
  const int n = static_cast<int>(p.c.size());
  std::vector<double> c = p.c, lb = p.lb, ub = p.ub;
  EXPECT_EQ(TVKnewmodel(env, &m, p.name, n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  for (size_t i = 0; i < p.a.size(); i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++)
      if (p.a[i][j] != 0) ind.push_back(j), val.push_back(p.a[i][j]);
    EXPECT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), p.senses[i], p.rhs[i], nullptr), 0);
  }
  for (int j = 0; j < n; j++)
    if (p.qdiag[j] != 0) {
      double v = p.qdiag[j];
      EXPECT_EQ(TVKaddqpterms(m, 1, &j, &j, &v), 0);
    }
  for (auto [ij, v] : p.qoff) {
    int i = ij.first, j = ij.second;
    double w = v;
    EXPECT_EQ(TVKaddqpterms(m, 1, &i, &j, &w), 0);
  }
  EXPECT_EQ(TVKsetintattr(m, "ModelSense", p.sense), 0);
  EXPECT_EQ(TVKupdatemodel(m), 0);
  return m;
}

// Negating objective and sense leaves the optimal point.
Small maximised(Small p, const char *name) {
  p.name = name;
  p.sense = -1;
  for (double &v : p.c) v = -v;
  for (double &v : p.qdiag) v = -v;
  for (auto &t : p.qoff) t.second = -t.second;
  return p;
}

std::vector<Small> smallqps() {
  std::vector<Small> out;
  // Columns: x0 >= 0, x1 <= 1.2 free below, x2 in [-1, 3] (shifted), x3 free.
  // Rows of each sense; at the optimum (0.7, 1.2, -0.18, -0.66) the upper
  // bound of x1 and the '=' row hold, the two inequalities are slack.
  out.push_back({"mixed", 1, {-2, -6, 1, 1}, {0, -INF, -1, -INF}, {INF, 1.2, 3, INF},
                 {{1, 1, 1, 0}, {1, 0, -1, 1}, {0, 1, 2, -1}}, {'<', '>', '='}, {2, -0.5, 1.5},
                 {1, 1, 1, 1}, {{{0, 1}, 0.5}}, true});
  out.push_back(maximised(out.back(), "mixed max"));
  // x0 at its lower bound 1, x1 at its upper bound -0.5, x2 = 2.5 between,
  // and the '>' row holds with a positive price.
  out.push_back({"bounds", 1, {4, -3, 0}, {1, -2, -INF}, {5, -0.5, INF}, {{1, 1, 1}}, {'>'}, {3},
                 {1, 1, 0.5}, {{{1, 2}, 0.25}}, true});
  out.push_back(maximised(out.back(), "bounds max"));
  // A fixed column, a convex but not strictly convex objective (x1 - x2)^2
  // and an active '<' row.
  out.push_back({"flat", 1, {1, -1, 0.5}, {2, 0, 0}, {2, INF, INF}, {{1, 1, 1}, {0, 1, -1}}, {'<', '='},
                 {6, 0}, {0, 1, 1}, {{{1, 2}, -2}}, false});
  return out;
}

TEST_F(DualMap, SmallQpsThroughTheirDualMatchTheDirectSolve) {
  for (const Small &p : smallqps()) {
    SCOPED_TRACE(p.name);
    TVKmodel *m = own(loadsmall(env, p));
    const Qp q = readback(m);
    const Solution direct = solve(m, 0);
    expectoptimal(q, direct, 1e-6);
    const Solution dual = solve(m, 1);
    ASSERT_EQ(dual.status, TVK_OPTIMAL) << log;
    expectoptimal(q, dual, 1e-6);
    EXPECT_NEAR(dual.obj, direct.obj, 1e-6 * std::max(1.0, std::fabs(direct.obj)));
    EXPECT_NEAR(objective(q, dual.x), dual.obj, 1e-6 * std::max(1.0, std::fabs(dual.obj)));
    if (!p.unique) continue;
    for (int j = 0; j < q.n; j++) {
      EXPECT_NEAR(dual.x[j], direct.x[j], 1e-5) << "X " << j;
      EXPECT_NEAR(dual.rc[j], direct.rc[j], 1e-5) << "RC " << j;
    }
    for (int i = 0; i < q.m; i++) EXPECT_NEAR(dual.pi[i], direct.pi[i], 1e-5) << "Pi " << i;
  }
}

// min x0 + 0.5 x3  s.t.  x0 >= |(x1, x2)|,  x1 + x2 >= 2,  x3 - x0 = 1,
// x1 <= 0.8, x2 free, x3 in [1, 10]. The nearest point of the half-plane
// to the origin, (1, 1), breaks x1 <= 0.8, so the optimum is at
// (0.8, 1.2): x0 = sqrt(2.08), x3 = 1 + x0, value 1.5 sqrt(2.08) + 0.5.
TEST_F(DualMap, ConeProblemThroughItsDualIsCarriedBackToItsOptimum) {
  const double lb[] = {0, -INF, -INF, 1}, ub[] = {INF, 0.8, INF, 10}, c[] = {1, 0, 0, 0.5};
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &h, "cone", 4, c, lb, ub, nullptr, nullptr), 0);
  own(h);
  int i12[] = {1, 2}, i30[] = {3, 0}, cone[] = {0, 1, 2};
  double v12[] = {1, 1}, v30[] = {1, -1};
  ASSERT_EQ(TVKaddconstr(h, 2, i12, v12, '>', 2, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 2, i30, v30, '=', 1, nullptr), 0);
  ASSERT_EQ(TVKaddcone(h, 3, cone), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // The checks below hold the mapped point to 1e-6 and its cone
  // complementarity to 1e-5, tighter than the default convergence
  // tolerance of a cone model (a relative gap of 1e-6) guarantees.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "BarQCPConvTol", 1e-9), 0);
  tvk::Model *primal = reinterpret_cast<tvk::Model *>(h);
  tvk::Env *e = primal->env;
  const tvk::ProblemData *pd = primal->pdata;
  ASSERT_EQ(pd->numcones, 1);

  tvk::Model *dual = tvk::allocmodel(e, 0, 0);
  ASSERT_NE(dual, nullptr);
  dual->pdata = tvk::buildconedual(e, pd, e->TORV_PAR_INFBOUND);
  ASSERT_NE(dual->pdata, nullptr);
  dual->usermodel = primal->usermodel;
  dual->status = TVK_LOADED;
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  tvk::BarrierWork *work = nullptr;
  log.clear();
  const int rc = tvk::runbarrier(dual, &work, &counter);
  tvk::freebarrierwork(e, work);
  ASSERT_EQ(rc, 0) << log;
  ASSERT_TRUE(primal->interiorsol || tvk::newinteriorsol(e, &primal->interiorsol) == 0);
  const int mapped = tvk::mapconedualsol(dual, primal);
  tvk::freemodelinternal(&dual);
  ASSERT_EQ(mapped, 0);

  const tvk::InteriorSol *s = primal->interiorsol;
  ASSERT_EQ(s->status, TVK_OPTIMAL) << log;
  ASSERT_EQ(primal->status, TVK_OPTIMAL);
  EXPECT_EQ(s->method, 2);
  EXPECT_GT(s->bariter, 0);
  const double x0 = std::sqrt(2.08), optimum = 1.5 * x0 + 0.5;
  const double want[] = {x0, 0.8, 1.2, 1 + x0};
  for (int j = 0; j < 4; j++) EXPECT_NEAR(s->x[j], want[j], 1e-6) << "x " << j;
  EXPECT_NEAR(s->objval, optimum, 1e-6);
  EXPECT_NEAR(s->dualobj, optimum, 1e-6);
  // The record in stored form ('>' row negated): slacks, stationarity
  // c - A'pi - rc = 0, the row duals' signs, the upper bound of x1 priced,
  // and the cone part of rc in the cone and orthogonal to x's.
  const int m = pd->numconstrs;
  std::vector<double> r(pd->obj, pd->obj + 4), act(m, 0.0);
  for (int j = 0; j < 4; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      act[pd->vind[k]] += pd->vval[k] * s->x[j];
      r[j] -= pd->vval[k] * s->pi[pd->vind[k]];
    }
  for (int i = 0; i < m; i++) EXPECT_NEAR(s->slack[i], pd->rhs[i] - act[i], 1e-6) << "slack " << i;
  for (int j = 0; j < 4; j++) EXPECT_NEAR(r[j], s->rc[j], 1e-6) << "stationarity " << j;
  EXPECT_LT(s->pi[0], -1e-3);  // the '>' row (stored as '<') holds and is priced
  EXPECT_NEAR(s->rc[3], 0.0, 1e-6);
  // The cone part of rc is a multiple of (x0, -x1, -x2), orthogonal to x's
  // members: rc0 is the head's, the free x2's rc is all cone part, and x1's
  // adds the price of its upper bound, which lowers it.
  EXPECT_GT(s->rc[0], 1e-3);
  EXPECT_NEAR(s->rc[2] / s->rc[0], -s->x[2] / s->x[0], 1e-5);
  EXPECT_LT(s->rc[1] + s->rc[0] * s->x[1] / s->x[0], -1e-3) << "x1 held at its upper bound";
}

std::string mmdir() { return std::string(TVK_SHARED_DATA) + "/maros-meszaros"; }

double mmoptimum(const std::string &name) {
  std::ifstream f(mmdir() + "/optima.tsv");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string nm;
    double v;
    if (s >> nm >> v && nm == name) return v;
  }
  return NAN;
}

TEST_F(DualMap, MarosMeszarosQpsThroughTheirDualReachThePublishedOptimum) {
  for (const char *name : {"HS21", "HS35", "QAFIRO"}) {
    SCOPED_TRACE(name);
    const std::string file = mmdir() + "/" + name + ".qps.gz";
    if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
    const double optimum = mmoptimum(name);
    ASSERT_FALSE(std::isnan(optimum));
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
    own(m);
    const Qp q = readback(m);
    double objcon = 0;
    TVKgetdblattr(m, "ObjCon", &objcon);
    const Solution direct = solve(m, 0);
    const Solution dual = solve(m, 1);
    ASSERT_EQ(dual.status, TVK_OPTIMAL) << log;
    const double scale = std::max(1.0, std::fabs(optimum));
    EXPECT_NEAR(dual.obj, optimum, 1e-6 * scale);
    EXPECT_NEAR(objective(q, dual.x) + objcon, optimum, 1e-6 * scale);
    EXPECT_NEAR(dual.obj, direct.obj, 1e-6 * scale);
    expectoptimal(q, dual, 1e-5);
    if (std::string(name) != "QAFIRO") {  // HS21 and HS35 are strictly convex
      for (int j = 0; j < q.n; j++) EXPECT_NEAR(dual.x[j], direct.x[j], 1e-4) << "X " << j;
    }
  }
}

}  // namespace
