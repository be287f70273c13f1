// The driver's edge cases through its internal entries: the route from an
// interior solution (a stored solution stands in for the barrier's), the
// parameter handling of Crossover 5, the slack-basis start and fallback,
// the restart, the parameters after an allocation failure, and the push
// phases with one and with several threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossover/crossover.h"
#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "xoverfixture.h"

namespace {

using xover::Answer;
using xover::Data;

struct CrossoverEdge : ::testing::Test {
  TVKenv *henv = nullptr;
  std::vector<TVKmodel *> models;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<CrossoverEdge *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    for (TVKmodel *h : models) TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  TVKmodel *own(TVKmodel *h) {
    models.push_back(h);
    TVKenv *e = TVKgetenv(h);
    TVKsetintparam(e, "OutputFlag", 1);
    TVKsetintparam(e, "LogToConsole", 0);
    TVKsetintparam(e, "Presolve", 0);
    TVKsetlogcallbackfunc(h, capture, this);
    return h;
  }
  TVKmodel *netlib(const std::string &name) {
    std::string dir = xover::netlibdir();
    TVKmodel *h = nullptr;
    if (dir.empty() || TVKreadmodel(henv, (dir + "/" + name + ".mps.gz").c_str(), &h)) return nullptr;
    return own(h);
  }
  int logged(const std::string &text) const {
    int c = 0;
    for (const std::string &l : lines) c += l.find(text) != std::string::npos;
    return c;
  }
  static tvk::Model *mod(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }
  static tvk::Env *envof(TVKmodel *h) { return reinterpret_cast<tvk::Env *>(TVKgetenv(h)); }

  // The dual simplex optimum of h and its perturbed pair.
  Answer optimum(TVKmodel *h, Data *d, std::vector<double> *x, std::vector<double> *pi) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 1), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    *d = xover::readdata(h);
    Answer a = xover::readanswer(h, *d, false);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    xover::perturb(*d, a, 1e-6, x, pi);
    EXPECT_EQ(TVKreset(h, 0), 0);
    return a;
  }
  // A stored interior solution of the pair, as the barrier leaves one:
  // the given status, primal and dual objectives.
  void storeinterior(TVKmodel *h, const Data &d, const std::vector<double> &x, const std::vector<double> &pi,
                     int status, double pobj, double dobj) {
    tvk::Model *m = mod(h);
    tvk::Env *e = m->env;
    tvk::freeinteriorsol(m);
    ASSERT_EQ(tvk::newinteriorsol(e, &m->interiorsol), 0);
    tvk::InteriorSol *s = m->interiorsol;
    s->x = tvk::envalloc<double>(e, d.n);
    s->rc = tvk::envalloc<double>(e, d.n);
    s->slack = tvk::envalloc<double>(e, d.m);
    s->pi = tvk::envalloc<double>(e, d.m);
    std::vector<double> act(d.m, 0.0), aty(d.n, 0.0);
    for (int j = 0; j < d.n; j++)
      for (int k = d.beg[j]; k < d.beg[j + 1]; k++) {
        act[d.ind[k]] += d.val[k] * x[j];
        aty[j] += d.val[k] * pi[d.ind[k]];
      }
    for (int j = 0; j < d.n; j++) {
      s->x[j] = x[j];
      s->rc[j] = d.obj[j] - aty[j];
    }
    for (int i = 0; i < d.m; i++) {
      s->slack[i] = d.rhs[i] - act[i];
      s->pi[i] = -pi[i];
    }
    s->status = status;
    s->objval = pobj;
    s->dualobj = dobj;
    s->method = 2;
    m->status = status;
  }
};

// Crossover 5 on one thread runs the single crossover with the default
// push order (the dual push first without a gap; Crossover 5 itself puts
// the primal push first) and reads 5 again afterwards.
TEST_F(CrossoverEdge, CrossoverFiveOnOneThreadRunsThePlainOrderAndKeepsTheParameter) {
  TVKmodel *h = netlib("sc105");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  Answer ref = optimum(h, &d, &x, &pi);
  for (int param : {5, 3}) {
    SCOPED_TRACE(param);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Crossover", param), 0);
    storeinterior(h, d, x, pi, TVK_OPTIMAL, ref.obj, ref.obj);
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::dispatchcrossover(mod(h), 1, &wc, 0.0), 0);
    EXPECT_EQ(envof(h)->Crossover, param);
    EXPECT_EQ(tvk::lastcrossovertrace()->dualfirst, param == 5 ? 1 : 0);
    EXPECT_EQ(tvk::lastcrossovertrace()->fromscratch, 0);
    Answer a = xover::readanswer(h, d);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
    xover::Kkt k = xover::checkkkt(d, a);
    EXPECT_EQ(k.basic, d.m);
    EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-6);
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
}

