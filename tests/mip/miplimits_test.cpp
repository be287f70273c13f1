// The limit checks of the MIP record in their stated order, the gap rules,
// the chain sums of meters and counters, and the worker contexts.
#include "env/limits.h"
#include "lp/solrec.h"
#include "mip/workerctx.h"
#include "mipfixture.h"

namespace {

using tvk::MipLimitInputs;
using tvk::MipWork;

// Nothing in these tests is optimised: each one builds a bare record and writes limits, counters
// and status words into it by hand, and the objective and bound come in through MipLimitInputs.
// The expected result therefore depends only on the rule under test.
struct Limits : MipTest {
  MipWork *w = nullptr;
  // A fatal assertion in SetUp makes googletest skip the test body, so the tests may use w without
  // checking it again.
  void SetUp() override {
    MipTest::SetUp();
    w = record(load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II"));
    ASSERT_NE(w, nullptr);
  }
  // An incumbent of 10 and a bound of 5: every gap is wide open.
  static MipLimitInputs open() { return MipLimitInputs{10.0, 10.0, 5.0, 1e100}; }
};

// The check returns 1 while the search may go on, and otherwise the status it would end with. When
// several limits are hit together, the one tested first decides, so the order is part of the
// contract and the combined cases pin it down.
TEST_F(Limits, EachLimitGivesItsStatusAndEarlierTestsWin) {
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 1);
  // Nothing hit: the search goes on.
  EXPECT_EQ(tvk::checkmiplimitsfrom(w, &c, open()), 1);
  // The setters are lambdas without captures, as they must convert to a plain function pointer;
  // whatever they change arrives as an argument. The inputs end with the bound and the cutoff:
  // {10, 10, 7, 6} is a bound of 7 that has passed a cutoff of 6.
  struct Case {
    const char *what;
    void (*set)(tvk::Env *, MipWork *, tvk::WorkCounter *);
    MipLimitInputs in;
    int status;
  } cases[] = {
      {"node", [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) { e->NodeLimit = 3; tvk::setmipnodes(w, 3); },
       open(), 8},
      {"node 0 with a node index",
       [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) { e->NodeLimit = 0; w->lastnodeindex = 0; }, open(), 8},
      {"iterations", [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) { e->IterationLimit = 10; w->simplexiters = 10; },
       open(), 7},
      {"solutions", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->SolutionLimit = 0; }, open(), 10},
      {"time", [](tvk::Env *e, MipWork *, tvk::WorkCounter *c) { e->TimeLimit = 1; c->start -= 10; }, open(), 9},
      {"work", [](tvk::Env *e, MipWork *, tvk::WorkCounter *c) { e->WorkLimit = 1; c->work = 2e9; }, open(), 16},
      {"memory", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { tvk::setmemlimitmark(e, 1); }, open(), 17},
      {"memory before time",
       [](tvk::Env *e, MipWork *, tvk::WorkCounter *c) {
         // Moving start back by 10 exceeds the time limit of 1 without any waiting. Both limits
         // are now hit, and 17 instead of 9 shows that memory is tested first.
         tvk::setmemlimitmark(e, 1);
         e->TimeLimit = 1;
         c->start -= 10;
       },
       open(), 17},
      {"interrupted", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { tvk::requestterminate(e); }, open(), 11},
      {"gap", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->MIPGap = 0.6; }, open(), 2},
      {"absolute gap", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->MIPGapAbs = 6; }, open(), 2},
      {"objective stop", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->BestObjStop = 11; }, open(), 15},
      {"bound stop", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->BestBdStop = 4; }, open(), 15},
      {"bound infinite", [](tvk::Env *, MipWork *, tvk::WorkCounter *) {}, {10, 10, 1e100, 1e100}, 3},
      {"bound above cutoff", [](tvk::Env *, MipWork *, tvk::WorkCounter *) {}, {10, 10, 7, 6}, 2},
      {"improve gap", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->ImproveStartGap = 0.6; }, open(), -9234},
      {"improve nodes",
       [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) { e->ImproveStartNodes = 2; tvk::setmipnodes(w, 3); },
       open(), -9234},
      {"status word", [](tvk::Env *, MipWork *w, tvk::WorkCounter *) { tvk::setmipstatus(w, 11); }, open(), 11},
      // Order: the gap comes before the node limit and the stops.
      {"gap before nodes",
       [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) {
         // Three rules apply at once: the relative gap (10 - 5) / 10 = 0.5 is within 0.6 (status
         // 2), the incumbent 10 is better than the stop value 11 (15), and 5 nodes exceed the
         // limit of 1 (8). The gap must win.
         e->MIPGap = 0.6;
         e->BestObjStop = 11;
         e->NodeLimit = 1;
         tvk::setmipnodes(w, 5);
       },
       open(), 2},
      {"stops before nodes",
       [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) {
         // The bound 5 has passed the stop value 4, which gives 15 although the node limit alone
         // would give 8.
         e->BestBdStop = 4;
         e->NodeLimit = 1;
         tvk::setmipnodes(w, 5);
       },
       open(), 15},
      {"nodes before iterations and solutions",
       [](tvk::Env *e, MipWork *w, tvk::WorkCounter *) {
         // A fresh record has no iterations, yet a limit of 0 is already reached, because a count
         // equal to its limit counts as hit. All three limits thus compete here.
         e->NodeLimit = 1;
         tvk::setmipnodes(w, 5);
         e->IterationLimit = 0;
         e->SolutionLimit = 0;
       },
       open(), 8},
      {"iterations before solutions",
       [](tvk::Env *e, MipWork *, tvk::WorkCounter *) {
         e->IterationLimit = 0;
         e->SolutionLimit = 0;
       },
       open(), 7},
      {"time before the gap",
       [](tvk::Env *e, MipWork *, tvk::WorkCounter *c) {
         e->TimeLimit = 1;
         c->start -= 10;
         e->MIPGap = 0.6;
       },
       open(), 9},
      // Without incumbent no gap or improvement rule applies.
      {"no incumbent",
       [](tvk::Env *e, MipWork *, tvk::WorkCounter *) {
         // An objective of 1e100 means that there is no incumbent. The gaps and improvement
         // thresholds are set so wide that a missing test for this would end or switch the search
         // instead of returning 1.
         e->MIPGap = 0.9;
         e->MIPGapAbs = 1e9;
         e->ImproveStartGap = 0.9;
         e->ImproveStartNodes = 0;
       },
       {1e100, 1e100, 5, 1e100}, 1},
      // A zero objective still gives a finite relative gap.
      {"zero objective", [](tvk::Env *e, MipWork *, tvk::WorkCounter *) { e->MIPGap = 1e-4; }, {0, 0, -1e-12, 1e100}, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets its own model, record and counter, since a limit, memory mark or status word
    // left by an earlier setter could decide a later case.
    MipWork *r = record(load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II"));
    ASSERT_NE(r, nullptr);
    tvk::WorkCounter kc{};
    tvk::workcounterinit(&kc, 1);
    k.set(E(r), r, &kc);
    EXPECT_EQ(tvk::checkmiplimitsfrom(r, &kc, k.in), k.status);
  }
}

