// PDHG on small LPs: optimality against the dual simplex and the model
// data, infeasibility and unboundedness, limits, and thread independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "derived/derived.h"
#include "env/env.h"
#include "lp/scale.h"
#include "model/model.h"
#include "model/pdata.h"
#include "lp/solrec.h"
#include "pdhg/pdhg.h"
#include "pdhg/pdhgwork.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

struct Lp {
  const char *name;
  int sense;                 // 1 min, -1 max
  std::vector<double> obj, lb, ub;
  std::vector<char> rsense;
  std::vector<double> rhs;
  std::vector<std::vector<double>> a;  // dense rows
};

struct PdhgEnv : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", getenv("PDHGLOG") ? 1 : 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *load(const Lp &lp) {
    int n = static_cast<int>(lp.obj.size()), m = static_cast<int>(lp.rhs.size());
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; i++)
        if (lp.a[i][j] != 0) {
          ind.push_back(i);
          val.push_back(lp.a[i][j]);
        }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    TVKmodel *mod = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &mod, lp.name, n, m, lp.sense, 0.0, lp.obj.data(), lp.rsense.data(), lp.rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), lp.lb.data(), lp.ub.data(), nullptr,
                           nullptr, nullptr),
              0);
    owned.push_back(mod);
    return mod;
  }
  TVKmodel *netlib(const std::string &name) {
    std::string file = std::string(TVK_SHARED_DATA) + "/netlib/" + name + ".mps.gz";
    if (!std::filesystem::exists(file)) return nullptr;
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, file.c_str(), &m) != 0) return nullptr;
    owned.push_back(m);
    return m;
  }
  // Solves the model with the given method, without crossover and (unless
  // asked) without presolve, and returns its status.
  int solve(TVKmodel *m, int method, int presolve = 0) {
    TVKenv *e = TVKgetenv(m);
    EXPECT_EQ(TVKsetintparam(e, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(e, "Crossover", 0), 0);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(TVKoptimize(m), 0);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    return status;
  }
  double dblattr(TVKmodel *m, const char *name) {
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(m, name, &v), 0);
    return v;
  }
};

// Violation of rows and bounds by x, as a 2-norm relative to 1 + the norm
// of the right-hand side (the measure the relative stop test bounds), from
// the stored (unscaled, '>' rows negated) data of an unsolved model.
double primalviolation(TVKmodel *h, const std::vector<double> &x) {
  auto *pd = reinterpret_cast<tvk::Model *>(h)->pdata;
  std::vector<double> ax(pd->numconstrs, 0.0);
  double v2 = 0.0, b2 = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) ax[pd->vind[p]] += pd->vval[p] * x[j];
    double v = std::max({0.0, pd->lb[j] - x[j], x[j] - pd->ub[j]});
    v2 += v * v;
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    double d = ax[i] - pd->rhs[i];
    double v = pd->sense[i] == '=' ? std::fabs(d) : std::max(0.0, d);
    v2 += v * v;
    b2 += pd->rhs[i] * pd->rhs[i];
  }
  return std::sqrt(v2) / (1.0 + std::sqrt(b2));
}

// Dual check from the stored data (minimisation form, '>' rows negated):
// returns the largest of |c - Aᵀpi - rc| and the sign violations of the row
// duals, all relative to 1 + ‖c‖∞; *dualobj receives the user-sense dual
// objective of (pi, rc) with each reduced cost at the bound it points to.
double dualviolation(TVKmodel *h, const std::vector<double> &piu, const std::vector<double> &rcu, double *dualobj) {
  auto *pd = reinterpret_cast<tvk::Model *>(h)->pdata;
  const int m = pd->numconstrs, n = pd->numvars;
  const double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  std::vector<double> pi(m);
  double vio = 0.0, cmax = 0.0, dobj = pd->objcon;
  for (int i = 0; i < m; i++) {
    pi[i] = sense * (pd->sense[i] == '>' ? -piu[i] : piu[i]);
    if (pd->sense[i] != '=') vio = std::max(vio, pi[i]);
    dobj += pd->rhs[i] * pi[i];
  }
  for (int j = 0; j < n; j++) {
    double r = pd->obj[j];
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) r -= pd->vval[p] * pi[pd->vind[p]];
    double rc = sense * rcu[j];
    vio = std::max(vio, std::fabs(r - rc));
    cmax = std::max(cmax, std::fabs(pd->obj[j]));
    double bound = rc > 0 ? pd->lb[j] : pd->ub[j];
    if (std::fabs(bound) < 1e30) dobj += rc * bound;
    else vio = std::max(vio, std::fabs(rc));
  }
  *dualobj = sense * dobj;
  return vio / (1.0 + cmax);
}

