// Solving boxes of a MIP as sub-MIPs: what reaches the search, boxes
// offered twice, the depth limit, limits and callback failures, repeated
// runs, and the suspended sub-solves of a worker.
#include "heuristics/submipsolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../derived/failingalloc.h"
#include "listedoptimum.h"
#include "../mip/mipfixture.h"
#include "heuristics/submip.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"

namespace {

// The data of a host model read back through the public calls, and the
// largest bound, row or integrality violation of a point against it.
struct HostData {
  int n = 0, m = 0;
  std::vector<int> beg, ind;
  std::vector<double> val, rhs, lb, ub, obj;
  std::vector<char> sense, vtype;
  double objcon = 0;
  int modelsense = 1;

  explicit HostData(TVKmodel *h) {
    EXPECT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    EXPECT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    int nz = 0;
    EXPECT_EQ(TVKgetintattr(h, "NumNZs", &nz), 0);
    beg.resize(m + 1);
    ind.resize(nz + 1);
    val.resize(nz + 1);
    EXPECT_EQ(TVKgetconstrs(h, &nz, beg.data(), ind.data(), val.data(), 0, m), 0);
    beg[m] = nz;
    rhs.resize(m);
    sense.resize(m);
    lb.resize(n);
    ub.resize(n);
    obj.resize(n);
    vtype.resize(n);
    EXPECT_EQ(TVKgetdblattrarray(h, "RHS", 0, m, rhs.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(h, "Sense", 0, m, sense.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "LB", 0, n, lb.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "UB", 0, n, ub.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, obj.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(h, "VType", 0, n, vtype.data()), 0);
    EXPECT_EQ(TVKgetdblattr(h, "ObjCon", &objcon), 0);
    EXPECT_EQ(TVKgetintattr(h, "ModelSense", &modelsense), 0);
  }
  double violation(const std::vector<double> &x) const {
    double v = 0;
    for (int j = 0; j < n; j++) {
      v = std::max({v, lb[j] - x[j], x[j] - ub[j]});
      if (vtype[j] != 'C') v = std::max(v, std::fabs(x[j] - std::round(x[j])));
    }
    for (int i = 0; i < m; i++) {
      double a = 0;
      for (int k = beg[i]; k < beg[i + 1]; k++) a += val[k] * x[ind[k]];
      if (sense[i] != '>') v = std::max(v, a - rhs[i]);
      if (sense[i] != '<') v = std::max(v, rhs[i] - a);
    }
    return v;
  }
  double objective(const std::vector<double> &x) const {
    double z = objcon;
    for (int j = 0; j < n; j++) z += obj[j] * x[j];
    return z;
  }
};

struct SubMipSolve : MipTest {
  TVKmodel *host = nullptr;
  std::vector<double> xopt;
  double zopt = NAN;
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};

  // Reads the shared model, solves it once for an optimum to build boxes
  // around, and sets up a search record over it with its root node.
  void open(const std::string &name) {
    std::string f = shareddatafile("mip", name + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &host), 0);
    owned.push_back(host);
    TVKmodel *first = TVKcopymodel(host);
    ASSERT_NE(first, nullptr);
    owned.push_back(first);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(first), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(first), 0);
    ASSERT_EQ(TVKgetdblattr(first, "ObjVal", &zopt), 0);
    ASSERT_NEAR(zopt, listedoptimum(name), 1e-6 * (1 + std::fabs(zopt)));
    int n = 0;
    ASSERT_EQ(TVKgetintattr(host, "NumVars", &n), 0);
    xopt.resize(n);
    ASSERT_EQ(TVKgetdblattrarray(first, "X", 0, n, xopt.data()), 0);
    tvk::workcounterinit(&counter, 0);
    w = record(host);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
  }
  // The box that fixes every other integer column at the optimum (every
  // one with fixall) and leaves the rest of the columns their bounds.
  void box(std::vector<double> &lb, std::vector<double> &ub, bool fixall = false) const {
    HostData d(host);
    lb = d.lb;
    ub = d.ub;
    int k = 0;
    for (int j = 0; j < d.n; j++)
      if (d.vtype[j] != 'C' && (fixall || k++ % 2 == 0)) lb[j] = ub[j] = std::round(xopt[j]);
  }
  struct Result {
    int rc;
    double best;
    int status;
    double nodes;
    double bound;
  };
  Result solve(const std::vector<double> &lb, const std::vector<double> &ub, int code = 24, double budget = 1e100) {
    Result r{};
    r.rc = tvk::solvesubmip(code, root, nullptr, lb.data(), ub.data(), 0, 0, &r.best, budget, &r.status, &r.nodes,
                            &r.bound, &counter);
    return r;
  }
  std::vector<std::vector<double>> poolpoints() const {
    std::vector<std::vector<double>> v;
    for (int k = 0; k < w->solpool->count; k++) {
      std::vector<double> x(xopt.size());
      int exists = 0;
      EXPECT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
      if (exists) v.push_back(x);
    }
    return v;
  }
};

