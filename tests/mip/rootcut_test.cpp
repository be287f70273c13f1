// The root relaxation solve and the root cut rounds on small MIPs: the
// first root bound is the LP relaxation optimum, the root bound stays a
// bound, the round limits and the stop of a round that finds nothing, the
// integral and the infeasible root, and the implied all-integer equation.
#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/rootcut.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;
using tvktest::GenMip;

struct RootCut : MipTest {
  std::vector<MipRelax *> relaxes;
  tvk::WorkCounter counter{};

  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (MipRelax *r : relaxes) tvk::freerelax(tvk::mipenv(r->mip), &r);
    MipTest::TearDown();
  }
  // A set-up record over a copy of the generated model standing for a
  // presolve that removed nothing, with its root relaxation.
  MipWork *setup(const GenMip &g, MipRelax **relax, int cutpasses = -1) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    owned.push_back(h);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "CutPasses", cutpasses), 0);
    // The rounds are judged alone: helper threads beside the root would
    // hand them bounds and solutions of their own searches.
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", 1), 0);
    // The rounds are judged without an incumbent: a heuristic solution
    // would let the cutoff end them early.
    EXPECT_EQ(TVKsetdblparam(TVKgetenv(h), "Heuristics", 0), 0);
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    // The set-up steps up to root processing: the root is made but not yet
    // queued in the open-node set, as root processing finds it.
    MipWork *w = nullptr;
    EXPECT_EQ(tvk::mipworkinit(M(h), nullptr, 0, &w, &counter), 0);
    if (!w) return nullptr;
    records.push_back(w);
    EXPECT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    EXPECT_EQ(tvk::mipworkanalyses(w, &counter), 0);
    EXPECT_EQ(tvk::createnode(nullptr, w, &w->root), 0);
    w->current = w;
    tvk::worktimerstop(&w->meters[tvk::METER_SETUP], &counter);
    MipRelax *r = nullptr;
    EXPECT_EQ(tvk::createrelax(w, 0, &r, 1, &counter), 0);
    if (r) relaxes.push_back(r);
    *relax = r;
    return r ? w : nullptr;
  }
  // The first round's settling solve as the rounds run it.
  int firstsolve(MipWork *w, MipRelax *r) { return tvk::rootcutloop(&w->root, r, 3, 0, 0, -1, 3, &counter); }
  // The LP relaxation optimum of g in minimisation form, solved apart over
  // the global bounds that set-up left (its propagation may tighten them).
  double lpoptimum(const GenMip &g, MipWork *w) {
    GenMip relaxed = g;
    relaxed.vtype.assign(g.cols(), 'C');
    for (int j = 0; j < g.cols(); j++) {
      relaxed.lb[j] = tvk::getgloballb(w)[j];
      relaxed.ub[j] = tvk::getglobalub(w)[j];
    }
    TVKmodel *m = tvktest::loadgen(env, relaxed);
    EXPECT_NE(m, nullptr);
    if (!m) return 0;
    owned.push_back(m);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(m), 0);
    int st = 0;
    double v = 0;
    EXPECT_EQ(TVKgetintattr(m, "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
    return g.sense * v;
  }
  static bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(b)); }
};

// Small instances of the generated families, each with a fractional or an
// integral root.
std::vector<GenMip> families() {
  return {tvktest::genknapsack(8, 2, 3),       tvktest::gensetcover(6, 8, false, 5),
          tvktest::gensetcover(6, 8, true, 7), tvktest::genfacility(2, 4, 11),
          tvktest::genlotsizing(4, 13),        tvktest::gengeneral(4, 3, 4, 17),
          tvktest::genbinpacking(3, 3, 19)};
}