// An interior solution that ended on a limit is left as it is: no record,
// the status kept, the solution still there.
TEST_F(CrossoverEdge, AnInteriorSolutionAtALimitLeavesTheModelUntouched) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  Answer ref = optimum(h, &d, &x, &pi);
  for (int status : {TVK_CUTOFF, TVK_TIME_LIMIT, TVK_INTERRUPTED, TVK_WORK_LIMIT, TVK_MEM_LIMIT}) {
    SCOPED_TRACE(status);
    storeinterior(h, d, x, pi, status, ref.obj, ref.obj);
    tvk::InteriorSol *kept = mod(h)->interiorsol;
    tvk::freelpwork(mod(h)->env, &mod(h)->lpwork);
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::runcrossover(mod(h), 0, &wc), 0);
    EXPECT_EQ(mod(h)->status, status);
    EXPECT_EQ(mod(h)->lpwork, nullptr);
    EXPECT_EQ(mod(h)->interiorsol, kept);
    EXPECT_EQ(tvk::lastcrossovertrace()->cleanup, -1);
  }
}

// Primal and dual objectives far apart: the dual simplex from scratch
// solves the LP instead; a close pair is crossed over.
TEST_F(CrossoverEdge, ABadGapRunsTheDualSimplexFromScratch) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  Answer ref = optimum(h, &d, &x, &pi);
  for (double dobj : {ref.obj - 0.6 * (std::fabs(ref.obj) + 1), ref.obj}) {
    storeinterior(h, d, x, pi, TVK_OPTIMAL, ref.obj, dobj);
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::runcrossover(mod(h), 0, &wc), 0);
    bool bad = dobj != ref.obj;
    EXPECT_EQ(tvk::lastcrossovertrace()->fromscratch, bad ? 1 : 0);
    if (bad) EXPECT_EQ(tvk::lastcrossovertrace()->cleanup, -1);
    else EXPECT_NE(tvk::lastcrossovertrace()->cleanup, -1);
    Answer a = xover::readanswer(h, d);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
}

// min 2 x + 3 y  s.t.  x + y >= 2,  x <= 5 (a row),  x, y >= 0: optimum
// x = 2, y = 0, objective 4. From x = y = 1 and duals 1 and -0.5 every
// reduced cost and every row dual is far from zero, so there is no basis
// candidate and the pushes start from the slack basis.
TEST_F(CrossoverEdge, NoCandidateStartsFromTheSlackBasis) {
  TVKmodel *h = nullptr;
  double obj[] = {2, 3};
  ASSERT_EQ(TVKnewmodel(henv, &h, "nocand", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  own(h);
  int i0[] = {0, 1}, i1[] = {0};
  double v0[] = {1, 1}, v1[] = {1};
  ASSERT_EQ(TVKaddconstr(h, 2, i0, v0, '>', 2, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 1, i1, v1, '<', 5, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  double x[] = {1, 1}, pi[] = {1, -0.5};
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 2, x), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, 2, pi), 0);
  ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
  EXPECT_EQ(logged("LP warm-start: perform crossover with primal and dual start vectors\n"), 1);
  EXPECT_EQ(tvk::lastcrossovertrace()->candidates, 0);
  EXPECT_EQ(tvk::lastcrossovertrace()->slackstart, 1);
  Data d = xover::readdata(h);
  Answer a = xover::readanswer(h, d);
  EXPECT_EQ(a.status, TVK_OPTIMAL);
  EXPECT_NEAR(a.obj, 4.0, 1e-9);
  EXPECT_NEAR(a.x[0], 2.0, 1e-9);
  EXPECT_NEAR(a.x[1], 0.0, 1e-9);
  xover::Kkt k = xover::checkkkt(d, a);
  EXPECT_EQ(k.basic, 2);
  EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-9);
}