// Primal and dual optimality of the PDHG answer on model p: objective
// against the reference, primal and dual residuals from the data of raw.
void checkoptimal(PdhgEnv *t, TVKmodel *p, TVKmodel *raw, double ref, double dualtol) {
  int n = 0, m = 0;
  ASSERT_EQ(TVKgetintattr(p, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(p, "NumConstrs", &m), 0);
  double got = t->dblattr(p, "ObjVal");
  // The stop tests hold the relative gap below 1e-6.
  EXPECT_NEAR(got, ref, 1e-5 * (1 + std::fabs(ref)));
  std::vector<double> x(n), pi(m), rc(n);
  ASSERT_EQ(TVKgetdblattrarray(p, "X", 0, n, x.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(p, "Pi", 0, m, pi.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(p, "RC", 0, n, rc.data()), 0);
  EXPECT_LT(primalviolation(raw, x), 1e-5);
  double dobj = 0.0;
  EXPECT_LT(dualviolation(raw, pi, rc, &dobj), dualtol);
  EXPECT_NEAR(dobj, ref, 1e-4 * (1 + std::fabs(ref)));
}

const double INF = 1e100;

std::vector<Lp> handmade() {
  return {
      // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: x = 3, y = 1, 11.
      {"two", -1, {3, 2}, {0, 0}, {3, INF}, {'<', '<'}, {4, 6}, {{1, 1}, {1, 3}}},
      // min x + y + 2z with a '>' row, an '=' row and a free column.
      {"mixed", 1, {1, 1, 2, 0.5}, {0, 0, 0, -INF}, {INF, INF, 4, INF}, {'>', '=', '<', '>'}, {2, 3, 1, -1},
       {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, -1, 0}, {0, 0, 1, 1}}},
      // degenerate: several optimal vertices, optimum 0 at the origin face.
      {"degenerate", 1, {0, 1, 1}, {0, 0, 0}, {INF, INF, INF}, {'<', '<', '>'}, {1, 1, 0},
       {{1, 1, 0}, {1, 0, 1}, {1, -1, -1}}},
  };
}

TEST_F(PdhgEnv, ReachesTheSimplexOptimumOnHandMadeLps) {
  for (const Lp &lp : handmade()) {
    SCOPED_TRACE(lp.name);
    TVKmodel *p = load(lp), *s = load(lp), *raw = load(lp);
    ASSERT_EQ(solve(s, 1), 2);
    ASSERT_EQ(solve(p, 6), 2);
    checkoptimal(this, p, raw, dblattr(s, "ObjVal"), 1e-6);
  }
}

TEST_F(PdhgEnv, ReachesTheSimplexOptimumOnNetlibLps) {
  for (const char *name : {"afiro", "sc50a", "sc50b", "adlittle"}) {
    SCOPED_TRACE(name);
    TVKmodel *p = netlib(name), *s = netlib(name), *raw = netlib(name);
    if (!p || !s || !raw) GTEST_SKIP() << "Netlib data missing";
    ASSERT_EQ(solve(s, 1), 2);
    ASSERT_EQ(solve(p, 6), 2);
    checkoptimal(this, p, raw, dblattr(s, "ObjVal"), 1e-5);
  }
}

TEST_F(PdhgEnv, DetectsInfeasibleAndUnboundedLps) {
  struct Case {
    Lp lp;
    int strength;
    int status;
  } cases[] = {
      // x + y <= 1 and x + y >= 3.
      {{"infeasible", 1, {1, 1}, {0, 0}, {INF, INF}, {'<', '>'}, {1, 3}, {{1, 1}, {1, 1}}}, 0, 3},
      // x - y <= 1 with x, y >= 0: -x - y falls without end.
      {{"unbounded", 1, {-1, -1}, {0, 0}, {INF, INF}, {'<'}, {1}, {{1, -1}}}, 0, 5},
      // the same infeasible rows with bounds that make a row's least
      // activity exceed its right-hand side.
      {{"rowinfeasible", 1, {1, 1}, {0, 0}, {1, 1}, {'>'}, {3}, {{1, 1}}}, 1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lp.name);
    TVKmodel *p = load(c.lp);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(p), "TORV_PAR_PDHGBNDSTRENGTH", c.strength), 0);
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(p), "PDHGIterLimit", 1e6), 0);
    EXPECT_EQ(solve(p, 6), c.status);
  }
}