// The first root bound is the optimum of the LP relaxation, and the root
// bound after the rounds lies between it and the optimum found by
// enumeration; a later solve of the same root keeps the first bound.
TEST_F(RootCut, FirstRootBoundIsTheLpOptimumAndTheBoundStaysBelowTheOptimum) {
  int fractional = 0;
  for (const GenMip &g : families()) {
    SCOPED_TRACE(g.name);
    tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, 2);
    double opt = g.sense * best.obj;
    MipRelax *r = nullptr;
    MipWork *w = setup(g, &r);
    ASSERT_NE(w, nullptr);
    double lp = lpoptimum(g, w);
    ASSERT_EQ(firstsolve(w, r), 0);
    int st = w->root->data->status;
    EXPECT_TRUE(st == tvk::NODE_INTFEAS || st == tvk::NODE_BRANCH) << st;
    EXPECT_TRUE(near(w->rootpair[0], lp)) << w->rootpair[0] << " vs " << lp;
    EXPECT_EQ(w->rootpair[1], w->rootpair[0]);
    EXPECT_LE(w->rootpair[1], opt + 1e-6);
    ASSERT_NE(w->root->data->lpresult, nullptr);
    EXPECT_EQ(w->large1, w->large2);
    if (st == tvk::NODE_BRANCH) {
      EXPECT_EQ(w->large2, w->root->data->lpresult->nfrac);
    }
    // An integral root is the optimum and ends the search; otherwise every
    // value range of the root relaxation holds the point.
    if (st == tvk::NODE_INTFEAS) {
      EXPECT_EQ(tvk::mipstatus(w), TVK_OPTIMAL);
      EXPECT_TRUE(near(lp, opt));
      continue;
    }
    fractional++;
    EXPECT_EQ(tvk::mipstatus(w), 1);
    const double *x = w->root->data->lpresult->x;
    ASSERT_NE(x, nullptr);
    for (int j = 0; j < g.cols(); j++) {
      EXPECT_LE(w->valmin[j], x[j]);
      EXPECT_GE(w->valmax[j], x[j]);
    }
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
    EXPECT_TRUE(near(w->rootpair[0], lp));
    EXPECT_GE(w->rootpair[1], lp - 1e-9 * (1 + std::fabs(lp)));
    EXPECT_LE(w->rootpair[1], opt + 1e-6);
    // A final settling solve keeps the first bound.
    ASSERT_EQ(tvk::rootcutloop(&w->root, r, 5, w->rootrounds, 1, 0, 1, &counter), 0);
    EXPECT_TRUE(near(w->rootpair[0], lp));
    EXPECT_LE(w->rootpair[1], opt + 1e-6);
  }
  EXPECT_GE(fractional, 3);
}

// max 5x + 4y: 6x + 4y <= 24, x + 2y <= 6, x and y integer in [0, 10]: the
// LP optimum is x = 3, y = 1.5 (21), the integer optimum 20 (x = 4, y = 0).
GenMip fractionalknapsack() {
  GenMip g;
  g.name = "frac";
  g.sense = -1;
  g.addcol(5, 0, 10, 'I');
  g.addcol(4, 0, 10, 'I');
  g.addrow({0, 1}, {6, 4}, '<', 24);
  g.addrow({0, 1}, {1, 2}, '<', 6);
  return g;
}

// The rounds stop at CutPasses and continue the count of an earlier call;
// a round that finds no cut ends them at once, whatever the limit; with
// CutPasses 0 the root is not even solved.
TEST_F(RootCut, RoundLimitAndTheStopWhenARoundFindsNothing) {
  struct Case {
    int cutpasses;
    int before;  // rounds done by an earlier call
    int after;
    bool solved;
  } cases[] = {
      {0, 0, 0, false}, {1, 0, 1, true}, {3, 0, 1, true}, {-1, 0, 1, true},
      {3, 2, 3, true},  {3, 3, 3, false}, {1, 1, 1, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.cutpasses) + "/" + std::to_string(k.before));
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r, k.cutpasses);
    ASSERT_NE(w, nullptr);
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    EXPECT_EQ(rr.maxrounds, k.cutpasses == -1 ? 100 : k.cutpasses);
    w->rootrounds = k.before;
    ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
    EXPECT_EQ(w->rootrounds, k.after);
    EXPECT_EQ(w->root->data->status != tvk::NODE_OPEN, k.solved);
    EXPECT_EQ(tvk::mipstatus(w), 1);
    if (!k.solved) {
      EXPECT_EQ(w->rootpair[0], -1e100);
      continue;
    }
    EXPECT_EQ(w->root->data->status, tvk::NODE_BRANCH);
    EXPECT_TRUE(near(w->rootpair[1], -21.0));
    // The first bound belongs to round 0 only.
    EXPECT_EQ(w->rootpair[0], k.before == 0 ? w->rootpair[1] : -1e100);
    EXPECT_GT(w->rootiters[0], 0);
    EXPECT_EQ(w->rootdropcount, 3);
  }
}