// x_i - 1e4 x_{i+1} = 1 - 1e4 (i < 8), x_8 = 1, no objective, no scaling:
// the only basis is the bidiagonal one, whose condition exceeds 1e30, so
// the push asks for a restart even when none is allowed. With restarts
// allowed crossover restarts once; with TORV_PAR_RECROSSOVER 0 it falls
// back to the slack basis and never restarts. Either way the cleanup
// simplex runs.
TEST_F(CrossoverEdge, APoorBasisRestartsOnceOrFallsBackToTheSlackBasis) {
  for (int recross : {1, 0}) {
    SCOPED_TRACE(recross);
    lines.clear();
    constexpr int N = 9;
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(henv, &h, "chain", N, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    own(h);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_RECROSSOVER", recross), 0);
    for (int i = 0; i < N; i++) {
      int ind[] = {i, i + 1};
      double val[] = {1, -1e4};
      ASSERT_EQ(TVKaddconstr(h, i + 1 < N ? 2 : 1, ind, val, '=', i + 1 < N ? 1 - 1e4 : 1, nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    std::vector<double> x(N, 1.0), pi(N, 0.0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, N, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, N, pi.data()), 0);
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
    const tvk::CrossoverTrace *t = tvk::lastcrossovertrace();
    EXPECT_EQ(t->candidates, N);
    EXPECT_EQ(t->restarts, recross);
    EXPECT_EQ(logged("Restart crossover...\n"), recross);
    EXPECT_EQ(t->fallback, 1);
    EXPECT_NE(t->cleanup, -1);
  }
}

// A concurrent instance whose sibling runs a simplex (TORV_PAR_EARLYQUIT)
// declines the work a failed crossover would leave: with a bad gap instead
// of the dual simplex from scratch, and after failed pushes with no
// restart left instead of the slack-basis fallback. Either way the model
// status is -1006 and no simplex runs.
TEST_F(CrossoverEdge, AConcurrentInstanceLeavesTheSimplexToItsSibling) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  Answer ref = optimum(h, &d, &x, &pi);
  for (int quit : {0, 1}) {
    SCOPED_TRACE(quit);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_EARLYQUIT", quit), 0);
    storeinterior(h, d, x, pi, TVK_OPTIMAL, ref.obj, ref.obj - 0.6 * (std::fabs(ref.obj) + 1));
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::runcrossover(mod(h), 0, &wc), 0);
    const tvk::CrossoverTrace *t = tvk::lastcrossovertrace();
    EXPECT_EQ(t->fromscratch, 1);
    EXPECT_EQ(t->declined, quit);
    EXPECT_EQ(mod(h)->status, quit ? -1006 : TVK_OPTIMAL);
    if (quit) {
      EXPECT_EQ(mod(h)->solquality->itercount, 0);
    } else {
      EXPECT_NEAR(xover::readanswer(h, d).obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
    }
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
  // The chain of the restart test with no restart allowed: the pushes ask
  // for one, and the instance declines the slack-basis fallback.
  constexpr int N = 9;
  TVKmodel *c = nullptr;
  ASSERT_EQ(TVKnewmodel(henv, &c, "chain", N, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  own(c);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(c), "ScaleFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(c), "TORV_PAR_RECROSSOVER", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(c), "TORV_PAR_EARLYQUIT", 1), 0);
  for (int i = 0; i < N; i++) {
    int ind[] = {i, i + 1};
    double val[] = {1, -1e4};
    ASSERT_EQ(TVKaddconstr(c, i + 1 < N ? 2 : 1, ind, val, '=', i + 1 < N ? 1 - 1e4 : 1, nullptr), 0);
  }
  // A solve first gives the model the record the start vectors go to.
  ASSERT_EQ(TVKupdatemodel(c), 0);
  ASSERT_EQ(TVKoptimize(c), 0);
  ASSERT_EQ(TVKreset(c, 0), 0);
  std::vector<double> cx(N, 1.0), cpi(N, 0.0);
  ASSERT_EQ(TVKsetdblattrarray(c, "PStart", 0, N, cx.data()), 0);
  ASSERT_EQ(TVKsetdblattrarray(c, "DStart", 0, N, cpi.data()), 0);
  ASSERT_EQ(TVKupdatemodel(c), 0);
  tvk::WorkCounter wc;
  tvk::workcounterinit(&wc, 1);
  ASSERT_EQ(tvk::runcrossover(mod(c), 1, &wc), 0);
  const tvk::CrossoverTrace *t = tvk::lastcrossovertrace();
  EXPECT_EQ(t->declined, 1);
  EXPECT_EQ(t->fallback, 0);
  EXPECT_EQ(t->cleanup, -1);
  EXPECT_EQ(mod(c)->status, -1006);
}

// The exception: with one distinct cost and several distinct right-hand
// sides the instance solves from scratch itself. min x + y + z with
// x + y >= 2, y + z >= 3, x + z >= 4: the optimum is x = 1.5, y = 0.5,
// z = 2.5, objective 4.5 (all three rows tight, duals 0.5 each).
TEST_F(CrossoverEdge, OneDistinctCostKeepsTheFallbackInAConcurrentInstance) {
  TVKmodel *h = nullptr;
  double obj[] = {1, 1, 1};
  ASSERT_EQ(TVKnewmodel(henv, &h, "onecost", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
  own(h);
  int r0[] = {0, 1}, r1[] = {1, 2}, r2[] = {0, 2};
  double ones[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(h, 2, r0, ones, '>', 2, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 2, r1, ones, '>', 3, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 2, r2, ones, '>', 4, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_EARLYQUIT", 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  Data d = xover::readdata(h);
  std::vector<double> x = {1, 1, 1}, pi = {0, 0, 0};
  storeinterior(h, d, x, pi, TVK_OPTIMAL, 3.0, -10.0);
  tvk::WorkCounter wc;
  tvk::workcounterinit(&wc, 1);
  ASSERT_EQ(tvk::runcrossover(mod(h), 0, &wc), 0);
  EXPECT_EQ(tvk::lastcrossovertrace()->fromscratch, 1);
  EXPECT_EQ(tvk::lastcrossovertrace()->declined, 0);
  Answer a = xover::readanswer(h, d);
  EXPECT_EQ(a.status, TVK_OPTIMAL);
  EXPECT_NEAR(a.obj, 4.5, 1e-9);
  EXPECT_NEAR(a.x[0], 1.5, 1e-9);
  EXPECT_NEAR(a.x[1], 0.5, 1e-9);
  EXPECT_NEAR(a.x[2], 2.5, 1e-9);
}

// The dual simplex from scratch after a bad interior solution: data that
// the automatic scaling had scaled by its barrier method (2) are scaled
// again with the choice it makes for the dual simplex; data scaled by a
// ScaleFlag the user gave keep their scaling.
TEST_F(CrossoverEdge, TheFallbackRescalesDataTheAutomaticBarrierScalingChose) {
  TVKmodel *h = netlib("afiro");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  Answer ref = optimum(h, &d, &x, &pi);
  for (int flag : {-1, 2}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", flag), 0);
    ASSERT_EQ(tvk::unscalemodel(mod(h), 0), 0);
    ASSERT_EQ(tvk::scalemodel(mod(h), 2), 0);
    ASSERT_EQ(mod(h)->pdata->scalemethod, 2);
    storeinterior(h, d, x, pi, TVK_OPTIMAL, ref.obj, ref.obj - 0.6 * (std::fabs(ref.obj) + 1));
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::runcrossover(mod(h), 0, &wc), 0);
    EXPECT_EQ(tvk::lastcrossovertrace()->fromscratch, 1);
    EXPECT_EQ(mod(h)->pdata->scaled, 1);
    // Method 1 makes the automatic choice the geometric method 3.
    EXPECT_EQ(mod(h)->pdata->scalemethod, flag < 0 ? 3 : 2);
    EXPECT_EQ(envof(h)->Method, 2);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 1), 0);
    Answer a = xover::readanswer(h, d);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
}

// MarkowitzTol, PerturbValue and TORV_PAR_WARMBASIS read their values of
// before the call after a run, and after one that ran out of memory.
TEST_F(CrossoverEdge, ParametersAreRestoredAfterARunAndAfterAnAllocationFailure) {
  TVKmodel *h = netlib("sc50a");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  optimum(h, &d, &x, &pi);
  tvk::Env *e = envof(h);
  for (bool starve : {false, true}) {
    SCOPED_TRACE(starve);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, d.n, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, d.m, pi.data()), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    e->MarkowitzTol = 0.02;
    e->PerturbValue = 0.001;
    e->TORV_PAR_WARMBASIS = 1;
    double limit = e->MemLimit;
    if (starve) e->MemLimit = (static_cast<double>(e->master->memused.load()) + 512) / 1e9;
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    int rc = tvk::runcrossover(mod(h), 1, &wc);
    e->MemLimit = limit;
    EXPECT_EQ(rc, starve ? TVK_ERROR_OUT_OF_MEMORY : 0);
    EXPECT_EQ(e->MarkowitzTol, 0.02);
    EXPECT_EQ(e->PerturbValue, 0.001);
    EXPECT_EQ(e->TORV_PAR_WARMBASIS, 1);
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
}

// The same start crossed over with 1 and with 8 threads: the pushes make
// the same pivots, so the basis, the iterations and the work agree, and
// with 8 threads some column solves came from worker batches. Both runs
// reach the optimum through mark mode's deferred factor updates.
TEST_F(CrossoverEdge, PushesGiveTheSameBasisIterationsAndWorkForOneAndEightThreads) {
  TVKmodel *h = netlib("25fv47");
  if (!h) GTEST_SKIP() << "no netlib data";
  Data d;
  std::vector<double> x, pi;
  Answer ref = optimum(h, &d, &x, &pi);
  Answer runs[2];
  tvk::CrossoverTrace traces[2];
  int threads[2] = {1, 8};
  for (int r = 0; r < 2; r++) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads[r]), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, d.n, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, d.m, pi.data()), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    runs[r] = xover::readanswer(h, d);
    traces[r] = *tvk::lastcrossovertrace();
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
  for (const Answer &a : runs) {
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
  }
  EXPECT_EQ(runs[0].vbasis, runs[1].vbasis);
  EXPECT_EQ(runs[0].cbasis, runs[1].cbasis);
  EXPECT_EQ(runs[0].iters, runs[1].iters);
  EXPECT_EQ(runs[0].work, runs[1].work);
  EXPECT_EQ(traces[0].primal.pivots, traces[1].primal.pivots);
  EXPECT_EQ(traces[0].primal.pushes, traces[1].primal.pushes);
  EXPECT_EQ(traces[0].dual.pivots, traces[1].dual.pivots);
  EXPECT_EQ(traces[0].primal.batched, 0);
  EXPECT_GT(traces[1].primal.batched, 0);
  // The primal push has enough items for mark mode: some basis changes
  // waited for their factor update, and some items for the next sweep.
  EXPECT_EQ(traces[0].primal.deferred, traces[1].primal.deferred);
  EXPECT_EQ(traces[0].primal.aside, traces[1].primal.aside);
}

// The dual push's pivots on Netlib LPs from perturbed optima. By default
// each entering column, solved, agrees with the tableau row at the pivot
// and every candidate leaves; with a basis update limit of 3 its sweeps
// refactorise on the way, each time followed by a recomputation of the
// reduced costs. With the push's
// pivot tolerance below zero no pivot can agree: every candidate is
// refused, the factor renewed, the candidate tried once more and refused
// again, so the push changes no basis (the primal push and the cleanup
// simplex still reach the optimum).
TEST_F(CrossoverEdge, TheDualPushTakesOnlyPivotsThatAgreeWithTheSolvedColumn) {
  for (const char *name : {"adlittle", "boeing2"}) {
    SCOPED_TRACE(name);
    TVKmodel *h = netlib(name);
    if (!h) GTEST_SKIP() << "no netlib data";
    Data d;
    std::vector<double> x, pi;
    Answer ref = optimum(h, &d, &x, &pi);
    int keep = envof(h)->TORV_PAR_LUINTERVAL;
    envof(h)->TORV_PAR_LUINTERVAL = 3;
    for (bool refuse : {false, true}) {
      SCOPED_TRACE(refuse);
      tvk::setcrossoverpivottol(refuse, -1.0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
      ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, d.n, x.data()), 0);
      ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, d.m, pi.data()), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      Answer a = xover::readanswer(h, d);
      tvk::CrossoverTrace t = *tvk::lastcrossovertrace();
      tvk::setcrossoverpivottol(0, 0);
      ASSERT_EQ(TVKreset(h, 0), 0);
      EXPECT_EQ(a.status, TVK_OPTIMAL);
      EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
      xover::Kkt k = xover::checkkkt(d, a);
      EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-6);
      if (!refuse) {
        EXPECT_EQ(t.dual.inaccurate, 0);
        EXPECT_GT(t.dual.pivots, 0);
        EXPECT_GT(t.dual.midrefresh, 0);
      } else {
        EXPECT_EQ(t.dual.pivots, 0);
        EXPECT_GT(t.dual.inaccurate, 0);
        EXPECT_EQ(t.dual.inaccurate % 2, 0);
      }
    }
    envof(h)->TORV_PAR_LUINTERVAL = keep;
  }
}

// Crossover 3 and 4 run the primal push first, so that the dual push
// runs second and takes only basic columns at a bound as candidates; the
// cleanup still meets the simplex optimum and the optimality conditions
// computed from the model data.
TEST_F(CrossoverEdge, ADualPushRunningSecondEndsAtTheOptimum) {
  for (const char *name : {"adlittle", "boeing2", "share2b"}) {
    TVKmodel *h = netlib(name);
    if (!h) GTEST_SKIP() << "no netlib data";
    Data d;
    std::vector<double> x, pi;
    Answer ref = optimum(h, &d, &x, &pi);
    for (int param : {3, 4}) {
      SCOPED_TRACE(testing::Message() << name << " Crossover " << param);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Crossover", param), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
      ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, d.n, x.data()), 0);
      ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, d.m, pi.data()), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      Answer a = xover::readanswer(h, d);
      EXPECT_EQ(tvk::lastcrossovertrace()->dualfirst, 0);
      ASSERT_EQ(TVKreset(h, 0), 0);
      EXPECT_EQ(a.status, TVK_OPTIMAL);
      EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
      xover::Kkt k = xover::checkkkt(d, a);
      EXPECT_EQ(k.basic, d.m);
      EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-6);
    }
  }
}