TEST_F(PdhgEnv, LimitsEndWithTheirStatus) {
  TVKmodel *a = netlib("afiro"), *b = netlib("afiro");
  if (!a || !b) GTEST_SKIP() << "Netlib data missing";
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(a), "PDHGIterLimit", 60), 0);
  EXPECT_EQ(solve(a, 6), 7);
  double iters = dblattr(a, "PDHGIterCount");
  EXPECT_EQ(iters, 60);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(b), "TimeLimit", 0), 0);
  EXPECT_EQ(solve(b, 6), 9);
}

// The lock-step threads reduce in fixed chunks: 1 and 4 threads give the
// same iterates bit for bit.
TEST_F(PdhgEnv, IteratesDoNotDependOnTheThreadCount) {
  TVKmodel *h = netlib("sc50a");
  if (!h) GTEST_SKIP() << "Netlib data missing";
  auto *model = reinterpret_cast<tvk::Model *>(h);
  tvk::Env *e = model->env;
  e->PDHGIterLimit = 700;
  ASSERT_EQ(tvk::scalemodel(model, 4), 0);
  std::vector<std::vector<double>> xs, ys;
  std::vector<long> its;
  for (int T : {1, 4}) {
    tvk::PdhgWork *w = nullptr;
    ASSERT_EQ(tvk::newpdhgwork(model, T, &w), 0);
    model->status = 1;
    tvk::pdhgstartvectors(model, w);
    tvk::WorkCounter counter;
    tvk::workcounterinit(&counter, 1);
    ASSERT_EQ(tvk::runpdhgthreads(model, w, &counter), 0);
    EXPECT_EQ(model->status, 7);
    xs.emplace_back(w->xplus, w->xplus + w->n);
    ys.emplace_back(w->yplus, w->yplus + w->m);
    its.push_back(w->iterations);
    tvk::freepdhgwork(e, &w);
  }
  EXPECT_EQ(its[0], its[1]);
  EXPECT_EQ(xs[0], xs[1]);
  EXPECT_EQ(ys[0], ys[1]);
  // The run moved away from the start.
  EXPECT_GT(*std::max_element(xs[0].begin(), xs[0].end()), 0.0);
}

}  // namespace

namespace {

struct Progress {
  std::vector<double> iters, pobj, dobj, pres, dres, compl_;
  int badcode = 0;
};

int progresscb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != 10) return 0;
  auto *p = static_cast<Progress *>(usrdata);
  double v[6];
  for (int k = 0; k < 6; k++)
    if (TVKcbget(cbdata, where, 10001 + k, &v[k])) return 1;
  p->iters.push_back(v[0]);
  p->pobj.push_back(v[1]);
  p->dobj.push_back(v[2]);
  p->pres.push_back(v[3]);
  p->dres.push_back(v[4]);
  p->compl_.push_back(v[5]);
  double dummy;
  p->badcode = TVKcbget(cbdata, where, 10007, &dummy);
  return 0;
}

TEST_F(PdhgEnv, CallbackReportsProgressOfTheRun) {
  TVKmodel *h = netlib("afiro"), *s = netlib("afiro");
  if (!h || !s) GTEST_SKIP() << "Netlib data missing";
  Progress prog;
  ASSERT_EQ(TVKsetcallbackfunc(h, progresscb, &prog), 0);
  ASSERT_EQ(solve(h, 6), 2);
  ASSERT_EQ(solve(s, 1), 2);
  ASSERT_GE(prog.iters.size(), 3u);
  EXPECT_TRUE(std::is_sorted(prog.iters.begin(), prog.iters.end()));
  EXPECT_EQ(prog.iters.back(), dblattr(h, "PDHGIterCount"));
  // The last report is the evaluation that stopped the run: the objectives
  // agree with the optimum, the residuals meet the relative tolerance.
  double ref = dblattr(s, "ObjVal");
  EXPECT_NEAR(prog.pobj.back(), ref, 1e-5 * (1 + std::fabs(ref)));
  EXPECT_NEAR(prog.dobj.back(), ref, 1e-5 * (1 + std::fabs(ref)));
  EXPECT_LT(prog.pres.back(), prog.pres.front());
  EXPECT_GE(prog.compl_.back(), 0.0);
  EXPECT_NE(prog.badcode, 0);
}

}  // namespace