// A later round separates the pool: x + y <= 4 holds for every integer
// point of the knapsack (x + y = 5 forces x <= 2 and then x + 2y > 6) and
// cuts off its LP point (3, 1.5). The cut joins the relaxation, the
// re-solve reaches the integer optimum x = 4, y = 0 (20) and the search
// ends optimal. In round 0 with no cut in the relaxation the pool is left
// alone, and the round that finds nothing ends the rounds.
TEST_F(RootCut, PoolCutsJoinTheRelaxationBetweenReSolves) {
  for (int before : {0, 1}) {
    SCOPED_TRACE(before);
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r, 3);
    ASSERT_NE(w, nullptr);
    int32_t ind[2] = {0, 1};
    double val[2] = {1, 1};
    ASSERT_EQ(tvk::addpoolcut(w, 2, ind, val, '<', tvk::CUT_USER, 0, 0, 4, 0, 0, 0, nullptr, &counter), 0);
    ASSERT_EQ(w->cutpool->poollist.count, 1);
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    w->rootrounds = before;
    ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
    if (before == 0) {
      EXPECT_EQ(w->cutpool->relaxlist.count, 0);
      EXPECT_EQ(w->rootrounds, 1);
      EXPECT_EQ(w->root->data->status, tvk::NODE_BRANCH);
      EXPECT_TRUE(near(w->rootpair[1], -21.0));
      continue;
    }
    EXPECT_EQ(w->cutpool->relaxlist.count, 1);
    EXPECT_EQ(r->lpmodel->pdata->numconstrs, 3);
    EXPECT_EQ(w->root->data->status, tvk::NODE_INTFEAS);
    EXPECT_TRUE(near(w->rootpair[1], -20.0));
    EXPECT_TRUE(near(tvk::getincumbentobj(w), -20.0));
    EXPECT_EQ(tvk::mipstatus(w), TVK_OPTIMAL);
    EXPECT_EQ(w->rootrounds, 2);
    EXPECT_EQ(w->cutround, -1);
  }
}

// With automatic CutPasses a bound that stops moving ends the rounds at
// the fifth stalled round, never before the minimum round count; the
// stall count starts only once the fractional count stops falling, and a
// round with progress resets it.
TEST_F(RootCut, StalledBoundEndsTheRounds) {
  struct Case {
    int minpasses;   // TORV_PAR_MINROOTCUTPASSES
    double G;        // weighted relaxation growth
    int progressat;  // round whose bound rises (-1 none)
    int endsat;      // round at which the test ends the rounds
  } cases[] = {
      {-1, 0, -1, 6},  // round 1 records the fractional count, rounds 2 to 6 stall
      {7, 0, -1, 10},  // stalling counts from round m = 8 on; from round 10 a stall weighs 2
      {-1, 0, 4, 9},   // the rise in round 4 resets the count
      {-1, 0.4, -1, 2},  // a grown relaxation stalls at once: (1 + 4) x 1 >= 5
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.endsat);
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "TORV_PAR_MINROOTCUTPASSES",
                             k.minpasses),
              0);
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    w->rootpair[0] = -21;
    tvk::RoundProgress s{};
    s.fracmin = 3;
    s.G = k.G;
    double b = -21;
    int ended = -1;
    for (s.p = 0; s.p < 30 && ended < 0; s.p++) {
      if (s.p == k.progressat) b += 1;
      if (tvk::rootprogress(w, &rr, &s, b, 1)) ended = s.p;
      s.b0 = b;
    }
    EXPECT_EQ(ended, k.endsat);
  }
}