// K independent blocks: min x1 + 2 x2 + 3 x3 s.t. x1 + x2 + x3 = 1,
// x1 <= 0.5, x >= 0, whose optimum is x = (0.5, 0.5, 0), objective 1.5 K.
// From x = (1/3, 1/3, 1/3) and the row duals 1 only x1 has a zero reduced
// cost and makes the basis; x2 and x3 are the primal push's items, enough
// of them for mark mode. Pushing x2 down raises x1 to its bound first, so
// x2 enters the basis; its pivot row is the block's own row, which holds
// x3 back to the next sweep, while the factor update waits. Next sweep x3
// reaches its bound. The optimum is met from the model data, with 1 and 8
// threads alike.
TEST_F(CrossoverEdge, MarkModeDefersTheUpdatesOfIndependentPivots) {
  const int K = 60;
  TVKmodel *h = nullptr;
  std::vector<double> obj, ub;
  for (int b = 0; b < K; b++) {
    obj.insert(obj.end(), {1, 2, 3});
    ub.insert(ub.end(), {0.5, 1e30, 1e30});
  }
  ASSERT_EQ(TVKnewmodel(henv, &h, "blocks", 3 * K, obj.data(), nullptr, ub.data(), nullptr, nullptr), 0);
  own(h);
  for (int b = 0; b < K; b++) {
    int ind[] = {3 * b, 3 * b + 1, 3 * b + 2};
    double val[] = {1, 1, 1};
    ASSERT_EQ(TVKaddconstr(h, 3, ind, val, '=', 1, nullptr), 0);
  }
  ASSERT_EQ(TVKupdatemodel(h), 0);
  std::vector<double> x(3 * K, 1.0 / 3), pi(K, 1.0);
  tvk::CrossoverTrace traces[2];
  Answer runs[2];
  Data d = xover::readdata(h);
  int threads[2] = {1, 8};
  for (int r = 0; r < 2; r++) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads[r]), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 3 * K, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, K, pi.data()), 0);
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
    runs[r] = xover::readanswer(h, d);
    traces[r] = *tvk::lastcrossovertrace();
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
  for (int r = 0; r < 2; r++) {
    SCOPED_TRACE(threads[r]);
    const Answer &a = runs[r];
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, 1.5 * K, 1e-9);
    for (int b = 0; b < K; b++) {
      EXPECT_NEAR(a.x[3 * b], 0.5, 1e-9);
      EXPECT_NEAR(a.x[3 * b + 1], 0.5, 1e-9);
      EXPECT_NEAR(a.x[3 * b + 2], 0.0, 1e-9);
    }
    xover::Kkt k = xover::checkkkt(d, a);
    EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-9);
    // Every block's pivot waits for its update unless the update limit
    // calls for a fresh factor first; each x3 waits for the next sweep
    // behind its block's pivot.
    EXPECT_GT(traces[r].primal.deferred, K / 2);
    EXPECT_LE(traces[r].primal.deferred, K);
    EXPECT_GT(traces[r].primal.aside, K / 2);
    EXPECT_EQ(traces[r].primal.pushes, 2 * K);
  }
  EXPECT_EQ(runs[0].vbasis, runs[1].vbasis);
  EXPECT_EQ(runs[0].iters, runs[1].iters);
  EXPECT_EQ(runs[0].work, runs[1].work);
}

