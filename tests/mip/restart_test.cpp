// Restarts of the search: the split of big-M rows into implication rows,
// a restart asked for by a callback, an interrupt around a restart, and
// repeatable results across restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "env/env.h"
#include "env/limits.h"
#include "heuristics/heurstats.h"
#include "mip/mipwork.h"
#include "mip/restart.h"
#include "mipgen.h"
#include "model/model.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "lp/solrec.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

using RestartRows = QuietEnv;

struct SplitCase {
  const char *name;
  std::vector<double> coef;  // two binaries, then two continuous columns
  double rhs;
  double yub;
  int rowsafter;  // rows of the model after the split (1: untouched)
};

// The rows of m as dense coefficient vectors with their right-hand sides.
std::vector<std::vector<double>> denserows(TVKmodel *m, int n, std::vector<double> *rhs) {
  int rows = 0;
  TVKgetintattr(m, "NumConstrs", &rows);
  std::vector<std::vector<double>> out(rows, std::vector<double>(n, 0.0));
  rhs->assign(rows, 0.0);
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < n; j++) TVKgetcoeff(m, i, j, &out[i][j]);
    TVKgetdblattrelement(m, "RHS", i, &(*rhs)[i]);
  }
  return out;
}

TEST_F(RestartRows, BigMRowsSplitIntoImplicationsThatKeepEveryPoint) {
  const std::vector<SplitCase> cases = {
      // 10 x1 + 10 x2 + y1 + y2 <= 10: each binary closes the slack alone.
      {"positive", {10, 10, 1, 1}, 10, 1, 2},
      // The continuous columns enter negated: (u - y)/(u - l) terms.
      {"negated", {10, 0, -1, -1}, 8, 1, 2},
      // A binary that cannot close the slack alone joins the small side.
      {"smallbinary", {4, 10, 1, 1}, 10, 1, 3},
      // The small side does not fit in the slack: the row stays.
      {"nofit", {10, 10, 6, 6}, 10, 1, 1},
      // Ranges too small for 1/(u - l) to be written safely.
      {"tinyrange", {10, 10, 1, 1}, 10, 1e-8, 1},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *m = nullptr;
    double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, c.yub, c.yub};
    ASSERT_EQ(TVKnewmodel(env, &m, "split", 4, nullptr, lb, ub, "BBCC", nullptr), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 4; j++)
      if (c.coef[j] != 0) ind.push_back(j), val.push_back(c.coef[j]);
    ASSERT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), '<', c.rhs, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    tvk::Model *model = reinterpret_cast<tvk::Model *>(m);
    std::vector<int32_t> w1(5), w2(5), w3(5), w4(5);
    std::vector<double> w5(5), w6(5);
    int64_t nr = 0, nz = 0, done = 0, terms = 0;
    tvk::WorkCounter counter{};
    ASSERT_EQ(tvk::disaggregaterows(model->env, model, nullptr, 2, w1.data(), w2.data(), w3.data(), w4.data(),
                                    w5.data(), w6.data(), &nr, &nz, &done, &terms, &counter),
              0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    int rows = 0;
    ASSERT_EQ(TVKgetintattr(m, "NumConstrs", &rows), 0);
    EXPECT_EQ(rows, c.rowsafter);
    EXPECT_EQ(done, c.rowsafter > 1 ? 1 : 0);
    EXPECT_GT(counter.work, 0);
    std::vector<double> rhs;
    auto a = denserows(m, 4, &rhs);
    // Every point of the original row (binaries enumerated, continuous
    // columns on a grid) satisfies the rows that replaced it, and every
    // point of the new rows satisfies the original one.
    const int G = 4;
    for (int x1 = 0; x1 <= 1; x1++)
      for (int x2 = 0; x2 <= 1; x2++)
        for (int g1 = 0; g1 <= G; g1++)
          for (int g2 = 0; g2 <= G; g2++) {
            double x[4] = {double(x1), double(x2), c.yub * g1 / G, c.yub * g2 / G};
            double orig = 0;
            for (int j = 0; j < 4; j++) orig += c.coef[j] * x[j];
            bool inorig = orig <= c.rhs + 1e-9;
            bool innew = true;
            for (size_t i = 0; i < a.size(); i++) {
              double act = 0;
              for (int j = 0; j < 4; j++) act += a[i][j] * x[j];
              innew = innew && act <= rhs[i] + 1e-9;
            }
            EXPECT_EQ(inorig, innew) << "x = " << x1 << " " << x2 << " " << x[2] << " " << x[3];
          }
    if (c.rowsafter == 2) {
      // The stated form: x1 + x2 + y_k <= 1 (weights 1 as 10 <= t + tol).
      if (std::string(c.name) == "positive")
        for (int i = 0; i < 2; i++) {
          EXPECT_DOUBLE_EQ(a[i][0], 1);
          EXPECT_DOUBLE_EQ(a[i][1], 1);
          EXPECT_DOUBLE_EQ(a[i][2 + i], 1);
          EXPECT_DOUBLE_EQ(a[i][3 - i], 0);
          EXPECT_DOUBLE_EQ(rhs[i], 1);
        }
    }
    TVKfreemodel(m);
  }
}