// The stall rule weighs the relaxation as the rounds have grown it: on a
// bin packing root whose bound stays at the LP optimum while the rounds
// keep adding cuts, the grown relaxation ends the rounds earlier than the
// same rounds with the growth weighed 0. The root may run the cut loop, as
// root processing lets it, so that each round's flush takes pool cuts. The
// strong CG and master knapsack cuts raise this root's bound, so they stay
// off to keep it at the LP optimum.
TEST_F(RootCut, GrownRelaxationEndsTheRoundsEarlier) {
  ASSERT_EQ(TVKsetintparam(env, "StrongCGCuts", 0), 0);
  ASSERT_EQ(TVKsetintparam(env, "MasterKnapsackCuts", 0), 0);
  int rounds[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    MipRelax *r = nullptr;
    MipWork *w = setup(tvktest::genbinpacking(8, 5, 3), &r);
    ASSERT_NE(w, nullptr);
    // The rules under test are those of a search whose trial series is over.
    w->top->trialstate = -1;
    w->root->data->cutsallowed = 1;
    // Wide split cuts lift this root from 3.16 to 10/3; the rule under test
    // needs a bound that stays put.
    w->levels[tvk::LVL_WIDESPLIT] = 0;
    // So does orbit strengthening over the identical bins.
    w->levels[tvk::LVL_SYMMETRY] = 0;
    // And the cuts of the relaxation's sub-MIP.
    w->levels[tvk::LVL_RELSUBMIP] = 0;
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    rr.growthweight = k == 0 ? 0.0 : 1.0;
    ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
    ASSERT_EQ(tvk::mipstatus(w), 1);
    ASSERT_EQ(w->root->data->status, tvk::NODE_BRANCH);
    EXPECT_TRUE(near(w->rootpair[1], w->rootpair[0]));
    EXPECT_GT(tvk::getrelaxgrowth(w, r), 0.3);
    EXPECT_GT(w->rootrounds, rr.minrounds);
    rounds[k] = w->rootrounds;
  }
  EXPECT_LT(rounds[1], rounds[0]);
}

// The drop countdown: a round with bound improvement sets it to 3; without
// improvement an integral objective step stops dropping (0) at once, any
// other step counts down and then alternates between 0 and 1.
TEST_F(RootCut, DropCountdown) {
  struct Case {
    double step;
    std::vector<int> counts;  // after rounds 1, 2, ... with no improvement
  } cases[] = {
      {1.0, {0, 0, 0}},
      {2.0, {0, 0}},
      {0.5, {2, 1, 0, 1, 0}},
      {0.0, {2, 1, 0, 1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.step);
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r);
    ASSERT_NE(w, nullptr);
    // The rules under test are those of a search whose trial series is over.
    w->top->trialstate = -1;
    w->objgran = k.step;
    tvk::RoundProgress s{};
    s.rel = 0.5;
    tvk::rootdropcountdown(w, &s);
    EXPECT_EQ(s.c, 3);
    for (int c : k.counts) {
      s.rel = 0;
      tvk::rootdropcountdown(w, &s);
      EXPECT_EQ(s.c, c);
    }
    s.rel = 1e-10;
    tvk::rootdropcountdown(w, &s);
    EXPECT_EQ(s.c, 3);
  }
}

// A cut whose row is basic at the root point leaves the relaxation after a
// later round's solve when the drop flag allows it, and stays otherwise:
// x + y <= 6 is slack at the LP point (3, 1.5) of the knapsack (and not
// redundant over the bounds x <= 4, y <= 3 that its rows imply).
TEST_F(RootCut, BasicCutsDropOnlyWithTheDropFlagAfterRoundZero) {
  struct Case {
    int round, dropflag;
    int left;
  } cases[] = {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.round) + "/" + std::to_string(k.dropflag));
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r, 3);
    ASSERT_NE(w, nullptr);
    int32_t ind[2] = {0, 1};
    double val[2] = {1, 1};
    ASSERT_EQ(tvk::addpoolcut(w, 2, ind, val, '<', tvk::CUT_USER, 0, 0, 6, 0, 0, 0, nullptr, &counter), 0);
    ASSERT_EQ(w->cutpool->poollist.count, 1);
    ASSERT_EQ(tvk::appendlpcuts(E(w), w->cutpool, 0), 0);
    ASSERT_EQ(w->cutpool->relaxlist.count, 1);
    ASSERT_EQ(tvk::rootcutloop(&w->root, r, 0, k.round, 0, 0, k.dropflag, &counter), 0);
    EXPECT_EQ(w->root->data->status, tvk::NODE_BRANCH);
    EXPECT_TRUE(near(w->rootpair[1], -21.0));
    EXPECT_EQ(w->cutpool->relaxlist.count, k.left);
  }
}