// Blocks min x1 + 3 x2 s.t. x1 + 2 x2 = 1, x1 <= 0.5, x >= 0 (optimum
// (0.5, 0.25), objective 1.25 K) from x = (1/3, 1/3) and row duals 1: every
// x2 enters the basis in the one sweep and none is held back, so the push
// ends with basis changes whose updates wait and applies them together.
// The factor it leaves is one of its basis, with 1 and 8 threads.
TEST_F(CrossoverEdge, WaitingUpdatesAreAppliedWhenThePushEnds) {
  const int K = 10;
  TVKmodel *h = nullptr;
  std::vector<double> obj, ub;
  for (int b = 0; b < K; b++) {
    obj.insert(obj.end(), {1, 3});
    ub.insert(ub.end(), {0.5, 1e30});
  }
  ASSERT_EQ(TVKnewmodel(henv, &h, "pairs", 2 * K, obj.data(), nullptr, ub.data(), nullptr, nullptr), 0);
  own(h);
  for (int b = 0; b < K; b++) {
    int ind[] = {2 * b, 2 * b + 1};
    double val[] = {1, 2};
    ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '=', 1, nullptr), 0);
  }
  ASSERT_EQ(TVKupdatemodel(h), 0);
  std::vector<double> x, pi(K, 1.0);
  for (int b = 0; b < K; b++) x.insert(x.end(), {1.0 / 3, 1.0 / 3});
  Data d = xover::readdata(h);
  // Unscaled, so that x2's column is not the unit column of x1.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
  tvk::setcrossoverfactorcheck(1);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 2 * K, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, K, pi.data()), 0);
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
    Answer a = xover::readanswer(h, d);
    const tvk::CrossoverTrace *t = tvk::lastcrossovertrace();
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, 1.25 * K, 1e-9);
    for (int b = 0; b < K; b++) {
      EXPECT_NEAR(a.x[2 * b], 0.5, 1e-9);
      EXPECT_NEAR(a.x[2 * b + 1], 0.25, 1e-9);
    }
    EXPECT_GT(t->primal.deferred, 1);
    EXPECT_EQ(t->primal.aside, 0);
    EXPECT_GE(t->primal.factordev, 0);
    EXPECT_LT(t->primal.factordev, 1e-9);
    ASSERT_EQ(TVKreset(h, 0), 0);
  }
  tvk::setcrossoverfactorcheck(0);
}