namespace {

// Crossover attempts start from PDHG points on four threads; the first to
// finish gives the optimal basis, every attempt is joined and the
// environment no longer obeys the race's stop flag afterwards: the next
// PDHG solve runs normally.
TEST_F(PdhgEnv, ConcurrentCrossoverEndsCleanly) {
  TVKmodel *h = netlib("adlittle"), *s = netlib("adlittle");
  if (!h || !s) GTEST_SKIP() << "Netlib data missing";
  ASSERT_EQ(solve(s, 1), 2);
  const double ref = dblattr(s, "ObjVal");
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(e, "Threads", 4), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TORV_PAR_PDHGCROSSOVER", 1.0), 0);
  ASSERT_EQ(TVKsetintparam(e, "Method", 6), 0);
  ASSERT_EQ(TVKsetintparam(e, "Crossover", 1), 0);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_NEAR(dblattr(h, "ObjVal"), ref, 1e-6 * (1 + std::fabs(ref)));
  int n = 0, m = 0;
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
  std::vector<int> vb(n), cb(m);
  ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, n, vb.data()), 0);
  ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, m, cb.data()), 0);
  EXPECT_EQ(std::count(vb.begin(), vb.end(), 0) + std::count(cb.begin(), cb.end(), 0), m);
  ASSERT_EQ(TVKsetdblparam(e, "TORV_PAR_PDHGCROSSOVER", 1e100), 0);
  ASSERT_EQ(TVKreset(h, 0), 0);
  EXPECT_EQ(solve(h, 6), 2);
  EXPECT_NEAR(dblattr(h, "ObjVal"), ref, 1e-5 * (1 + std::fabs(ref)));
}

}  // namespace