// Bound changes the root carries itself become global bounds at the start
// of the solve, leave the node and propagate over rows whose activities
// they change: with x <= 2 the knapsack's relaxation has y = 2 and the
// value 18; x >= 2 leaves the LP point (3, 1.5) but x + 2y <= 6 now bounds
// y by 2.
TEST_F(RootCut, RootBoundChangesBecomeGlobal) {
  struct Case {
    char sense;
    double lb0, ub0, ub1, value;
    int status;
  } cases[] = {{'<', -1, 2, 3, -18.0, tvk::NODE_INTFEAS}, {'>', 2, 4, 2, -21.0, tvk::NODE_BRANCH}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.sense);
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::getglobalub(w)[1], 3);
    int32_t col = 0;
    double value = 2;
    char sense = k.sense;
    ASSERT_EQ(tvk::appendnodeboundchgs(&w->root, r, 1, &col, &value, &sense, &counter), 0);
    ASSERT_EQ(w->root->nchg, 1);
    ASSERT_EQ(firstsolve(w, r), 0);
    EXPECT_EQ(w->root->nchg + w->root->nfix0 + w->root->nfix1, 0);
    // (The incumbent that an integral root gives may tighten more.)
    if (k.lb0 >= 0) {
      EXPECT_EQ(tvk::getgloballb(w)[0], k.lb0);
    }
    EXPECT_EQ(tvk::getglobalub(w)[0], k.ub0);
    EXPECT_EQ(tvk::getglobalub(w)[1], k.ub1);
    EXPECT_TRUE(near(w->rootpair[0], k.value));
    EXPECT_EQ(w->root->data->status, k.status);
  }
}

// An implied equation whose bound changes make the model infeasible ends
// the root solve without error: z must be odd (2x + 2y + 3z = 5), and z = 1
// forces a = 0, then b = 1, which breaks b + z <= 1.
TEST_F(RootCut, ImpliedEquationProvingInfeasibilityIsNoError) {
  GenMip g;
  g.name = "parityinfeasible";
  g.sense = -1;
  int x = g.addcol(1, 0, 10, 'I'), y = g.addcol(1, 0, 10, 'I'), z = g.addcol(0, 0, 1, 'I');
  int a = g.addcol(0, 0, 1, 'I'), b = g.addcol(0, 0, 1, 'I');
  g.addrow({x, y, z}, {2, 2, 3}, '=', 5);
  g.addrow({z, a}, {1, 1}, '<', 1);
  g.addrow({a, b}, {1, 1}, '>', 1);
  g.addrow({b, z}, {1, 1}, '<', 1);
  ASSERT_EQ(tvktest::bruteforce(env, g).status, 3);
  MipRelax *r = nullptr;
  MipWork *w = setup(g, &r);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::getglobalub(w)[z], 1);
  ASSERT_EQ(firstsolve(w, r), 0);
  EXPECT_EQ(w->root->data->status, tvk::NODE_INFEASIBLE);
  EXPECT_EQ(tvk::mipstatus(w), TVK_INFEASIBLE);
}

// Rounds that find cuts run up to CutPasses: on a knapsack whose first
// round separates a cut, one round leaves the cut in the pool only, two
// rounds take it into the relaxation, and the bound rises while it stays
// below the enumerated optimum.
TEST_F(RootCut, RoundLimitWithRoundsThatFindCuts) {
  GenMip g = tvktest::genknapsack(8, 2, 3);
  tvktest::Oracle best = tvktest::bruteforce(env, g);
  ASSERT_EQ(best.status, 2);
  double opt = g.sense * best.obj;
  for (int passes : {1, 2}) {
    SCOPED_TRACE(passes);
    MipRelax *r = nullptr;
    MipWork *w = setup(g, &r, passes);
    ASSERT_NE(w, nullptr);
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
    ASSERT_EQ(tvk::mipstatus(w), 1);
    EXPECT_EQ(w->rootrounds, passes);
    EXPECT_GT(w->cutpool->poollist.count, 0);
    EXPECT_LE(w->rootpair[1], opt + 1e-6);
    if (passes == 1) {
      EXPECT_EQ(w->cutpool->relaxlist.count, 0);
      EXPECT_EQ(w->rootpair[1], w->rootpair[0]);
    } else {
      EXPECT_GT(w->cutpool->relaxlist.count, 0);
      EXPECT_GT(w->rootpair[1], w->rootpair[0] + 1e-6);
    }
  }
}