// A packing model whose search needs a tree: maximum independent set.
GenMip indepset(int n, double p, uint64_t seed) {
  GenMip g;
  g.name = "indepset";
  g.sense = -1;
  GenRand r(seed);
  for (int j = 0; j < n; j++) g.addcol(1.0 + (j % 3), 0.0, 1.0, 'B');
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (r.unit() < p) g.addrow({i, j}, {1.0, 1.0}, '<', 1.0);
  return g;
}

struct CbState {
  std::atomic<int> calls{0};
  bool terminate = false;
  int triggered = 0;
};

int restartcb(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *s = static_cast<CbState *>(usrdata);
  if (where != TVK_CB_MIPNODE) return 0;
  if (s->calls.fetch_add(1) != 0) return 0;
  int rc = TVKcbsetintparam(cbdata, "TORV_PAR_TRIGGERRESTART", 1);
  if (rc == 0) s->triggered = 1;
  if (s->terminate) TVKterminate(model);
  return rc;
}

int collect(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

struct SolveRun {
  int rc = -1, status = -1;
  double obj = 0, nodes = -1;
  int triggered = 0;
  std::string log;
};

SolveRun solve(TVKenv *env, const GenMip &g, int threads, bool withcb, bool terminate) {
  SolveRun out;
  TVKmodel *m = loadgen(env, g);
  EXPECT_NE(m, nullptr);
  if (!m) return out;
  TVKenv *e = TVKgetenv(m);
  TVKsetintparam(e, "OutputFlag", 1);
  TVKsetintparam(e, "LogToConsole", 0);
  TVKsetintparam(e, "Threads", threads);
  TVKsetintparam(e, "DisplayInterval", 1000000);
  TVKsetlogcallbackfunc(m, collect, &out.log);
  CbState s;
  s.terminate = terminate;
  if (withcb) TVKsetcallbackfunc(m, restartcb, &s);
  out.rc = TVKoptimize(m);
  TVKgetintattr(m, "Status", &out.status);
  TVKgetdblattr(m, "ObjVal", &out.obj);
  TVKgetdblattr(m, "NodeCount", &out.nodes);
  out.triggered = s.triggered;
  TVKfreemodel(m);
  return out;
}

using RestartSearch = QuietEnv;

// Small independent sets close at the root once odd-cycle cuts are
// separated, so the forced restart needs a model too large to enumerate;
// the search without the restart gives the optimum to keep.
TEST_F(RestartSearch, CallbackForcedRestartKeepsTheOptimum) {
  GenMip g = indepset(60, 0.3, 2);
  SolveRun o = solve(env, g, 1, false, false);
  ASSERT_EQ(o.status, TVK_OPTIMAL);
  SolveRun r = solve(env, g, 1, true, false);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.triggered, 1) << "the search never reached a node callback";
  EXPECT_EQ(r.status, TVK_OPTIMAL);
  EXPECT_NEAR(r.obj, o.obj, 1e-6);
  EXPECT_NE(r.log.find("Restarting search with another presolve...\n\n"), std::string::npos) << r.log;
}

TEST_F(RestartSearch, InterruptAroundARestartEndsInterrupted) {
  GenMip g = indepset(22, 0.25, 3);
  SolveRun r = solve(env, g, 1, true, true);
  ASSERT_EQ(r.triggered, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, TVK_INTERRUPTED);
}

