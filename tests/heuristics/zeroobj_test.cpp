// The zero-objective heuristic on small models known by hand: the point it
// submits is feasible on the model's data, ZeroObjNodes 0 turns it off,
// and an infeasible copy proves the model infeasible only when the copy
// holds the root's box; at a deeper node only that node is empty. The
// priced copy keeps the model's optimum, the host's callback reaches the
// copy only from the search's own thread, and a copy that found nothing
// is kept for the worker to continue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "derived/derived.h"
#include "heuristics/heurstats.h"
#include "heuristics/minrel.h"
#include "heuristics/submip.h"
#include "heuristics/submipsolve.h"
#include "listedoptimum.h"
#include "node/node.h"
#include "roundfixture.h"

namespace {

struct ZeroObj : RoundTest {
  int infeasible = -1;
  double obj = 0;

  int run(tvk::NodeHandle *node, int nodes, int mode = 0, tvk::WorkerContext *worker = nullptr) {
    tvk::mipenv(w)->ZeroObjNodes = nodes;
    return tvk::zeroobjheur(node, worker, &infeasible, &obj, mode, &counter, 1e100);
  }
  // max 5x + 4y + 3z, 2x + 3y + z <= 5, 4x + y + 2z <= 11,
  // 3x + 4y + 2z <= 8 over integers in [0, 10].
  void knapsacks() {
    setup(load(3, 3, {2, 3, 1, 4, 1, 2, 3, 4, 2}, "<<<", {5, 11, 8}, {-5, -4, -3}, {0, 0, 0}, {10, 10, 10},
               "III"));
    relax({2, 0, 1}, {});
  }
  // Four pigeons in three holes, one pigeon a hole at most: adding the
  // pigeon rows gives 4 = sum of all x <= 3, so no point exists, nor one
  // of the relaxation. Setting any one column to 0 or 1 and propagating
  // its own two rows leaves every other row open, so presolve cannot
  // decide the copy and its search has to.
  void pigeons() {
    const int pigeons = 4, holes = 3, cols = pigeons * holes;
    std::vector<double> a(static_cast<size_t>(pigeons + holes) * cols, 0.0);
    for (int p = 0; p < pigeons; p++)
      for (int h = 0; h < holes; h++) {
        a[static_cast<size_t>(p) * cols + p * holes + h] = 1;            // pigeon p in some hole
        a[static_cast<size_t>(pigeons + h) * cols + p * holes + h] = 1;  // hole h
      }
    std::vector<double> obj(cols);
    std::vector<int> all(cols);
    for (int j = 0; j < cols; j++) obj[j] = j + 1, all[j] = j;
    setup(load(pigeons + holes, cols, a, "====<<<", std::vector<double>(pigeons + holes, 1), obj, {},
               std::vector<double>(cols, 1), std::string(cols, 'B').c_str()));
    relax(std::vector<double>(cols, 1.0 / 3), all);
  }
  // Three market-split rows over twenty binaries: a search needs many
  // nodes to find a point or to show there is none.
  void marketsplit() {
    const int n = 20, m = 3;
    std::vector<double> a(static_cast<size_t>(m) * n), rhs(m, 0.0);
    uint64_t state = 777;
    for (int i = 0; i < m; i++) {
      double sum = 0;
      for (int j = 0; j < n; j++) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        sum += a[static_cast<size_t>(i) * n + j] = static_cast<double>((state >> 33) % 100);
      }
      rhs[i] = std::floor(sum / 2);
    }
    setup(load(m, n, a, "===", rhs, {}, {}, std::vector<double>(n, 1), std::string(n, 'B').c_str()));
    relax(std::vector<double>(n, 0.5), {});
  }
  // A child of the root with its own copy of the global box.
  tvk::NodeHandle *child() {
    tvk::NodeHandle *c = nullptr;
    EXPECT_EQ(tvk::createnode(root, w, &c), 0);
    if (!c) return nullptr;
    c->data->lb = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n));
    c->data->ub = c->data->lb + n;
    std::copy(tvk::getgloballb(w), tvk::getgloballb(w) + n, c->data->lb);
    std::copy(tvk::getglobalub(w), tvk::getglobalub(w) + n, c->data->ub);
    return c;
  }
};