// The settings read before the rounds.
TEST_F(RootCut, RoundSettings) {
  struct Case {
    const char *param;
    int value;
    int maxrounds, minrounds;
  } cases[] = {
      {"CutPasses", -1, 100, 2},
      {"CutPasses", 7, 7, 2},
      {"TORV_PAR_MINROOTCUTPASSES", 4, 100, 5},
      {"TORV_PAR_MINROOTCUTPASSES", 0, 100, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.param) + "=" + std::to_string(k.value));
    MipRelax *r = nullptr;
    MipWork *w = setup(fractionalknapsack(), &r);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), k.param, k.value), 0);
    tvk::RootRounds rr{};
    ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
    EXPECT_EQ(rr.maxrounds, k.maxrounds);
    EXPECT_EQ(rr.minrounds, k.minrounds);
    EXPECT_EQ(rr.growthweight, 1.0);
    EXPECT_EQ(rr.progresstol, 0.01);
    EXPECT_EQ(rr.postcheck, 0);
    EXPECT_EQ(rr.target, -1e100);
  }
  // A record that dives quickly runs no round under automatic Cuts.
  MipRelax *r = nullptr;
  MipWork *w = setup(fractionalknapsack(), &r, 5);
  ASSERT_NE(w, nullptr);
  w->quickdive = 1;
  tvk::RootRounds rr{};
  ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
  EXPECT_EQ(rr.maxrounds, 0);
  w->quickdive = 0;
  ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
  EXPECT_EQ(rr.maxrounds, 5);
}

// An integral root relaxation (max x + y, x + y <= 3, x, y in [0, 2]
// integer: every vertex is integral) is the optimum: node status 1, the
// point becomes the incumbent, the search is optimal and the rounds end
// after their first round.
TEST_F(RootCut, IntegralRootEndsWithStatusOne) {
  GenMip g;
  g.name = "integral";
  g.sense = -1;
  g.addcol(1, 0, 2, 'I');
  g.addcol(1, 0, 2, 'I');
  g.addrow({0, 1}, {1, 1}, '<', 3);
  MipRelax *r = nullptr;
  MipWork *w = setup(g, &r, 5);
  ASSERT_NE(w, nullptr);
  tvk::RootRounds rr{};
  ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
  ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
  EXPECT_EQ(w->root->data->status, tvk::NODE_INTFEAS);
  // The optimum stops root processing before the round is counted.
  EXPECT_EQ(w->rootrounds, 0);
  EXPECT_TRUE(near(w->rootpair[0], -3.0));
  EXPECT_TRUE(near(tvk::getincumbentobj(w), -3.0));
  EXPECT_EQ(tvk::mipstatus(w), TVK_OPTIMAL);
}

// An infeasible root relaxation gives node status 4 and ends the search as
// infeasible: x - y >= 1 and y - x >= 1 have no common point.
TEST_F(RootCut, InfeasibleRootEndsWithStatusFour) {
  GenMip g;
  g.name = "infeasible";
  g.addcol(1, 0, 1e6, 'C');
  g.addcol(1, 0, 1e6, 'C');
  g.addcol(1, 0, 1e6, 'C');
  g.addcol(1, 0, 3, 'I');
  // x0 >= x1 + 1 >= x2 + 2 while x2 >= x0 - 0.5 - x3 with x3 = 0: only
  // all three rows together contradict, which neither bound propagation
  // nor a pair of rows combined at set-up sees, so the root LP finds it.
  g.addrow({0, 1}, {1, -1}, '>', 1);
  g.addrow({1, 2}, {1, -1}, '>', 1);
  g.addrow({2, 0, 3}, {1, -1, 1}, '>', -0.5);
  g.addrow({3}, {1}, '<', 0.5);
  MipRelax *r = nullptr;
  MipWork *w = setup(g, &r);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(firstsolve(w, r), 0);
  EXPECT_EQ(w->root->data->status, tvk::NODE_INFEASIBLE);
  EXPECT_EQ(tvk::mipstatus(w), TVK_INFEASIBLE);
  tvk::RootRounds rr{};
  ASSERT_EQ(tvk::readrootrounds(w, &rr), 0);
  ASSERT_EQ(tvk::rootcutrounds(&w->root, r, &rr, &counter), 0);
  EXPECT_EQ(w->rootrounds, 0);
}