class SubMipSolveOn : public SubMipSolve, public ::testing::WithParamInterface<const char *> {};

TEST_P(SubMipSolveOn, BoxAroundAnOptimumSubmitsItAndOnlyFeasiblePoints) {
  open(GetParam());
  if (IsSkipped()) return;
  std::vector<double> lb, ub;
  box(lb, ub);
  Result r = solve(lb, ub);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, TVK_OPTIMAL);
  EXPECT_GE(r.nodes, 0);
  const double tol = 1e-6 * (1 + std::fabs(zopt));
  EXPECT_NEAR(r.best, zopt, tol);
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_NEAR(tvk::getincumbentobj(w), zopt, tol);
  HostData d(host);
  auto points = poolpoints();
  ASSERT_FALSE(points.empty());
  for (const auto &x : points) {
    EXPECT_LE(d.violation(x), 1e-6);
    for (int j = 0; j < d.n; j++)
      if (lb[j] == ub[j]) {
        EXPECT_EQ(x[j], lb[j]) << "fixed column " << j << " moved";
      }
  }
  EXPECT_NEAR(d.objective(points.front()), zopt, tol);
}

INSTANTIATE_TEST_SUITE_P(SharedModels, SubMipSolveOn,
                         ::testing::Values("fcnf_layered_continuous_loose", "p01", "sprt_e30_s60_sd42_uniform"));

TEST_F(SubMipSolve, SameBoxOfferedTwiceIsSolvedOnce) {
  open("fcnf_layered_continuous_loose");
  if (IsSkipped()) return;
  std::vector<double> lb, ub;
  box(lb, ub);
  Result first = solve(lb, ub);
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(first.status, TVK_OPTIMAL);
  const double work = counter.work;
  // Again, by the same and by another sub-MIP heuristic: nothing is run.
  for (int code : {24, 25}) {
    Result again = solve(lb, ub, code);
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.nodes, 0);
    EXPECT_EQ(again.best, 1e100);
  }
  EXPECT_LT(counter.work - work, 1e4);
  // A box that differs in one fixed value is a new box.
  int j = 0;
  while (lb[j] != ub[j] || ub[j] != 0) j++;
  ub[j] = 1;
  Result other = solve(lb, ub);
  EXPECT_EQ(other.rc, 0);
  EXPECT_NE(other.status, 0);
  EXPECT_GT(counter.work - work, 1e4);
}