// The request to stop arrives while the restart presolves: the log line
// that announces the presolve asks for it.
struct StopOnRestart {
  TVKmodel *m;
  std::string log;
  int stops = 0;
};

int stoponrestart(char *msg, void *data) {
  auto *s = static_cast<StopOnRestart *>(data);
  s->log.append(msg);
  if (std::string(msg).find("Restarting search with another presolve") != std::string::npos) {
    s->stops++;
    TVKterminate(s->m);
  }
  return 0;
}

TEST_F(RestartSearch, InterruptDuringTheRestartPresolveEndsInterrupted) {
  GenMip g = indepset(60, 0.3, 2);
  TVKmodel *m = loadgen(env, g);
  ASSERT_NE(m, nullptr);
  TVKenv *e = TVKgetenv(m);
  TVKsetintparam(e, "OutputFlag", 1);
  TVKsetintparam(e, "LogToConsole", 0);
  TVKsetintparam(e, "Threads", 1);
  StopOnRestart s{m, {}};
  TVKsetlogcallbackfunc(m, stoponrestart, &s);
  CbState cb;
  TVKsetcallbackfunc(m, restartcb, &cb);
  EXPECT_EQ(TVKoptimize(m), 0);
  int status = 0;
  TVKgetintattr(m, "Status", &status);
  ASSERT_EQ(cb.triggered, 1);
  ASSERT_EQ(s.stops, 1) << s.log;
  EXPECT_EQ(status, TVK_INTERRUPTED);
  TVKfreemodel(m);
}

TEST_F(RestartSearch, RestartedSearchesRepeat) {
  GenMip g = indepset(60, 0.3, 2);
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    SolveRun a = solve(env, g, threads, true, false);
    SolveRun b = solve(env, g, threads, true, false);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_EQ(a.triggered, 1);
    EXPECT_NE(a.log.find("Restarting search with another presolve..."), std::string::npos);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.obj, a.obj);
    EXPECT_EQ(b.nodes, a.nodes);
  }
}

// The optimum of a binary knapsack with integral weights, by dynamic
// programming over the remaining capacities of its (at most two) rows.
double knapsackoptimum(const GenMip &g) {
  const int n = g.cols(), m = static_cast<int>(g.rows.size());
  const int c0 = static_cast<int>(g.rows[0].rhs), c1 = m > 1 ? static_cast<int>(g.rows[1].rhs) : 0;
  std::vector<double> best(static_cast<size_t>(c0 + 1) * (c1 + 1), 0.0);
  auto at = [&](int a, int b) -> double & { return best[static_cast<size_t>(a) * (c1 + 1) + b]; };
  for (int j = 0; j < n; j++) {
    const int w0 = static_cast<int>(g.rows[0].val[j]), w1 = m > 1 ? static_cast<int>(g.rows[1].val[j]) : 0;
    for (int a = c0; a >= w0; a--)
      for (int b = c1; b >= w1; b--) at(a, b) = std::max(at(a, b), at(a - w0, b - w1) + g.obj[j]);
  }
  return at(c0, c1);
}

// A two-row knapsack whose values follow the weights closely: few items
// dominate others, so presolve keeps most columns, and the search needs a
// tree.
GenMip correlatedknapsack(int n, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.sense = -1;
  std::vector<double> w0(n), w1(n);
  double t0 = 0, t1 = 0;
  for (int j = 0; j < n; j++) {
    t0 += w0[j] = r.in(20, 60);
    t1 += w1[j] = r.in(20, 60);
    g.addcol(w0[j] + w1[j] + r.in(0, 4), 0, 1, 'B');
  }
  std::vector<int> ind(n);
  for (int j = 0; j < n; j++) ind[j] = j;
  g.addrow(ind, w0, '<', std::floor(0.45 * t0));
  g.addrow(ind, w1, '<', std::floor(0.45 * t1));
  return g;
}