// The implied equation sums the all-integer equation rows divided by the
// gcd of their non-fixed coefficients, less the fixed columns at their
// bounds; rows with a continuous column or fewer than two free columns and
// inequalities take no part.
TEST_F(RootCut, ImpliedIntegerEquation) {
  struct Case {
    const char *name;
    GenMip g;
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
  };
  auto model = [](std::vector<double> ub, std::string types) {
    GenMip g;
    g.name = "eq";
    for (size_t j = 0; j < ub.size(); j++) g.addcol(1, ub[j] == 1 && types[j] == 'F' ? 1 : 0, ub[j], 'I');
    for (size_t j = 0; j < ub.size(); j++)
      if (types[j] != 'F') g.vtype[j] = types[j];
    return g;
  };
  std::vector<Case> cases;
  {
    GenMip g = model({5, 5, 5}, "III");
    g.addrow({0, 1, 2}, {2, 4, 6}, '=', 8);
    cases.push_back({"one row", g, {0, 1, 2}, {1, 2, 3}, 4});
  }
  {
    GenMip g = model({5, 5, 5}, "III");
    g.addrow({0, 1}, {2, 4}, '=', 6);
    g.addrow({1, 2}, {3, 3}, '=', 3);
    g.addrow({0, 1, 2}, {1, 1, 1}, '<', 9);
    cases.push_back({"two rows", g, {0, 1, 2}, {1, 3, 1}, 4});
  }
  {
    GenMip g = model({5, 5, 5}, "IIC");
    g.addrow({0, 1, 2}, {2, 4, 6}, '=', 8);
    cases.push_back({"continuous", g, {}, {}, 0});
  }
  {
    GenMip g = model({5, 5, 1}, "IIF");
    g.addrow({0, 1, 2}, {2, 4, 6}, '=', 14);
    cases.push_back({"fixed", g, {0, 1}, {1, 2}, 4});
  }
  for (Case &k : cases) {
    SCOPED_TRACE(k.name);
    MipRelax *r = nullptr;
    MipWork *w = setup(k.g, &r);
    ASSERT_NE(w, nullptr);
    int n = k.g.cols(), q = -1;
    std::vector<int32_t> ind(n);
    std::vector<double> val(n);
    double rhs = -1;
    ASSERT_EQ(tvk::impliedinteq(w, &q, ind.data(), val.data(), &rhs, &counter), 0);
    ASSERT_EQ(q, static_cast<int>(k.ind.size()));
    for (int t = 0; t < q; t++) {
      EXPECT_EQ(ind[t], k.ind[t]);
      EXPECT_NEAR(val[t], k.val[t], 1e-12);
    }
    if (q > 0) {
      EXPECT_NEAR(rhs, k.rhs, 1e-12);
    }
  }
}

// At the end of the root solve the implied equation goes to propagation:
// 2x + 2y + 3z = 5 makes z odd, so z, which set-up propagation leaves in
// [0, 1], becomes 1 (the relaxation of max x + y is fractional at x = 2,
// y = 0.5, z = 0).
TEST_F(RootCut, ImpliedEquationFixesByDivisibility) {
  GenMip g;
  g.name = "parity";
  g.sense = -1;
  g.addcol(1, 0, 10, 'I');
  g.addcol(1, 0, 10, 'I');
  g.addcol(0, 0, 3, 'I');
  g.addrow({0, 1, 2}, {2, 2, 3}, '=', 5);
  MipRelax *r = nullptr;
  MipWork *w = setup(g, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(tvk::getgloballb(w)[2], 0);
  EXPECT_EQ(tvk::getglobalub(w)[2], 1);
  ASSERT_EQ(firstsolve(w, r), 0);
  EXPECT_EQ(w->root->data->status, tvk::NODE_BRANCH);
  EXPECT_TRUE(near(w->rootpair[0], -2.5));
  EXPECT_EQ(tvk::getgloballb(w)[2], 1);
  EXPECT_EQ(tvk::getglobalub(w)[2], 1);
}

}  // namespace