TEST_F(SubMipSolve, NoSubMipBelowTheDepthLimit) {
  open("p01");
  if (IsSkipped()) return;
  std::vector<double> lb, ub;
  box(lb, ub);
  w->origmodel->submipdepth = 25;
  Result deep = solve(lb, ub);
  EXPECT_EQ(deep.rc, 0);
  EXPECT_EQ(deep.status, 0);
  EXPECT_EQ(deep.best, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
  // At the limit itself the box is still solved (it counts as new: the
  // first attempt recorded it, so shift one fixed value).
  w->origmodel->submipdepth = 24;
  int j = 0;
  while (lb[j] != ub[j] || ub[j] != 0) j++;
  ub[j] = 1;
  Result atlimit = solve(lb, ub);
  EXPECT_EQ(atlimit.rc, 0);
  EXPECT_EQ(atlimit.status, TVK_OPTIMAL);
  EXPECT_TRUE(tvk::hasincumbent(w));
}

TEST_F(SubMipSolve, LimitsEndTheSubSolveQuietly) {
  struct Case {
    const char *what;
    double budget, timelimit;
    bool interrupt;
    int status;  // the internal work budget ends a solve like a time limit
  } cases[] = {{"work budget", 1.0, 1e100, false, TVK_TIME_LIMIT},
               {"time limit", 1e100, 0.0, false, TVK_TIME_LIMIT},
               {"interrupt", 1e100, 1e100, true, TVK_INTERRUPTED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open("p01");
    if (IsSkipped()) return;
    E(w)->TimeLimit = c.timelimit;
    if (c.interrupt) TVKterminate(reinterpret_cast<TVKmodel *>(w->model));
    std::vector<double> lb, ub;
    box(lb, ub);
    Result r = solve(lb, ub, 24, c.budget);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.best, 1e100);
    EXPECT_FALSE(tvk::hasincumbent(w));
  }
}

TEST_F(SubMipSolve, ALimitOfTheSearchReachedByASubMipPointEndsTheSubMip) {
  Result r[2];
  double work[2];
  int sols[2];
  for (int limit : {0, 1}) {
    SCOPED_TRACE(limit);
    open("fcnf_grid_5x5_fixedheavy");
    if (IsSkipped()) return;
    // The search stops at its first solution.
    if (limit) E(w)->SolutionLimit = 1;
    // Only one column fixed: the sub-MIP has a tree to search.
    std::vector<double> lb, ub;
    box(lb, ub);
    HostData d(host);
    for (int j = 0, k = 0; j < d.n; j++)
      if (d.vtype[j] != 'C' && k++ > 0) {
        lb[j] = d.lb[j];
        ub[j] = d.ub[j];
      }
    const double start = counter.work;
    r[limit] = solve(lb, ub);
    work[limit] = counter.work - start;
    sols[limit] = tvk::getsolcount(w);
    ASSERT_EQ(r[limit].rc, 0);
  }
  EXPECT_EQ(r[0].status, TVK_OPTIMAL);
  EXPECT_NEAR(r[0].best, zopt, 1e-6 * (1 + std::fabs(zopt)));
  // The first point submitted ends the sub-MIP, well before its tree is done.
  EXPECT_EQ(sols[1], 1);
  EXPECT_NE(r[1].status, TVK_OPTIMAL);
  EXPECT_LT(r[1].nodes, r[0].nodes);
  EXPECT_LT(work[1], work[0]);
}

// A host callback that passes on the failure of a query it may not make.
int failingpoll(TVKmodel *, void *cbdata, int where, void *) {
  double x = 0;
  return TVKcbget(cbdata, where, 987654, &x);
}

TEST_F(SubMipSolve, CallbackFailureIsPassedUp) {
  open("p01");
  if (IsSkipped()) return;
  // The search's callback is active while it runs; a host callback that
  // fails at a poll of the sub-MIP ends the whole solve.
  ASSERT_EQ(tvk::installcb(E(w), w->model, failingpoll, nullptr, nullptr, 0, tvk::CB_MASK_ALL), 0);
  std::vector<double> lb, ub;
  box(lb, ub);
  Result r = solve(lb, ub);
  EXPECT_EQ(r.rc, TVK_ERROR_CALLBACK);
  tvk::installcb(E(w), nullptr, nullptr, nullptr, nullptr, 0, 0);
}

TEST_F(SubMipSolve, TwoRunsGiveTheSameResult) {
  std::vector<double> x[2];
  Result r[2];
  double work[2];
  for (int k = 0; k < 2; k++) {
    open("fcnf_layered_continuous_loose");
    if (IsSkipped()) return;
    std::vector<double> lb, ub;
    box(lb, ub);
    r[k] = solve(lb, ub);
    work[k] = counter.work;
    auto points = poolpoints();
    ASSERT_FALSE(points.empty());
    x[k] = points.front();
  }
  EXPECT_EQ(r[0].status, r[1].status);
  EXPECT_EQ(r[0].best, r[1].best);
  EXPECT_EQ(r[0].nodes, r[1].nodes);
  EXPECT_EQ(work[0], work[1]);
  EXPECT_EQ(x[0], x[1]);
}

TEST_F(SubMipSolve, BoxesThatNeedNoSubMip) {
  open("p01");
  if (IsSkipped()) return;
  std::vector<double> lb, ub;
  // Every column fixed at the optimum: the point itself is checked and
  // submitted.
  box(lb, ub, true);
  for (size_t j = 0; j < lb.size(); j++) lb[j] = ub[j] = std::round(xopt[j]);
  Result point = solve(lb, ub);
  EXPECT_EQ(point.rc, 0);
  EXPECT_EQ(point.status, TVK_OPTIMAL);
  EXPECT_NEAR(point.best, zopt, 1e-9);
  EXPECT_NEAR(tvk::getincumbentobj(w), zopt, 1e-9);
  // Every integer column at the incumbent: cut off without a solve.
  Result same = solve(lb, ub, 25);
  EXPECT_EQ(same.status, TVK_CUTOFF);
  EXPECT_EQ(same.bound, 1e100);
  EXPECT_EQ(same.nodes, -1);
}

// ---- Suspended sub-solves ---------------------------------------------------

struct SuspendedSubMip : SubMipSolve {
  tvk::WorkerContext *worker = nullptr;
  void TearDown() override {
    tvk::freeworkerctx(&worker);
    SubMipSolve::TearDown();
  }
  // Fills the worker's sub-MIP slot as a preempted solve of box would.
  void suspend(const std::vector<double> &lb, const std::vector<double> &ub, double cutoff) {
    ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
    int n = static_cast<int>(lb.size());
    worker->submipcolmap = tvk::envalloc<int32_t>(E(w), n);
    worker->submipfixed = tvk::envalloc<double>(E(w), n);
    std::copy(lb.begin(), lb.end(), worker->submipfixed);
    ASSERT_EQ(tvk::buildsubmip(E(w), w->model, w->vtype, nullptr, nullptr, nullptr, &worker->submipmodel,
                               worker->submipcolmap, lb.data(), ub.data(), nullptr),
              0);
    ASSERT_NE(worker->submipmodel, nullptr);
    tvk::setsubmipparams(worker->submipmodel->env, E(w), 0, &counter, 500, 1e100, 1e100);
    worker->submipcode = 24;
    worker->submipcutoff = cutoff;
    worker->submipwork = counter.work;
    worker->submipresume = 1;
  }
};

TEST_F(SuspendedSubMip, ResumesOnceAwayFromTheRootAndSubmits) {
  open("p01");
  if (IsSkipped()) return;
  std::vector<double> lb, ub;
  box(lb, ub);
  suspend(lb, ub, 1e100);
  // Never at the root node.
  ASSERT_EQ(tvk::resumesubmip(E(w), root, worker, &counter), 0);
  EXPECT_NE(worker->submipmodel, nullptr);
  EXPECT_FALSE(tvk::hasincumbent(w));
  tvk::NodeHandle *child = nullptr;
  ASSERT_EQ(tvk::createnode(root, w, &child), 0);
  // Not in a round whose resume is used up.
  worker->submipresume = 0;
  ASSERT_EQ(tvk::resumesubmip(E(w), child, worker, &counter), 0);
  EXPECT_NE(worker->submipmodel, nullptr);
  EXPECT_FALSE(tvk::hasincumbent(w));
  worker->submipresume = 1;
  ASSERT_EQ(tvk::resumesubmip(E(w), child, worker, &counter), 0);
  EXPECT_EQ(worker->submipmodel, nullptr);
  EXPECT_EQ(worker->submipcolmap, nullptr);
  EXPECT_EQ(worker->submipfixed, nullptr);
  EXPECT_NEAR(tvk::getincumbentobj(w), zopt, 1e-6 * (1 + std::fabs(zopt)));
  EXPECT_EQ(worker->stats[95 + 24], 1);
  tvk::releasenode(E(w), child, nullptr, 0);
}

TEST_F(SuspendedSubMip, DroppedUnsolvedOnceTheCutoffImproved) {
  open("p01");
  if (IsSkipped()) return;
  std::vector<double> lb, ub;
  box(lb, ub);
  // The optimum arrives after the suspension, which saw a worse cutoff.
  suspend(lb, ub, zopt + 1);
  std::vector<double> all(lb.size());
  for (size_t j = 0; j < all.size(); j++) all[j] = std::round(xopt[j]);
  int out = 0;
  ASSERT_EQ(tvk::addmipsol(w, nullptr, all.data(), 0, 5, 1, &out, nullptr), 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  tvk::NodeHandle *child = nullptr;
  ASSERT_EQ(tvk::createnode(root, w, &child), 0);
  const double work = counter.work;
  ASSERT_EQ(tvk::resumesubmip(E(w), child, worker, &counter), 0);
  EXPECT_EQ(worker->submipmodel, nullptr);
  EXPECT_EQ(counter.work, work);
  EXPECT_EQ(worker->stats[95 + 24], 0);
  tvk::releasenode(E(w), child, nullptr, 0);
}

TEST_F(SuspendedSubMip, AFinishedResumeReportsToTheRinsAdaptation) {
  struct Case {
    const char *what;
    int code;
    bool optimumknown;  // nothing better left for the sub-MIP to find
    int adjust, runs;
  } cases[] = {{"fixing RINS, no point: less fixing next time", 23, true, -1, 0},
               {"weighted RINS, no point", 24, true, -1, 0},
               {"weighted RINS, a point: no change", 24, false, 0, 0},
               {"bandit RINS, a point: one more run", 39, false, 0, 1},
               {"pool RINS: no adaptation", 26, true, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open("p01");
    if (IsSkipped()) return;
    std::vector<double> lb, ub;
    box(lb, ub);
    if (c.optimumknown) {
      std::vector<double> all(xopt.size());
      for (size_t j = 0; j < all.size(); j++) all[j] = std::round(xopt[j]);
      int out = 0;
      ASSERT_EQ(tvk::addmipsol(w, nullptr, all.data(), 0, 5, 1, &out, nullptr), 0);
    }
    tvk::NodeHandle *child = nullptr;
    ASSERT_EQ(tvk::createnode(root, w, &child), 0);
    tvk::freeworkerctx(&worker);
    suspend(lb, ub, tvk::getpendingcutoff(child));
    worker->submipcode = c.code;
    ASSERT_EQ(tvk::resumesubmip(E(w), child, worker, &counter), 0);
    EXPECT_EQ(worker->submipmodel, nullptr);
    EXPECT_EQ(worker->stats[95 + c.code], c.optimumknown ? 0 : 1);
    EXPECT_EQ(worker->rinscount1, c.adjust);
    EXPECT_EQ(worker->rinscount2, c.runs);
    // A solved bandit sub-MIP moves the fraction by 0.95 (a quick solve) or
    // not at all (an optimal one).
    EXPECT_TRUE(worker->rinssum == 0 || std::fabs(worker->rinssum - std::log(0.95)) < 1e-12);
    tvk::releasenode(E(w), child, nullptr, 0);
  }
}

TEST_F(SuspendedSubMip, PreemptedOnlyInParallelRoundsAndResumedWhereItStopped) {
  double whole = 0;  // work of the sub-MIP solved in one go
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel round" : "outside rounds");
    open("steiner_sparse25_p025_t6");
    if (IsSkipped()) return;
    std::vector<double> lb, ub;
    box(lb, ub);
    // Fix a single integer column: the sub-MIP is nearly the whole model
    // and needs more than the smallest soft limit of a round.
    HostData d(host);
    for (int j = 0, k = 0; j < d.n; j++)
      if (d.vtype[j] != 'C' && k++ > 0) {
        lb[j] = d.lb[j];
        ub[j] = d.ub[j];
      }
    // With the optimum known, the sub-MIP finds nothing better and only
    // has to prove it, which takes more than the smallest soft limit.
    std::vector<double> all(xopt.size());
    for (size_t j = 0; j < all.size(); j++) all[j] = d.vtype[j] != 'C' ? std::round(xopt[j]) : xopt[j];
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, all.data(), 0, 5, 1, &out, nullptr), 0);
    ASSERT_TRUE(tvk::hasincumbent(w));
    tvk::freeworkerctx(&worker);
    ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
    worker->heurworklimit = 0;
    tvk::NodeHandle *child = nullptr;
    ASSERT_EQ(tvk::createnode(root, w, &child), 0);
    w->parallel.store(parallel ? 1 : 0);
    const double start = counter.work;
    Result r{};
    r.rc = tvk::solvesubmip(24, child, worker, lb.data(), ub.data(), 0, 0, &r.best, 1e100, &r.status, &r.nodes,
                            &r.bound, &counter);
    ASSERT_EQ(r.rc, 0);
    if (!parallel) {
      whole = counter.work - start;
      EXPECT_NE(r.status, 1);
      EXPECT_EQ(worker->submipmodel, nullptr);
      tvk::releasenode(E(w), child, nullptr, 0);
      continue;
    }
    // Stopped at the soft limit: 1e7 work units past the start.
    EXPECT_EQ(r.status, 1);
    ASSERT_NE(worker->submipmodel, nullptr);
    EXPECT_EQ(worker->submipresume, 0);
    EXPECT_GE(counter.work - start, 1e7);
    EXPECT_LT(counter.work - start, 2e7);
    int rounds = 0;
    while (worker->submipmodel && rounds < 100) {
      worker->submipresume = 1;  // a new round
      ASSERT_EQ(tvk::resumesubmip(E(w), child, worker, &counter), 0);
      rounds++;
    }
    EXPECT_EQ(worker->submipmodel, nullptr);
    EXPECT_GT(rounds, 0);
    // Each resume went on where the last round stopped: in all, about the
    // work of one uninterrupted solve, not a new start per round.
    EXPECT_LT(counter.work - start, 1.25 * whole);
    EXPECT_GT(counter.work - start, 0.8 * whole);
    w->parallel.store(0);
    tvk::releasenode(E(w), child, nullptr, 0);
  }
}