TEST_F(Limits, NodeLimitZeroStopsAfterTheFirstNode) {
  E(w)->NodeLimit = 0;
  // With a limit of 0 and no node explored the search still goes on, so that the root gets solved;
  // the first counted node then stops it. The null counter shows that the check also works without
  // time and work readings.
  EXPECT_EQ(tvk::checkmiplimitsfrom(w, nullptr, open()), 1);
  tvk::setmipnodes(w, 1);
  EXPECT_EQ(tvk::checkmiplimitsfrom(w, nullptr, open()), 8);
}

TEST_F(Limits, ImproveStartAndSoftLimits) {
  tvk::Env *e = E(w);
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 1);
  EXPECT_EQ(tvk::checkimprovestart(w, &c), 1);
  // The work threshold is in work units, the soft work limit in raw work.
  e->ImproveStartWork = 2;
  c.work = 1.5e9;
  EXPECT_EQ(tvk::checkimprovestart(w, &c), 1);  // no incumbent: no switch
  // The work of 1.5e9 is above this limit and gives 9, the same status as a time limit. Raising
  // the limit to 2e9 afterwards clears it, so the later 9 can only come from the elapsed time.
  e->TORV_PAR_VTIMESOFTLIMIT = 1e9;
  EXPECT_EQ(tvk::checksoftlimits(w, &c), 9);
  e->TORV_PAR_VTIMESOFTLIMIT = 2e9;
  EXPECT_EQ(tvk::checksoftlimits(w, &c), 1);
  e->TORV_PAR_TIMESOFTLIMIT = 5;
  c.start -= 10;
  EXPECT_EQ(tvk::checksoftlimits(w, &c), 9);
  // The soft time limit is still exceeded here, but a status already stored in the record takes
  // precedence in both checks.
  tvk::setmipstatus(w, 2);
  EXPECT_EQ(tvk::checksoftlimits(w, &c), 2);
  EXPECT_EQ(tvk::checkimprovestart(w, &c), 2);
}