TEST_F(ZeroObj, SubmitsAFeasiblePointAndIsOffAtZeroNodes) {
  knapsacks();
  ASSERT_EQ(run(root, 0), 0);
  EXPECT_GE(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
  ASSERT_EQ(run(root, 500), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(submitted(obj).size(), 3u);
}

TEST_F(ZeroObj, TheRootProvesTheModelInfeasible) {
  pigeons();
  ASSERT_EQ(run(root, 500), 0);
  EXPECT_EQ(infeasible, 1);
  EXPECT_GE(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

TEST_F(ZeroObj, ADeeperNodeIsOnlyMarkedEmpty) {
  pigeons();
  tvk::NodeHandle *c = child();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(run(c, 500), 0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(c->data->status, tvk::NODE_INFEASIBLE);
  EXPECT_GE(obj, 1e100);
  // The child's release lets the root go with it.
  tvk::releasenode(E(w), c, nullptr, 0);
  root = w->root = nullptr;
}

// A shared model at its solved root: the point is feasible and no better
// than the listed optimum.
TEST_F(ZeroObj, FindsAFeasiblePointOfASharedModel) {
  openshared("sprt_e30_s60_sd42_uniform");
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_EQ(run(root, 500), 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(static_cast<int>(submitted(obj).size()), n);
  EXPECT_GE(obj, listedoptimum("sprt_e30_s60_sd42_uniform") - 1e-6 * (1 + std::fabs(obj)));
}

// min 3x + 2y + 4z, x + y + z = 4, 2x - y >= 1, x + 3z <= 7 over integers
// in [0, 5]. The priced copy minimises rc.x plus the priced slacks, which
// on its rows is c.x - pi.b for any duals pi with rc = c - A'pi: its
// optimum is the model's, which the enumeration below finds.
TEST_F(ZeroObj, ThePricedCopyFindsTheModelsOptimum) {
  const std::vector<double> a = {1, 1, 1, 2, -1, 0, 1, 0, 3}, c = {3, 2, 4}, b = {4, 1, 7};
  const char *sense = "=><";
  TVKmodel *h = load(3, 3, a, sense, b, c, {0, 0, 0}, {5, 5, 5}, "III");
  setup(h);
  double best = 1e100;
  for (int x = 0; x <= 5; x++)
    for (int y = 0; y <= 5; y++)
      for (int z = 0; z <= 5; z++) {
        const double v[3] = {double(x), double(y), double(z)};
        bool ok = true;
        for (int i = 0; i < 3; i++) {
          double act = a[3 * i] * v[0] + a[3 * i + 1] * v[1] + a[3 * i + 2] * v[2];
          ok = ok && (sense[i] == '=' ? act == b[i] : sense[i] == '>' ? act >= b[i] : act <= b[i]);
        }
        if (ok) best = std::min(best, c[0] * x + c[1] * y + c[2] * z);
      }
  ASSERT_LT(best, 1e100);
  // The root's relaxation with its duals.
  TVKmodel *rel = nullptr;
  ASSERT_EQ(TVKrelaxmodel(h, &rel), 0);
  owned.push_back(rel);
  ASSERT_EQ(TVKoptimize(rel), 0);
  std::vector<double> xr(3), pi(3);
  ASSERT_EQ(TVKgetdblattrarray(rel, "X", 0, 3, xr.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(rel, "Pi", 0, 3, pi.data()), 0);
  std::vector<int> frac;
  for (int j = 0; j < 3; j++)
    if (std::fabs(xr[j] - std::round(xr[j])) > 1e-6) frac.push_back(j);
  ASSERT_FALSE(frac.empty());
  relax(xr, frac);
  tvk::NodeLpResult *r = root->data->lpresult;
  for (int j = 0; j < 3; j++) {
    r->rc[j] = c[j];
    for (int i = 0; i < 3; i++) r->rc[j] -= a[3 * i + j] * pi[i];
  }
  std::copy(pi.begin(), pi.end(), r->pi);
  ASSERT_EQ(run(root, 500, 1), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_LT(obj, 1e100);
  EXPECT_EQ(submitted(obj).size(), 3u);
  EXPECT_NEAR(obj, best, 1e-6);
}

int countpolls(TVKmodel *, void *, int where, void *usrdata) {
  if (where == 0) ++*static_cast<int *>(usrdata);
  return 0;
}

// The host's callback, polled while the copy searches (by its progress
// callback with ZeroObjNodes 2000 at the root, through a forwarder with
// -1), is reached only from the search's own thread: never from a worker
// of a parallel round.
TEST_F(ZeroObj, PollsTheHostOnlyFromTheSearchsOwnThread) {
  for (int nodes : {2000, -1})
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(parallel ? "parallel round" : "search's own thread") + ", ZeroObjNodes " +
                   std::to_string(nodes));
      fresh();
      // A copy that passes the size test without a point in its first
      // millisecond: the search of many nodes logs its start, and polls
      // closer to the last call than a millisecond reach the host once.
      if (nodes > 0) {
        marketsplit();
      } else {
        openshared("sp150x300d");
        if (HasFatalFailure() || IsSkipped()) return;
      }
      int polls = 0;
      ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), countpolls, &polls), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      tvk::WorkerContext *worker = nullptr;
      ASSERT_EQ(tvk::createworkerctx(w, parallel ? 1 : 0, &worker, &counter), 0);
      w->parallel.store(parallel ? 1 : 0);
      int rc = run(root, nodes, 0, worker);
      w->parallel.store(0);
      tvk::freeworkerctx(&worker);
      ASSERT_EQ(rc, 0);
      if (parallel)
        EXPECT_EQ(polls, 0);
      else
        EXPECT_GT(polls, 0);
    }
}

// A copy that runs out of its budget at the search's root, without a
// point, goes to the worker's sub-MIP slot when the search has threads to
// spare; the worker's resume at a later node continues its search and
// finds the point. The work of both parts together is about that of one
// solve without a budget, not a second build and search from scratch. The
// budget, 0.9 of the whole solve, ends inside the copy's root search: the
// copy's presolve takes most of the work, the root search the rest. The
// model's copy must need a search after presolve (the equality
// aggregation settles the whole zero-objective copy of a set-partitioning
// model such as sp150x300d, so there is nothing left to continue).
TEST_F(ZeroObj, KeepsAnUnfinishedCopyForTheWorkerToContinue) {
  const char *name = "fcnf_grid_5x5_fixedheavy";
  double whole = 0;
  for (int part = 0; part < 2; part++) {
    fresh();
    // A search of two workers.
    ASSERT_EQ(TVKsetintparam(env, "Threads", 2), 0);
    openshared(name);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(w->activeworkers, 2);
    tvk::WorkerContext *worker = nullptr;
    ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
    tvk::mipenv(w)->ZeroObjNodes = -1;
    const double start = counter.work;
    int rc = tvk::zeroobjheur(root, worker, &infeasible, &obj, 0, &counter, part == 0 ? 1e100 : 0.9 * whole);
    if (part == 0) {
      // Solved in one go: a point, nothing kept.
      whole = counter.work - start;
      EXPECT_EQ(rc, 0);
      EXPECT_LT(obj, 1e100);
      EXPECT_EQ(worker->submipmodel, nullptr);
      tvk::freeworkerctx(&worker);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_GE(obj, 1e100);
    EXPECT_FALSE(tvk::hasincumbent(w));
    ASSERT_NE(worker->submipmodel, nullptr);
    EXPECT_EQ(worker->submipcode, tvk::HEUR_ZEROOBJ);
    tvk::NodeHandle *child = nullptr;
    ASSERT_EQ(tvk::createnode(root, w, &child), 0);
    worker->submipresume = 1;
    rc = tvk::resumesubmip(E(w), child, worker, &counter);
    // The child's release lets the root go with it.
    tvk::releasenode(E(w), child, nullptr, 0);
    root = w->root = nullptr;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(worker->submipmodel, nullptr);
    EXPECT_EQ(worker->stats[95 + tvk::HEUR_ZEROOBJ], 1);
    tvk::freeworkerctx(&worker);
    ASSERT_TRUE(tvk::hasincumbent(w));
    EXPECT_EQ(static_cast<int>(submitted(tvk::getincumbentobj(w)).size()), n);
    const double both = counter.work - start;
    EXPECT_LT(both, 1.25 * whole);
  }
}

int terminateonpoll(TVKmodel *, void *, int where, void *usrdata) {
  if (where == 0) TVKterminate(static_cast<TVKmodel *>(usrdata));
  return 0;
}

// On the market-split rows the copies of both heuristics need many nodes
// to find a point (or the least slack) or to show there is none. A host
// that interrupts the search at its first poll ends the copy's search
// too, long before its node limit.
TEST_F(ZeroObj, AnInterruptOfTheSearchEndsTheCopy) {
  for (bool minrel : {false, true}) {
    double work[2] = {0, 0};
    for (int stop = 0; stop < 2; stop++) {
      SCOPED_TRACE(std::string(minrel ? "MinRel, " : "zero objective, ") + (stop ? "interrupted" : "left alone"));
      fresh();
      marketsplit();
      TVKmodel *mipmodel = reinterpret_cast<TVKmodel *>(w->model);
      int polls = 0;
      void *data = stop ? static_cast<void *>(mipmodel) : static_cast<void *>(&polls);
      ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(mipmodel), stop ? terminateonpoll : countpolls, data), 0);
      const double before = counter.work;
      if (minrel) {
        tvk::mipenv(w)->MinRelNodes = 20000;
        ASSERT_EQ(tvk::minrelheur(root, nullptr, &infeasible, &obj, &counter, 1e100), 0);
      } else {
        ASSERT_EQ(run(root, 20000), 0);
      }
      work[stop] = counter.work - before;
    }
    EXPECT_LT(work[1], 0.5 * work[0]);
  }
}

// The worker's slot holding a zero-objective copy of min -x - y,
// x + y = 2, x - y = 0 (one point, objective -2) under a cutoff of -1.5:
// the copy's own objective (0) says nothing about the model's, and its
// point beats the cutoff.
TEST_F(ZeroObj, AResumedCopyIsJudgedByThePointsObjective) {
  setup(load(2, 2, {1, 1, 1, -1}, "==", {2, 0}, {-1, -1}, {0, 0}, {5, 5}, "II"));
  relax({1, 1}, {});
  ASSERT_EQ(tvk::setpoolcutoff(E(w), w->top->solpool, -1.5), 0);
  tvk::WorkerContext *worker = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
  ASSERT_EQ(tvk::dupmodelnoobj(w->model, &worker->submipmodel), 0);
  worker->submipcolmap = tvk::envalloc<int32_t>(E(w), 2);
  worker->submipfixed = tvk::envalloc<double>(E(w), 2);
  for (int j = 0; j < 2; j++) worker->submipcolmap[j] = j, worker->submipfixed[j] = 0;
  tvk::setsubmipparams(worker->submipmodel->env, E(w), 0, &counter, 10000, 1e100, 1e100);
  worker->submipcode = tvk::HEUR_ZEROOBJ;
  worker->submipcutoff = tvk::getcutoff(w);
  worker->submipresume = 1;
  tvk::NodeHandle *child = nullptr;
  ASSERT_EQ(tvk::createnode(root, w, &child), 0);
  int rc = tvk::resumesubmip(E(w), child, worker, &counter);
  tvk::releasenode(E(w), child, nullptr, 0);
  root = w->root = nullptr;
  EXPECT_EQ(worker->submipmodel, nullptr);
  tvk::freeworkerctx(&worker);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_EQ(submitted(tvk::getincumbentobj(w)), std::vector<double>({1, 1}));
}

}  // namespace