// A tree restart (after a few nodes of the search, with an incumbent) runs
// one RINS sub-MIP on a copy of the re-solved root before the new presolve.
// The user's RINS setting 0 keeps every other RINS run out of the record's
// count; the restart node limit is the one internal setting that makes the
// tree restart happen on a model this small.
TEST_F(RestartSearch, TreeRestartRunsRinsAndKeepsTheOptimum) {
  GenMip g = correlatedknapsack(50, 3);
  const double opt = knapsackoptimum(g);
  TVKmodel *m = loadgen(env, g);
  ASSERT_NE(m, nullptr);
  TVKenv *e = TVKgetenv(m);
  TVKsetintparam(e, "Threads", 1);
  TVKsetintparam(e, "RINS", 0);
  TVKsetintparam(e, "Cuts", 0);
  TVKsetdblparam(e, "TORV_PAR_MIPLIM", 5);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  double obj = 0;
  TVKgetintattr(m, "Status", &status);
  TVKgetdblattr(m, "ObjVal", &obj);
  EXPECT_EQ(status, TVK_OPTIMAL);
  EXPECT_NEAR(obj, opt, 1e-6);
  std::vector<double> x(g.cols());
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, g.cols(), x.data()), 0);
  Violation v = violation(g, x);
  EXPECT_LE(std::max({v.row, v.bound, v.integrality}), 1e-6);

  auto *model = reinterpret_cast<tvk::Model *>(m);
  tvk::Model *carrier = model->presolved ? model->presolved : model;
  ASSERT_NE(carrier->mipwork, nullptr);
  tvk::MipWork *R = carrier->mipwork->top ? carrier->mipwork->top : carrier->mipwork;
  double nodes = 0;
  TVKgetdblattr(m, "NodeCount", &nodes);
  ASSERT_GE(R->treerestarts, 1) << "the search made no tree restart; nodes " << nodes << " restarts " << R->restarts;
  double runs = 0;
  for (tvk::MipWork *w = R->current ? R->current : R; w; w = w->parent)
    runs += w->stats[tvk::heurrunstat(tvk::HEUR_RINSFIX)];
  EXPECT_EQ(runs, R->treerestarts);
  TVKfreemodel(m);
}

}  // namespace