TEST(GapRules, ClosedGapsAndTargets) {
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  tvk::Env *e = reinterpret_cast<tvk::Env *>(h);
  e->MIPGap = 1e-4;
  e->MIPGapAbs = 1e-10;
  // The relative gap is 0.005 / 100 = 5e-5, within 1e-4; with a bound of 99.9 it is 1e-3 and stays
  // open.
  EXPECT_TRUE(tvk::isgapclosed(e, 100, 99.995));
  EXPECT_FALSE(tvk::isgapclosed(e, 100, 99.9));
  EXPECT_FALSE(tvk::isgapclosed(e, 1e100, 99.9));
  EXPECT_TRUE(tvk::isgapclosed(e, 0, -1e-12));  // denominator max(|0|, 1e-6)
  e->MIPGap = 0;
  e->MIPGapAbs = 0.5;
  EXPECT_TRUE(tvk::isgapclosed(e, 10, 9.6));
  // The difference is exactly 0.5, equal to MIPGapAbs, and the gap still counts as open: the
  // absolute comparison is strict.
  EXPECT_FALSE(tvk::isgapclosed(e, 10, 9.5));
  // Target: the largest bound that still matters, a little above the line.
  EXPECT_EQ(tvk::gaptargetobj(e, 1e100), 1e100);
  // The line is c = 10 - 0.5 = 9.5, and the target lies 1e-6 * |c| + 1e-10 above it. Taking |c|
  // keeps the shift upward for negative objectives too, as the next case shows.
  EXPECT_NEAR(tvk::gaptargetobj(e, 10), 9.5 + 9.5e-6 + 1e-10, 1e-12);
  e->MIPGap = 0.1;
  e->MIPGapAbs = 0;
  // c = -20 - 0.1 * 20 = -22.
  EXPECT_NEAR(tvk::gaptargetobj(e, -20), -22 + 22e-6 + 1e-10, 1e-12);
  TVKfreeenv(h);
}

TEST_F(Limits, CountsAndMetersSumOverTheChain) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  MipWork *top = record(h);
  MipWork *a = child(h, top);
  ASSERT_NE(a, nullptr);
  top->simplexiters = 5;
  a->simplexiters = 7;
  top->iters2 = 1;
  a->iters2 = 2;
  top->stats[40] = 1;
  a->stats[40] = 2;
  // Either record can be asked: the child returns 5 + 7 = 12, its own count plus that of the top
  // record.
  EXPECT_EQ(tvk::getitercount(a), 12);
  EXPECT_EQ(tvk::getiter2count(top), 3);
  EXPECT_EQ(tvk::getstatsum(top, 40), 3);
  // A record outside the child list still counts once.
  MipWork *b = record(h, top);
  ASSERT_NE(b, nullptr);
  b->stats[40] = 4;
  tvk::worktimeradd(&top->meters[5], 0, 10);
  tvk::worktimeradd(&a->meters[5], 0, 20);
  tvk::worktimeradd(&b->meters[5], 0, 40);
  EXPECT_EQ(tvk::getstatsum(b, 40), 7);
  EXPECT_EQ(tvk::getmipwork(b, 5), 70);
  // Record b hangs below top without being in its child list, so only a query through b finds its
  // 40: 10 + 20 + 40 = 70 there, but 30 from top.
  EXPECT_EQ(tvk::getmipwork(top, 5), 30);
  tvk::summipwork(top);
  tvk::summipwork(a);
  EXPECT_EQ(tvk::getmipwork(top, -1), top->totalwork + a->totalwork);
  tvk::freemipwork(tvk::mipenv(b), &b);
  // Limits read the top record's explored nodes and iterations.
  E(top)->IterationLimit = 12;
  // Record a has only 7 iterations itself; the limit of 12 is reached by the sum 5 + 7 over the
  // chain.
  EXPECT_EQ(tvk::checkmiplimitsfrom(a, nullptr, open()), 7);
}