namespace {

struct LogLines {
  std::string all;
  static int capture(TVKmodel *, void *cbdata, int where, void *usrdata) {
    if (where != TVK_CB_MESSAGE) return 0;
    char *msg = nullptr;
    if (TVKcbget(cbdata, where, 6001, &msg) == 0 && msg) static_cast<LogLines *>(usrdata)->all += msg;
    return 0;
  }
};

// The optimal simplex point given as start vectors is taken through the
// scaling and the sign conventions unchanged: the first evaluation already
// meets the tolerances and PDHG ends after 0 iterations.
TEST_F(PdhgEnv, OptimalStartVectorsEndBeforeTheFirstStep) {
  for (const Lp &lp : handmade()) {
    SCOPED_TRACE(lp.name);
    TVKmodel *s = load(lp), *p = load(lp);
    ASSERT_EQ(solve(s, 1), 2);
    int n = static_cast<int>(lp.obj.size()), m = static_cast<int>(lp.rhs.size());
    std::vector<double> x(n), pi(m);
    ASSERT_EQ(TVKgetdblattrarray(s, "X", 0, n, x.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(s, "Pi", 0, m, pi.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(p, "PStart", 0, n, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(p, "DStart", 0, m, pi.data()), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(p), "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(p), "LogToConsole", 0), 0);
    LogLines log;
    ASSERT_EQ(TVKsetcallbackfunc(p, LogLines::capture, &log), 0);
    ASSERT_EQ(solve(p, 6), 2);
    EXPECT_EQ(dblattr(p, "PDHGIterCount"), 0);
    EXPECT_NE(log.all.find("PDHG: use start vectors"), std::string::npos);
    EXPECT_NEAR(dblattr(p, "ObjVal"), dblattr(s, "ObjVal"), 1e-9);
  }
}

}  // namespace

namespace {

// With presolve on, PDHG solves the presolved LP and the postsolve maps the
// answer back; tight tolerances keep the uncrushed point optimal.
TEST_F(PdhgEnv, PresolvedLpIsMappedBack) {
  for (const char *name : {"afiro", "sc50b"}) {
    SCOPED_TRACE(name);
    TVKmodel *p = netlib(name), *s = netlib(name), *raw = netlib(name);
    if (!p || !s || !raw) GTEST_SKIP() << "Netlib data missing";
    ASSERT_EQ(solve(s, 1), 2);
    TVKenv *e = TVKgetenv(p);
    ASSERT_EQ(TVKsetdblparam(e, "PDHGRelTol", 1e-10), 0);
    ASSERT_EQ(TVKsetdblparam(e, "PDHGAbsTol", 1e-9), 0);
    ASSERT_EQ(TVKsetdblparam(e, "PDHGConvTol", 1e-10), 0);
    ASSERT_EQ(solve(p, 6, 1), 2);
    checkoptimal(this, p, raw, dblattr(s, "ObjVal"), 1e-6);
  }
}

}  // namespace

namespace {

tvk::PdhgThread solethread(tvk::Model *model, tvk::PdhgWork *w, tvk::WorkCounter *counter) {
  tvk::PdhgThread t{};
  t.model = model;
  t.work = w;
  t.slots = w->slotmax;
  t.counter = counter;
  t.threads = 1;
  t.error = &w->error;
  t.rowcount = w->m;
  t.colcount = w->n;
  return t;
}

TEST_F(PdhgEnv, IterationLimitDuringThePowerIterationStopsBeforeAnyStep) {
  TVKmodel *h = netlib("sc50a");
  if (!h) GTEST_SKIP() << "Netlib data missing";
  auto *model = reinterpret_cast<tvk::Model *>(h);
  model->env->PDHGIterLimit = 100;
  tvk::PdhgWork *w = nullptr;
  ASSERT_EQ(tvk::newpdhgwork(model, 1, &w), 0);
  model->status = 1;
  tvk::pdhgstartvectors(model, w);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  ASSERT_EQ(tvk::runpdhgthreads(model, w, &counter), 0);
  EXPECT_EQ(model->status, 7);
  EXPECT_EQ(w->steps, 0);
  EXPECT_EQ(w->powerits, 100);
  EXPECT_EQ(w->iterations, 100);
  tvk::freepdhgwork(model->env, &w);
}

// The primal weight moves by exp(0.99 e + 0.01 integ) with e the log ratio
// of the dual and primal restart distances, and falls back to its initial
// value when a distance is out of range.
TEST_F(PdhgEnv, PrimalWeightUpdateAtRestarts) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "Netlib data missing";
  auto *model = reinterpret_cast<tvk::Model *>(h);
  model->status = 1;
  tvk::PdhgWork *w = nullptr;
  ASSERT_EQ(tvk::newpdhgwork(model, 1, &w), 0);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  tvk::PdhgThread t = solethread(model, w, &counter);
  // Distances 1 and e with weight 1: e = 1, integ = 1, weight = exp(1).
  w->omega = 1.0;
  w->omega0 = 3.0;
  w->relpres = w->reldres = 1.0;
  w->xplus[0] = 1.0;
  w->yplus[0] = std::exp(1.0);
  tvk::pdhgrestart(model, w, &t);
  EXPECT_NEAR(w->omega, std::exp(1.0), 1e-12);
  EXPECT_NEAR(w->integ, 1.0, 1e-12);
  EXPECT_EQ(w->sincerestart, 0);
  EXPECT_EQ(w->prevmetric, 1e100);
  EXPECT_EQ(w->xrestart[0], 1.0);
  // Now x⁺ equals the restart point: a zero distance resets the weight.
  w->yplus[0] = 2.0 * std::exp(1.0);
  tvk::pdhgrestart(model, w, &t);
  EXPECT_EQ(w->omega, 3.0);
  EXPECT_EQ(w->integ, 0.0);
  EXPECT_EQ(w->lastlog, 0.0);
  tvk::freepdhgwork(model->env, &w);
}

// A run whose relative error has grown a thousandfold over its best, once
// that best was within a tenth, goes back at the restart to its best
// candidate with the weight it had there, only once; from then on the
// weight moves at a tenth of the rate.
TEST_F(PdhgEnv, RestartGoesBackOnceWhenTheErrorRunsAway) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "Netlib data missing";
  auto *model = reinterpret_cast<tvk::Model *>(h);
  model->status = 1;
  tvk::PdhgWork *w = nullptr;
  ASSERT_EQ(tvk::newpdhgwork(model, 1, &w), 0);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  tvk::PdhgThread t = solethread(model, w, &counter);
  auto measures = [&](double v) { w->relpres = w->reldres = w->relgap = v; };
  const struct {
    double best, now;
    int wentback;
    bool back;
  } rules[] = {{1e-3, 1.0, 0, true}, {1e-3, 0.9, 0, false}, {0.2, 1e3, 0, false}, {1e-3, 1.0, 1, false}};
  for (const auto &r : rules) {
    w->kbest = r.best;
    w->wentback = r.wentback;
    measures(r.now);
    EXPECT_EQ(tvk::pdhgcarriedoff(w), r.back) << r.best << " " << r.now << " " << r.wentback;
  }
  w->kbest = 1e100;
  w->wentback = 0;
  // The best candidate, then a point far off it.
  w->omega = 2.0;
  w->xplus[0] = 5.0;
  w->yplus[0] = 7.0;
  measures(1e-4);
  tvk::pdhgkeepbest(w, &t);
  EXPECT_EQ(w->kbest, 1e-4);
  w->omega = 50.0;
  w->xplus[0] = 100.0;
  w->yplus[0] = -100.0;
  measures(0.5);
  tvk::pdhgrestart(model, w, &t);
  EXPECT_EQ(w->wentback, 1);
  EXPECT_EQ(w->omega, 2.0);
  EXPECT_EQ(w->integ, 0.0);
  EXPECT_EQ(w->x[0], 5.0);
  EXPECT_EQ(w->xrestart[0], 5.0);
  EXPECT_EQ(w->xplus[0], 5.0);
  EXPECT_EQ(w->y[0], 7.0);
  EXPECT_EQ(w->yrestart[0], 7.0);
  // Distances 1 and 2e with weight 2 give e = 1 and integ = 1: the weight
  // moves by exp(0.1 (0.99 e + 0.01 integ)), and the far point no longer
  // sends the run back.
  w->xplus[0] = 6.0;
  w->yplus[0] = 7.0 + 2.0 * std::exp(1.0);
  measures(1.0);
  tvk::pdhgrestart(model, w, &t);
  EXPECT_NEAR(w->omega, 2.0 * std::exp(0.1), 1e-12);
  EXPECT_EQ(w->x[0], 6.0);
  tvk::freepdhgwork(model->env, &w);
}

}  // namespace

namespace {

// A model whose stored PDHG answer matches its status is not solved again.
TEST_F(PdhgEnv, SolvedModelReportsItsAnswerAgain) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "Netlib data missing";
  auto *model = reinterpret_cast<tvk::Model *>(h);
  model->env->Crossover = 0;
  model->env->Presolve = 0;
  model->status = 1;
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  ASSERT_EQ(tvk::solvepdhg(model, &counter), 0);
  ASSERT_EQ(model->status, 2);
  const double iters = model->interiorsol->pdhgiter, obj = model->interiorsol->objval;
  ASSERT_GT(iters, 0);
  const double work = counter.work;
  ASSERT_EQ(tvk::solvepdhg(model, &counter), 0);
  EXPECT_EQ(model->status, 2);
  EXPECT_EQ(model->interiorsol->pdhgiter, 0);
  EXPECT_EQ(model->interiorsol->objval, obj);
  EXPECT_EQ(counter.work, work);
}

}  // namespace

namespace {

bool linkedto(tvk::Env *env, std::atomic<int> *flag) {
  for (auto &link : env->termlinks)
    if (link.load() == flag) return true;
  return false;
}

// An attempt starts on a copy, the threshold drops below the largest
// measure tenfold at a time, and the wrap-up after an error joins the
// attempt, frees its copy and leaves the environment unlinked.
TEST_F(PdhgEnv, CrossoverAttemptsStartAndAreWoundUp) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "Netlib data missing";
  auto *model = reinterpret_cast<tvk::Model *>(h);
  tvk::Env *env = model->env;
  env->Threads = 4;
  env->TORV_PAR_PDHGCROSSOVER = 1e-2;
  model->status = 1;
  tvk::Model *tmpl = nullptr;
  ASSERT_EQ(tvk::dupmodel(model, nullptr, &tmpl), 0);
  ASSERT_EQ(tvk::scalemodel(model, 4), 0);
  tvk::PdhgWork *w = nullptr;
  ASSERT_EQ(tvk::newpdhgwork(model, 1, &w), 0);
  ASSERT_EQ(tvk::setuppdhgcrossover(model, tmpl, 0, w, w->plan.mutex), 0);
  EXPECT_EQ(w->maxattempts, 2);  // 4 to 8 threads leave room for two
  EXPECT_TRUE(linkedto(env, &w->done));
  w->relpres = 3e-4;
  w->reldres = 1e-5;
  w->relgap = 1e-6;
  w->iterations = 1000;
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  ASSERT_EQ(tvk::startpdhgcrossover(model, w, &counter), 0);
  EXPECT_EQ(w->attempts, 1);
  EXPECT_EQ(w->threshold, 1e-2 * 0.1 * 0.1);
  ASSERT_NE(w->slots[0].copy, nullptr);
  EXPECT_NE(w->slots[0].copy->interiorsol, nullptr);
  EXPECT_EQ(w->slots[0].iterations, 1000);
  EXPECT_EQ(tvk::finishpdhgcrossover(model, w, 0, &counter), 0);
  EXPECT_EQ(w->done.load(), 1);
  EXPECT_EQ(w->slots[0].copy, nullptr);
  EXPECT_EQ(w->slots[0].task, nullptr);
  EXPECT_FALSE(linkedto(env, &w->done));
  // Without a winner the model keeps its own status.
  EXPECT_EQ(model->status, 1);
  tvk::freepdhgwork(env, &w);
  tvk::freemodelinternal(&tmpl);
}

}  // namespace