// min -x0 + x1 s.t. 1e-4 x0 <= 5e-4, x0 <= 5.05, x1 >= 0.5, x0 in [0, 10],
// x1 >= 0: the optimum is x = (5, 0.5), objective -4.5. The start x =
// (5, 0) with zero duals gives the slack basis, in which the slack of the
// third row is 0.5 below its bound, and x0 as the one superbasic item.
// Pushed up, x0 meets the slack of the first row at once with the pivot
// 1e-4; the robust ratio test takes the slack of the second row a step of
// 0.05 further on with the pivot 1 instead, so the primal push leaves a
// basis of condition near 1, not one of about 1e4 around the small pivot.
TEST_F(CrossoverEdge, ThePrimalPushOnAnInfeasibleBasisPassesASmallPivotBy) {
  TVKmodel *h = nullptr;
  double obj[] = {-1, 1}, ub[] = {10, 1e30};
  ASSERT_EQ(TVKnewmodel(henv, &h, "smallpivot", 2, obj, nullptr, ub, nullptr, nullptr), 0);
  own(h);
  int i0[] = {0}, i1[] = {1};
  double small[] = {1e-4}, one[] = {1};
  ASSERT_EQ(TVKaddconstr(h, 1, i0, small, '<', 5e-4, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 1, i0, one, '<', 5.05, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 1, i1, one, '>', 0.5, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  Data d = xover::readdata(h);
  // Unscaled, so that the small entry stays small against the others.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
  double x[] = {5, 0}, pi[] = {0, 0, 0};
  ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 2, x), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, 3, pi), 0);
  ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
  Answer a = xover::readanswer(h, d);
  const tvk::CrossoverTrace *t = tvk::lastcrossovertrace();
  EXPECT_EQ(a.status, TVK_OPTIMAL);
  EXPECT_NEAR(a.obj, -4.5, 1e-12);
  EXPECT_NEAR(a.x[0], 5, 1e-12);
  EXPECT_NEAR(a.x[1], 0.5, 1e-12);
  xover::Kkt k = xover::checkkkt(d, a);
  EXPECT_EQ(k.basic, d.m);
  EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-9);
  EXPECT_EQ(t->candidates, 3);
  EXPECT_EQ(t->primal.pivots, 1);
  EXPECT_GT(t->primal.kappa, 0);
  EXPECT_LT(t->primal.kappa, 100);
}