TEST(SuspendedSlots, NullWorkerIsIgnored) {
  tvk::freesubmipmodel(nullptr, nullptr);
  tvk::freesubmipsearch(nullptr, nullptr);
  EXPECT_EQ(tvk::resumesubmip(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tvk::resumeboxlp(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(SubMipSolveMemory, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "slow under a sanitizer";
  std::string f = shareddatafile("mip", "p01.mps.gz");
  if (f.empty()) GTEST_SKIP() << "shared data missing";
  TVKenv *fenv = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fenv), 0);
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(fenv, f.c_str(), &h), 0);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
  // The box around an optimum that fixes every other column of it.
  TVKmodel *first = TVKcopymodel(h);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(TVKoptimize(first), 0);
  std::vector<double> lb(n), ub(n), x(n);
  ASSERT_EQ(TVKgetdblattrarray(first, "X", 0, n, x.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(h, "LB", 0, n, lb.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(h, "UB", 0, n, ub.data()), 0);
  TVKfreemodel(first);
  for (int j = 0; j < n; j += 2) lb[j] = ub[j] = std::round(x[j]);
  tvk::Model *M = reinterpret_cast<tvk::Model *>(h);
  // One attempt on a fresh record over a copy of the model; the count of
  // live blocks before the record and after its release.
  auto attempt = [&](long k, int *rc) {
    long before = failingalloc::live.load();
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    M->presolved = reinterpret_cast<tvk::Model *>(p);
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 0);
    tvk::MipWork *w = nullptr;
    EXPECT_EQ(tvk::mipworkinit(M, nullptr, 0, &w, &counter), 0);
    EXPECT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    EXPECT_EQ(tvk::createnode(nullptr, w, &w->root), 0);
    failingalloc::countdown = k;
    int status = 0;
    *rc = tvk::solvesubmip(24, w->root, nullptr, lb.data(), ub.data(), 0, 0, nullptr, 1e100, &status, nullptr,
                           nullptr, &counter);
    if (k < 0) {
      EXPECT_EQ(status, TVK_OPTIMAL);
    }
    bool reached = failingalloc::disarm();
    tvk::freemipwork(tvk::mipenv(w), &w);
    M->presolved = nullptr;
    TVKfreemodel(p);
    EXPECT_EQ(failingalloc::live.load(), before) << k;
    return reached;
  };
  int rc = 0;
  attempt(-1, &rc);
  ASSERT_EQ(rc, 0);
  bool done = false;
  for (long k = 0; k < 20000 && !done; k++) {
    done = !attempt(k, &rc);
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << k << ": " << rc;
  }
  EXPECT_TRUE(done);
  TVKfreemodel(h);
  TVKfreeenv(fenv);
}

}  // namespace