namespace {

TEST_F(PdhgEnv, GpuRequestRunsOnTheCpu) {
  TVKmodel *h = netlib("afiro"), *s = netlib("afiro");
  if (!h || !s) GTEST_SKIP() << "Netlib data missing";
  ASSERT_EQ(solve(s, 1), 2);
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(e, "PDHGGPU", 1), 0);
  ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  LogLines log;
  ASSERT_EQ(TVKsetcallbackfunc(h, LogLines::capture, &log), 0);
  ASSERT_EQ(solve(h, 6), 2);
  EXPECT_NE(log.all.find("Not a GPU build - running on CPU instead\n"), std::string::npos);
  EXPECT_NE(log.all.find("Start PDHG using 1 threads\n"), std::string::npos);
  EXPECT_NEAR(dblattr(h, "ObjVal"), dblattr(s, "ObjVal"), 1e-5 * (1 + std::fabs(dblattr(s, "ObjVal"))));
}

}  // namespace

namespace {

// The costs of a model multiplied by f.
void scalecosts(TVKmodel *m, double f) {
  int n = 0;
  ASSERT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
  std::vector<double> c(n);
  ASSERT_EQ(TVKgetdblattrarray(m, "Obj", 0, n, c.data()), 0);
  for (double &v : c) v *= f;
  ASSERT_EQ(TVKsetdblattrarray(m, "Obj", 0, n, c.data()), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
}

// Rays on a real LP: afiro with a row no point of the bounds satisfies is
// infeasible; afiro with an extra free column of negative cost that no row
// restricts is unbounded. The rows themselves stay as they are; the costs
// are afiro's, and afiro's times 1e8.
TEST_F(PdhgEnv, RayTestsOnAModifiedNetlibLp) {
  for (double f : {1.0, 1e8}) {
    SCOPED_TRACE(testing::Message() << "costs times " << f);
    TVKmodel *inf = netlib("afiro"), *unb = netlib("afiro");
    if (!inf || !unb) GTEST_SKIP() << "Netlib data missing";
    int ind[2] = {0, 1};
    double val[2] = {1.0, 1.0};
    ASSERT_EQ(TVKaddconstr(inf, 2, ind, val, '<', -1.0, nullptr), 0);
    ASSERT_EQ(TVKaddvar(unb, 0, nullptr, nullptr, -1.0, 0.0, 1e100, 'C', nullptr), 0);
    for (TVKmodel *m : {inf, unb}) {
      scalecosts(m, f);
      ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), "PDHGIterLimit", 1e5), 0);
    }
    EXPECT_EQ(solve(inf, 6), 3);
    EXPECT_EQ(solve(unb, 6), 5);
  }
}