// The binary128 record crosses over with its own pushes to the same
// optimum.
TEST_F(CrossoverEdge, TheBinary128RecordCrossesOverToTheSameOptimum) {
  for (const char *name : {"afiro", "sc50a", "blend"}) {
    SCOPED_TRACE(name);
    TVKmodel *h = netlib(name);
    if (!h) GTEST_SKIP() << "no netlib data";
    Data d;
    std::vector<double> x, pi;
    Answer ref = optimum(h, &d, &x, &pi);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Quad", 1), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, d.n, x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, d.m, pi.data()), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    ASSERT_NE(mod(h)->lpwork, nullptr);
    EXPECT_EQ(mod(h)->lpwork->precision, 1);
    EXPECT_NE(tvk::lastcrossovertrace()->cleanup, -1);
    Answer a = xover::readanswer(h, d);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
    xover::Kkt k = xover::checkkkt(d, a);
    EXPECT_EQ(k.basic, d.m);
    EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-6);
  }
}

// min -x - y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y in [0, 10], and z in
// [0, 5] in no row at cost 0.001. From the interior optimum with z = 2.5 the
// primal adjustment sweep puts z on its lower bound before the start
// basis is chosen, which saves the primal push one item; without the
// sweeps the push moves it. Both end at the optimum -2.8 with z = 0.
TEST_F(CrossoverEdge, ThePrimalAdjustmentSweepMovesFreeInteriorColumnsToABound) {
  int pushes[2] = {0, 0};
  int params[2] = {-1, 0};
  for (int k = 0; k < 2; k++) {
    TVKmodel *h = nullptr;
    double obj[] = {-1, -1, 0.001}, lb[] = {0, 0, 0}, ub[] = {10, 10, 5};
    ASSERT_EQ(TVKnewmodel(henv, &h, "adjust", 3, obj, lb, ub, nullptr, nullptr), 0);
    own(h);
    int ind[] = {0, 1};
    double r0[] = {1, 2}, r1[] = {3, 1};
    ASSERT_EQ(TVKaddconstr(h, 2, ind, r0, '<', 4, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 2, ind, r1, '<', 6, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_CROSSOVERADJ", params[k]), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    Data d = xover::readdata(h);
    std::vector<double> x = {1.6, 1.2, 2.5}, pi = {-0.4, -0.2};
    storeinterior(h, d, x, pi, TVK_OPTIMAL, -2.8, -2.8);
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::dispatchcrossover(mod(h), 1, &wc, 0.0), 0);
    pushes[k] = tvk::lastcrossovertrace()->primal.pushes;
    Answer a = xover::readanswer(h, d);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, -2.8, 1e-12);
    EXPECT_NEAR(a.x[2], 0.0, 1e-12);
    EXPECT_EQ(a.vbasis[2], -1);
  }
  EXPECT_EQ(pushes[1], pushes[0] + 1);
}