namespace {

using RestartModel = QuietEnv;

// A search left open at its node limit, its record kept on the model; the
// restart model is built from that record.
struct OpenSearch {
  TVKmodel *m = nullptr;
  tvk::MipWork *R = nullptr;
  std::vector<double> start;
};

// min objcon + sum c x over a knapsack that needs branching; the start
// (every column 0 but the cheapest item) gives the search an incumbent.
OpenSearch opensearchof(TVKenv *env, const GenMip &g, double objcon);

OpenSearch opensearch(TVKenv *env, double objcon, double contcoef) {
  GenMip g = genknapsack(30, 2, 4);
  g.sense = 1;
  for (double &c : g.obj) c = -std::fabs(c);
  // A continuous column whose cost decides the objective's step.
  g.addcol(contcoef, 0.0, 1.0, 'C');
  return opensearchof(env, g, objcon);
}

OpenSearch opensearchof(TVKenv *env, const GenMip &g, double objcon) {
  OpenSearch s;
  s.m = loadgen(env, g);
  if (!s.m) return s;
  TVKenv *e = TVKgetenv(s.m);
  TVKsetdblattr(s.m, "ObjCon", objcon);
  TVKsetdblparam(e, "NodeLimit", 1);
  TVKsetintparam(e, "Cuts", 0);
  TVKsetdblparam(e, "Heuristics", 0);
  TVKsetintparam(e, "Presolve", 0);
  TVKsetdblparam(e, "TORV_PAR_MIPLIM", 1e100);
  s.start.assign(g.cols(), 0.0);
  TVKsetdblattrarray(s.m, "Start", 0, g.cols(), s.start.data());
  TVKupdatemodel(s.m);
  if (TVKoptimize(s.m)) return s;
  auto *model = reinterpret_cast<tvk::Model *>(s.m);
  tvk::Model *carrier = model->presolved ? model->presolved : model;
  s.R = carrier->mipwork ? carrier->mipwork->top : nullptr;
  return s;
}

int rowcount(tvk::Model *m) { return m->pdata->numconstrs; }

TEST_F(RestartModel, CutoffRowCutsOffTheIncumbentByOneStep) {
  OpenSearch s = opensearch(env, 10.0, 0.0);
  ASSERT_NE(s.R, nullptr);
  tvk::MipWork *M = s.R->current ? s.R->current : s.R;
  ASSERT_EQ(tvk::mipstatus(s.R), TVK_NODE_LIMIT);
  ASSERT_LT(tvk::getincumbentobj(s.R), 1e100);
  ASSERT_GT(M->objgran, 0);
  tvk::Env *env2 = tvk::mipenv(M);
  tvk::WorkCounter counter{};
  tvk::Model *without = nullptr, *with = nullptr;
  env2->TORV_PAR_OBJCUT = 0;
  ASSERT_EQ(tvk::buildrestartmodel(s.R, 0, 1, 0, &without, &counter), 0);
  env2->TORV_PAR_OBJCUT = 1;
  ASSERT_EQ(tvk::buildrestartmodel(s.R, 0, 1, 0, &with, &counter), 0);
  ASSERT_EQ(rowcount(with), rowcount(without) + 1);
  // The incumbent's objective (constant 10 included) is not below the
  // cutoff: the row cuts it off by one objective step, so only strictly
  // better solutions remain.
  const double *x = tvk::getincumbentx(M);
  ASSERT_NE(x, nullptr);
  auto *h = reinterpret_cast<TVKmodel *>(with);
  int last = rowcount(with) - 1, n = with->pdata->numvars;
  double act = 0, rhs = 0;
  for (int j = 0; j < n; j++) {
    double a = 0;
    TVKgetcoeff(h, last, j, &a);
    act += a * x[j];
  }
  TVKgetdblattrelement(h, "RHS", last, &rhs);
  EXPECT_NEAR(act - rhs, M->objgran, 1e-6);
  tvk::freemodelinternal(&without);
  tvk::freemodelinternal(&with);
  TVKfreemodel(s.m);
}

TEST_F(RestartModel, NoCutoffRowWithoutAnIntegralStep) {
  OpenSearch s = opensearch(env, 0.0, 0.37);
  ASSERT_NE(s.R, nullptr);
  tvk::MipWork *M = s.R->current ? s.R->current : s.R;
  tvk::Env *env2 = tvk::mipenv(M);
  tvk::WorkCounter counter{};
  tvk::Model *without = nullptr, *with = nullptr;
  env2->TORV_PAR_OBJCUT = 0;
  ASSERT_EQ(tvk::buildrestartmodel(s.R, 0, 1, 0, &without, &counter), 0);
  env2->TORV_PAR_OBJCUT = 1;
  ASSERT_EQ(tvk::buildrestartmodel(s.R, 0, 1, 0, &with, &counter), 0);
  EXPECT_EQ(rowcount(with), rowcount(without));
  tvk::freemodelinternal(&without);
  tvk::freemodelinternal(&with);
  TVKfreemodel(s.m);
}

}  // namespace