// Bounded LPs whose costs are large next to their rows: the restart
// differences of the early iterates lower the objective by far more than
// they break the rows, which once passed for an unbounded ray. afiro with
// its costs times 1e8 (the published optimum -464.753142857 times 1e8) is
// solved to that optimum, with and without presolve; dfl001 (optimum
// 1.12663960e7, costs up to 4e7) runs to its iteration limit without a
// verdict.
TEST_F(PdhgEnv, BoundedLpsWithLargeCostsAreNotCalledUnbounded) {
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(testing::Message() << "afiro, Presolve " << presolve);
    TVKmodel *p = netlib("afiro"), *raw = netlib("afiro");
    if (!p || !raw) GTEST_SKIP() << "Netlib data missing";
    scalecosts(p, 1e8);
    scalecosts(raw, 1e8);
    // Mapped back through presolve, the point PDHG found within its
    // tolerances may break a row by more than the uncrush check allows.
    int status = solve(p, 6, presolve);
    ASSERT_TRUE(status == 2 || (presolve != 0 && status == 13)) << status;
    checkoptimal(this, p, raw, -464.753142857 * 1e8, 1e-5);
  }
  TVKmodel *d = netlib("dfl001");
  if (!d) GTEST_SKIP() << "Netlib data missing";
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(d), "PDHGIterLimit", 3000), 0);
  EXPECT_EQ(solve(d, 6, -1), 7);
}

}  // namespace