TEST_F(Limits, WorkerContextsAndTheirCutoff) {
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 0);
  tvk::WorkerContext *w0 = nullptr, *w1 = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 0, &w0, &c), 0);
  ASSERT_EQ(tvk::createworkerctx(w, 1, &w1, &c), 0);
  // Worker 0 charges the caller's counter, the others their own copy.
  EXPECT_EQ(w0->counter, &c);
  EXPECT_EQ(w1->counter, &w1->owncounter);
  EXPECT_EQ(w1->heapcap, 200);
  EXPECT_EQ(w1->cutoff, 1e100);
  EXPECT_EQ(w1->status.load(), 1);
  // The worker's own cutoff prunes its nodes at once unless pool search
  // or the no-solution cutoff is on.
  w1->cutoff = 42;
  EXPECT_EQ(tvk::getworkercutoff(w1, w), 42);
  EXPECT_EQ(tvk::getworkercutoff(nullptr, w), 1e100);
  E(w)->PoolSearchMode = 2;
  EXPECT_EQ(tvk::getworkercutoff(w1, w), 1e100);
  // Pool search is switched off again first, so that the 1e100 below is due to the reset of the
  // worker's cutoff and not to the pool mode.
  E(w)->PoolSearchMode = 0;
  tvk::resetworkerscencutoffs(w1, w);
  EXPECT_EQ(tvk::getworkercutoff(w1, w), 1e100);
  // Node lists double when full.
  tvk::NodeHandle **list = nullptr;
  int32_t count = 0, cap = 0;
  // The list starts as null with capacity 0, and null handles are accepted as entries. Growth by
  // doubling explains a final capacity of 400 for 250 entries.
  for (int k = 0; k < 250; k++) ASSERT_EQ(tvk::appendnodelist(E(w), &list, &count, &cap, nullptr), 0);
  EXPECT_EQ(count, 250);
  EXPECT_EQ(cap, 400);
  tvk::envfreep(E(w), &list);
  tvk::worktimeradd(&w1->meters[3], 0, 5);
  tvk::worktimeradd(&w1->meters[7], 0, 6);
  EXPECT_EQ(tvk::sumworkermeters(w1), 11);
  tvk::freeworkerctx(&w0);
  tvk::freeworkerctx(&w1);
  // Freeing takes the address of the pointer and clears it, so a repeated call sees null and must
  // do nothing.
  EXPECT_EQ(w1, nullptr);
  tvk::freeworkerctx(&w1);
}

TEST_F(Limits, PoolAndThreadServices) {
  EXPECT_EQ(tvk::getpoolscenflags(w), 0);
  w->pooling = 1;
  EXPECT_EQ(tvk::getpoolscenflags(w), 1);
  // Sub-MIP threads: the record's threads less the busy root tasks.
  TVKenv *sub = nullptr;
  ASSERT_EQ(TVKemptyenv(&sub), 0);
  tvk::Env *s = reinterpret_cast<tvk::Env *>(sub);
  // Threads starts at 0, so the 2 expected below has to come from setsubmipthreads.
  s->Threads = 0;
  w->threads = 4;
  int task = 0;
  w->task1 = &task;
  w->busythreads = 1;
  tvk::setsubmipthreads(s, w);
  EXPECT_EQ(s->Threads, 2);
  TVKfreeenv(sub);
  // Without a pool there is no incumbent, cutoff or prune objective.
  EXPECT_EQ(tvk::getincumbentobj(w), 1e100);
  EXPECT_EQ(tvk::getcutoff(w), 1e100);
  EXPECT_EQ(tvk::getpruneobj(w, 1), 1e100);
  EXPECT_EQ(tvk::hasincumbent(w), 0);
  EXPECT_EQ(tvk::getsolcount(nullptr), 0);
  EXPECT_EQ(tvk::getbestsolnode(nullptr), 1e100);
}

TEST_F(MipTest, PruneObjectiveOfAModelFromItsStoredResults) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  tvk::Model *m = M(h);
  EXPECT_EQ(tvk::getmodelpruneobj(m), 1e100);  // no results
  ASSERT_EQ(tvk::newmipresult(m), 0);
  tvk::MipResult *r = m->mipresult;
  r->objval = 7;
  EXPECT_EQ(tvk::getmodelpruneobj(m), 7);
  // This switch overrides the stored objective of 7; it is turned off again so that the pool rule
  // is tested alone.
  m->env->TORV_PAR_NOSOLCUTOFF = 1;
  EXPECT_EQ(tvk::getmodelpruneobj(m), 1e100);
  m->env->TORV_PAR_NOSOLCUTOFF = 0;
  // Pool search: the PoolSolutions-th stored objective, once there are
  // that many.
  m->env->PoolSearchMode = 2;
  m->env->PoolSolutions = 2;
  double objs[2] = {3, 8};
  r->saved.objvals = objs;
  r->saved.count = 1;
  // Only one solution counts as stored, so the second objective does not exist yet, even though
  // the array already holds an 8. With a count of 2, objs[1] = 8 is the prune objective, not the
  // best value 3 or objval 7.
  EXPECT_EQ(tvk::getmodelpruneobj(m), 1e100);
  r->saved.count = 2;
  EXPECT_EQ(tvk::getmodelpruneobj(m), 8);
  // The array is a local of this test and not owned by the result, so it is detached before the
  // model and its results are torn down.
  r->saved.objvals = nullptr;
  r->saved.count = 0;
}

}  // namespace