namespace {

using RestartDecision = QuietEnv;

// The decision on a search left open at its node limit, with the run's
// node count n and the root-restart count set as each case needs.
TEST_F(RestartDecision, RootRestartLimitStopsOnlyRootRestarts) {
  OpenSearch s = opensearch(env, 0.0, 0.0);
  ASSERT_NE(s.R, nullptr);
  tvk::MipWork *R = s.R, *M = R->current ? R->current : R;
  tvk::Env *e = tvk::mipenv(R);
  ASSERT_GT(tvk::mipnodes(R), 0);
  // The search ran without presolve to keep its record on the model's
  // columns; the rules under test are those of a search that presolves.
  e->Presolve = -1;
  struct Case {
    const char *name;
    double miplim;
    bool atlimit, treerun, forced;
    int decision;
  } cases[] = {
      // A node limit for restarts (not the automatic 510) is reached: a
      // tree restart, whatever the root restarts did.
      {"tree restart", 1, false, true, false, 1},
      {"tree restart at the root limit", 1, true, true, false, 1},
      // Without tree nodes in this run the root-restart limit holds.
      {"root restart at the limit", 1, true, false, false, 0},
      // A callback's request wins over every limit.
      {"forced at the limit", 1, true, false, true, 1},
      // Restarts off.
      {"off", 1e100, false, true, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    e->TORV_PAR_MIPLIM = c.miplim;
    R->rootrestarts = c.atlimit ? R->restartlimit : 0;
    R->treerestarts = 0;
    R->runstartnodes = c.treerun ? 0 : tvk::mipnodes(R);
    R->restartforced.store(c.forced ? 1 : 0);
    EXPECT_EQ(tvk::deciderestart(R), c.decision);
    // Requests follow the same limit: a root restart past it is not asked
    // for, and restarts off ask for none.
    M->restartlevel = 0;
    tvk::requestrestart(M, 1);
    EXPECT_EQ(M->restartlevel, c.atlimit || c.miplim >= 1e100 ? 0 : 1);
  }
  R->restartforced.store(0);
  TVKfreemodel(s.m);
}

// A restart presolve that stops on a limit ends the search with that
// status; a memory limit also leaves the environment's mark set, so that the
// search's next limit test reports the memory limit too, not a run that may
// go on.
TEST_F(RestartDecision, PresolveLimitEndsTheSearchAndMarksMemory) {
  OpenSearch s = opensearch(env, 0.0, 0.0);
  ASSERT_NE(s.R, nullptr);
  tvk::MipWork *R = s.R;
  tvk::Env *e = tvk::mipenv(R);
  struct Case {
    int status;
    bool stops, marks;
  } cases[] = {{TVK_TIME_LIMIT, true, false}, {TVK_INTERRUPTED, true, false}, {TVK_WORK_LIMIT, true, false},
               {TVK_MEM_LIMIT, true, true},   {0, false, false},             {TVK_INFEASIBLE, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    tvk::setmipstatus(R, 1);
    tvk::setmemlimitmark(e, 0);
    EXPECT_EQ(tvk::presolvelimitstop(R, c.status), c.stops ? 1 : 0);
    EXPECT_EQ(tvk::mipstatus(R), c.stops ? c.status : 1);
    EXPECT_EQ(tvk::memlimitmark(e), c.marks ? 1 : 0);
    if (c.marks) {
      EXPECT_EQ(tvk::checkmiplimits(R, nullptr), TVK_MEM_LIMIT);
    }
  }
  tvk::setmemlimitmark(e, 0);
  TVKfreemodel(s.m);
}

TEST_F(RestartDecision, ProgressAndPresolveChainOfARestartedSearch) {
  GenMip g = indepset(60, 0.3, 2);
  TVKmodel *m = loadgen(env, g);
  ASSERT_NE(m, nullptr);
  TVKenv *e = TVKgetenv(m);
  TVKsetdblparam(e, "NodeLimit", 20);
  CbState s;
  TVKsetcallbackfunc(m, restartcb, &s);
  ASSERT_EQ(TVKoptimize(m), 0);
  ASSERT_EQ(s.triggered, 1);
  auto *model = reinterpret_cast<tvk::Model *>(m);
  tvk::Model *carrier = model->presolved ? model->presolved : model;
  ASSERT_NE(carrier->mipwork, nullptr);
  tvk::MipWork *R = carrier->mipwork->top, *M = R->current;
  ASSERT_NE(M, R) << "the forced restart made no child record";
  int links = 0;
  for (tvk::MipWork *w = M; w; w = w->parent) links += w->presolve != nullptr;
  int count = 0;
  tvk::PresolveRec **recs = nullptr;
  ASSERT_EQ(tvk::copypresolvechain(carrier, &count, &recs), 0);
  EXPECT_EQ(count, links);
  int k = 0;
  for (tvk::MipWork *w = M; w && k < count; w = w->parent) {
    if (!w->presolve) continue;
    EXPECT_NE(recs[k], w->presolve);
    EXPECT_EQ(recs[k]->origcols, w->presolve->origcols);
    EXPECT_EQ(recs[k]->mapcols, w->presolve->mapcols);
    tvk::freepresolverec(tvk::mipenv(R), &recs[k]);
    k++;
  }
  tvk::envfree(tvk::mipenv(R), recs);
  int cols = 0;
  double nodes = 0, work[tvk::NUM_PHASE_METERS];
  ASSERT_EQ(tvk::getmipprogress(carrier, &cols, nullptr, nullptr, nullptr, nullptr, &nodes, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, work),
            0);
  EXPECT_EQ(cols, M->model->pdata->numvars);
  EXPECT_EQ(nodes, carrier->mipresult->nodecount);
  TVKfreemodel(m);
}

}  // namespace

namespace {

// The restart model with every tightening on keeps every solution better
// than the incumbent: its optimum, or the incumbent when nothing better is
// left, is the optimum found by enumeration.
TEST_F(RestartModel, TighteningsKeepTheOptimum) {
  const std::vector<GenMip> models = {genfacility(4, 6, 1), genlotsizing(8, 1), genknapsack(16, 2, 3),
                                      gengeneral(6, 4, 3, 2)};
  int checked = 0;
  for (const GenMip &g : models) {
    SCOPED_TRACE(g.name);
    Oracle o = bruteforce(env, g);
    ASSERT_EQ(o.status, 2);
    OpenSearch s = opensearchof(env, g, 0.0);
    if (!s.R) {
      // Settled at the root: no search is left to restart.
      TVKfreemodel(s.m);
      continue;
    }
    tvk::Env *e = tvk::mipenv(s.R);
    e->TORV_PAR_ONEROWLP = 1;
    e->TORV_PAR_DISAGGMULTIMPL = 1;
    e->TORV_PAR_OBJCUT = 1;
    tvk::Model *rm = nullptr;
    tvk::WorkCounter counter{};
    ASSERT_EQ(tvk::buildrestartmodel(s.R, 1, 1, 0, &rm, &counter), 0);
    auto *h = reinterpret_cast<TVKmodel *>(rm);
    TVKenv *re = TVKgetenv(h);
    TVKsetintparam(re, "OutputFlag", 0);
    TVKsetdblparam(re, "TORV_PAR_MIPLIM", 1e100);
    TVKsetdblparam(re, "NodeLimit", 1e100);
    ASSERT_EQ(TVKoptimize(h), 0);
    int st = 0;
    TVKgetintattr(h, "Status", &st);
    double best = tvk::getincumbentobj(s.R);
    if (st == TVK_OPTIMAL) {
      double z = 0;
      TVKgetdblattr(h, "ObjVal", &z);
      best = std::min(best, z);
    } else {
      EXPECT_EQ(st, TVK_INFEASIBLE);
    }
    EXPECT_NEAR(best, g.sense * o.obj, 1e-6 * (1 + std::fabs(o.obj)));
    tvk::freemodelinternal(&rm);
    TVKfreemodel(s.m);
    checked++;
  }
  EXPECT_GE(checked, 2);
}

}  // namespace

namespace {

// Rows become lazy only while the pool holds no lazy constraints: those
// must stay rows the relaxation enforces.
TEST_F(RestartModel, InactiveRowsBecomeLazyOnlyWithoutPoolLazyConstraints) {
  OpenSearch s = opensearch(env, 0.0, 0.0);
  ASSERT_NE(s.R, nullptr);
  tvk::MipWork *M = s.R->current ? s.R->current : s.R;
  tvk::Env *e = tvk::mipenv(M);
  e->TORV_PAR_INACTIVETOLAZY = 2;
  auto lazyrows = [&](int *rows) {
    tvk::Model *rm = nullptr;
    tvk::WorkCounter counter{};
    EXPECT_EQ(tvk::buildrestartmodel(s.R, 0, 1, 0, &rm, &counter), 0);
    *rows = rm ? rowcount(rm) : 0;
    int lazy = 0;
    for (int i = 0; rm && i < *rows; i++) {
      int v = 0;
      TVKgetintattrelement(reinterpret_cast<TVKmodel *>(rm), "Lazy", i, &v);
      lazy += v > 0;
    }
    tvk::freemodelinternal(&rm);
    return lazy;
  };
  int rows = 0;
  EXPECT_EQ(lazyrows(&rows), rows);
  ASSERT_GT(rows, 0);
  // A lazy constraint x0 <= 1 of a callback in the pool.
  int32_t ind[1] = {0};
  double val[1] = {1};
  tvk::WorkCounter counter{};
  ASSERT_EQ(tvk::addpoolcut(M, 1, ind, val, '<', 16, 0, 0, 1.0, 1, 1, 0, nullptr, &counter), 0);
  ASSERT_GT(M->cutpool->lazylist.count, 0);
  EXPECT_EQ(lazyrows(&rows), 0);
  TVKfreemodel(s.m);
}

}  // namespace