// Every order of the adjustment sweeps reaches the optimum from the
// interior pair, the dual sweep among them on models with many rows that
// no zero reduced cost covers.
TEST_F(CrossoverEdge, EveryAdjustmentSweepOrderReachesTheOptimum) {
  for (const char *name : {"sc205", "scagr25", "ship04s"}) {
    TVKmodel *h = netlib(name);
    if (!h) GTEST_SKIP() << "no netlib data";
    Data d;
    std::vector<double> x, pi;
    Answer ref = optimum(h, &d, &x, &pi);
    for (int param : {0, 1, 2, 3, -1}) {
      SCOPED_TRACE(testing::Message() << name << " TORV_PAR_CROSSOVERADJ " << param);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_CROSSOVERADJ", param), 0);
      storeinterior(h, d, x, pi, TVK_OPTIMAL, ref.obj, ref.obj);
      tvk::WorkCounter wc;
      tvk::workcounterinit(&wc, 1);
      ASSERT_EQ(tvk::dispatchcrossover(mod(h), 1, &wc, 0.0), 0);
      Answer a = xover::readanswer(h, d);
      EXPECT_EQ(a.status, TVK_OPTIMAL);
      EXPECT_NEAR(a.obj, ref.obj, 1e-9 * (1 + std::fabs(ref.obj)));
      xover::Kkt k = xover::checkkkt(d, a);
      EXPECT_EQ(k.basic, d.m);
      EXPECT_LT(std::max({k.primal, k.dual, k.compl_}), 1e-6);
      ASSERT_EQ(TVKreset(h, 0), 0);
    }
  }
}

}  // namespace