// With crossover on (the default) the PDHG point is carried to an optimal
// basis: the objective is the dual simplex's and every column and row has a
// basis status.
TEST_F(PdhgEnv, CrossoverFromThePdhgPointEndsInAnOptimalBasis) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    SCOPED_TRACE(name);
    TVKmodel *h = netlib(name), *s = netlib(name);
    if (!h || !s) GTEST_SKIP() << "Netlib files not found";
    ASSERT_EQ(solve(s, 1), 2);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Method", 6), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    LogLines log;
    ASSERT_EQ(TVKsetcallbackfunc(h, LogLines::capture, &log), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    // The pushes start from the PDHG point in the working record's own
    // terms, so they end primal feasible.
    EXPECT_NE(log.all.find("Push phase complete: Pinf 0.0000000e+00"), std::string::npos) << log.all;
    double want = dblattr(s, "ObjVal"), got = dblattr(h, "ObjVal");
    EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want)));
    int n = 0, m = 0;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    std::vector<int> vb(n), cb(m);
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, m, cb.data()), 0);
    int basic = 0;
    for (int v : vb) basic += v == 0;
    for (int v : cb) basic += v == 0;
    EXPECT_EQ(basic, m);
    // The PDHG iterations stay reported after crossover: the same count as
    // a run that stops at the PDHG point.
    TVKmodel *p = netlib(name);
    ASSERT_EQ(solve(p, 6), 2);
    EXPECT_GT(dblattr(p, "PDHGIterCount"), 0);
    EXPECT_EQ(dblattr(h, "PDHGIterCount"), dblattr(p, "PDHGIterCount"));
  }
}

namespace {

// The user's data read back through the API: coefficients, objective,
// bounds and right-hand sides.
std::vector<double> userdata(TVKmodel *h) {
  int n = 0, m = 0;
  EXPECT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
  EXPECT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
  std::vector<double> out;
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) {
      double a = 0.0;
      EXPECT_EQ(TVKgetcoeff(h, i, j, &a), 0);
      out.push_back(a);
    }
  for (const char *attr : {"Obj", "LB", "UB"}) {
    std::vector<double> v(n);
    EXPECT_EQ(TVKgetdblattrarray(h, attr, 0, n, v.data()), 0);
    out.insert(out.end(), v.begin(), v.end());
  }
  std::vector<double> rhs(m);
  EXPECT_EQ(TVKgetdblattrarray(h, "RHS", 0, m, rhs.data()), 0);
  out.insert(out.end(), rhs.begin(), rhs.end());
  return out;
}

// PDHG scales with factors that are not powers of two; a user's model gets
// its exact data back after the run (with and without crossover), and the
// answer stays optimal. A column bounded only above is flipped during the
// run and must come back unflipped.
TEST_F(PdhgEnv, TheUsersDataComeBackExactlyAfterTheRun) {
  Lp flip{"flip", 1, {0.3, -1.7, 2.9}, {0, -INF, 0.1}, {INF, 3.3, 7.7}, {'<', '>', '='}, {5.1, -2.3, 1.9},
          {{0.7, 1.3, 0}, {0, 2.1, -0.9}, {1.1, 0, 0.37}}};
  for (int crossover : {0, -1}) {
    SCOPED_TRACE(crossover);
    std::vector<TVKmodel *> models{load(flip), netlib("adlittle"), netlib("sc50a")};
    for (TVKmodel *h : models) {
      if (!h) continue;
      const std::vector<double> before = userdata(h);
      TVKenv *e = TVKgetenv(h);
      ASSERT_EQ(TVKsetintparam(e, "Method", 6), 0);
      ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "Crossover", crossover), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      EXPECT_EQ(status, 2);
      const std::vector<double> after = userdata(h);
      ASSERT_EQ(after.size(), before.size());
      int differ = 0;
      for (size_t k = 0; k < after.size(); k++) differ += after[k] != before[k];
      EXPECT_EQ(differ, 0);
      // A simplex re-solve on the same model starts from exact data.
      ASSERT_EQ(TVKsetintparam(e, "Method", 1), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      EXPECT_EQ(status, 2);
    }
  }
}

}  // namespace
