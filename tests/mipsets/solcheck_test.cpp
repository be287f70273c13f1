// Candidate checks: a candidate that violates a row, a bound, integrality
// or a lazy row never becomes the incumbent, whether it comes from a
// heuristic or a callback; lazy rows are never lost (kept in the original
// space when presolve cannot express them) and an equal row of another
// sense is not taken for a duplicate.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../presolve/handmodel.h"
#include "mip/mipcb.h"
#include "node/node.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "solfixture.h"

using namespace tvk;

namespace {

struct Candidate {
  const char *what;
  std::vector<double> x;
  int out;  // addmipsol's out result
};

}  // namespace

// x0 integer in [0, 3], x1 continuous in [0, 5]; x0 + x1 <= 4; lazy row
// x0 - x1 <= 1; minimise x0 + x1.
struct CheckTest : SolTest {
  void make() {
    build(1, 2, {1, 1}, "<", {4}, {1, 1}, {0, 0}, {3, 5}, "IC");
    int32_t ind[2] = {0, 1};
    double val[2] = {1, -1};
    ASSERT_EQ(addlazyrow(w, 2, ind, val, '<', 1.0, 1, CUT_MODELLAZY, nullptr), 0);
    ASSERT_EQ(w->cutpool->modellazy.count, 1);
  }
};

TEST_F(CheckTest, ViolatingCandidatesNeverBecomeTheIncumbent) {
  const std::vector<Candidate> bad = {
      {"row", {2, 3}, 0},
      {"bound", {0, -0.5}, 0},
      {"integrality", {1.3, 1}, 0},
      {"integrality just beyond ten times IntFeasTol", {1 + 2e-4, 1}, 0},
      {"lazy row", {3, 1}, -1},
  };
  for (int force : {0, 1})
    for (const Candidate &c : bad) {
      make();
      EXPECT_EQ(offer(c.x, force), c.out) << c.what << " force " << force;
      EXPECT_EQ(pool()->count, 0) << c.what;
      EXPECT_EQ(hasincumbent(w), 0) << c.what;
      EXPECT_EQ(offer({1, 1}, force), 1) << "a feasible point after " << c.what;
      EXPECT_EQ(sol(0), (std::vector<double>{1, 1}));
    }
}

TEST_F(CheckTest, ADuplicateOrAWorseCandidateIsRefused) {
  make();
  EXPECT_EQ(offer({1, 1}), 1);
  EXPECT_EQ(offer({1, 1}), -2);
  // The cutoff of the incumbent turns worse candidates away at force 0 and
  // lets them in at force 1.
  ASSERT_EQ(setpoolcutoff(E(w), pool(), cutoffforobj(w, 2.0)), 0);
  EXPECT_EQ(offer({2, 1}), 0);
  EXPECT_EQ(offer({2, 1}, 1), 1);
  EXPECT_EQ(objs(), (std::vector<double>{2.0, 3.0}));
}

TEST_F(CheckTest, IsViolSmallAcceptsTenTimesTheTolerances) {
  make();
  Env *env = E(w);
  EXPECT_EQ(isviolsmall(env, 10 * env->FeasibilityTol, 0), 1);
  EXPECT_EQ(isviolsmall(env, 10.0001 * env->FeasibilityTol, 0), 0);
  EXPECT_EQ(isviolsmall(env, 0, 10 * env->IntFeasTol), 1);
  EXPECT_EQ(isviolsmall(env, 0, 11 * env->IntFeasTol), 0);
}

// x0 + x1 <= 4 and x0 - x1 >= 2.8 with x0 integer: (3.4, 0.5) meets both
// rows, its rounding (3, 0.5) misses the second by 0.3.
TEST_F(CheckTest, RoundingViolationBlamesTheFractionalColumnsOfRowsRoundingBreaks) {
  build(2, 2, {1, 1, 1, -1}, "<>", {4, 2.8}, {1, 1}, {0, 0}, {4, 5}, "IC");
  std::vector<double> y{3.4, 0.5};
  double largest = -1;
  int count = -1;
  int32_t cols[2];
  ASSERT_EQ(roundingviolation(w, y.data(), nullptr, nullptr, &count, cols, &largest), 0);
  EXPECT_NEAR(largest, 0.3, 1e-12);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cols[0], 0);
  std::vector<double> lb{0, 0}, ub{3.4, 5};  // not strictly inside its bounds: not listed
  ASSERT_EQ(roundingviolation(w, y.data(), lb.data(), ub.data(), &count, cols, &largest), 0);
  EXPECT_EQ(count, 0);
  std::vector<double> z{3.0, 0.2};  // integral: nothing to blame
  ASSERT_EQ(roundingviolation(w, z.data(), nullptr, nullptr, &count, cols, &largest), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NEAR(largest, 0.0, 1e-12);
}

TEST_F(CheckTest, IntegralityFocusRejectsACandidateWhoseRoundingBreaksARow) {
  build(2, 2, {1, 1, 1, -1}, "<>", {4, 2.8}, {1, 1}, {0, 0}, {4, 5}, "IC");
  std::vector<double> x{3.0 + 5e-5, 0.2};  // within 10 IntFeasTol; row 2 holds only unrounded
  x[1] = x[0] - 2.8;
  E(w)->IntegralityFocus = 1;
  EXPECT_EQ(offer(x), 0);
  E(w)->IntegralityFocus = 0;
  EXPECT_EQ(offer(x), 1);
}

TEST_F(CheckTest, ACutOfAnotherSenseIsNoDuplicate) {
  make();
  int32_t ind[2] = {0, 1};
  double val[2] = {1, -1};
  ASSERT_EQ(addlazyrow(w, 2, ind, val, '<', 1.0, 1, CUT_MODELLAZY, nullptr), 0);  // the same row again
  EXPECT_EQ(w->cutpool->modellazy.count, 1);
  ASSERT_EQ(addlazyrow(w, 2, ind, val, '=', 1.0, 1, CUT_MODELLAZY, nullptr), 0);
  ASSERT_EQ(w->cutpool->modellazy.count, 2);
  // x0 - x1 = 1 rejects (2, 2), which satisfies the '<' row.
  EXPECT_EQ(offer({2, 2}), -1);
  EXPECT_EQ(offer({2, 1}), 1);
  // The same for the cut records and the list's duplicate search.
  CutRec *a = w->cutpool->modellazy.cuts[0], *b = w->cutpool->modellazy.cuts[1];
  EXPECT_EQ(cutsequal(a, b), 0);
  CutList list;
  initcutlist(&list);
  CutRec *copy = nullptr;
  ASSERT_EQ(copycut(E(w), a, &copy), 0);
  ASSERT_EQ(appendcut(E(w), &list, copy), 0);
  int found = 1, index = 0;
  ASSERT_EQ(findduplicatecut(E(w), &list, b, &found, &index), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(findduplicatecut(E(w), &list, a, &found, &index), 0);
  EXPECT_EQ(found, 1);
  clearcutlist(E(w), &list);
  freecutlist(E(w), &list);
}

// Presolve merged x0 into x2 and removed x0: rows over x0 cannot be
// expressed in the presolved space (x1, x2).
struct LostTest : SolTest {
  std::unique_ptr<tvktest::HandModel> hm;
  tvktest::HandModel::Rec rec;
  void make() {
    build(1, 2, {1, 1}, "<", {20}, {1, 1}, {0, 0}, {10, 20}, "II");
    tvktest::HandLp lp;
    lp.m = 1;
    lp.n = 3;
    lp.a = {1, 1, 1};
    lp.rhs = {20};
    lp.sense = "<";
    lp.lb = {0, 0, 0};
    lp.ub = {10, 10, 10};
    lp.obj = {1, 1, 1};
    hm = std::make_unique<tvktest::HandModel>(E(w), lp, false, 1);
    ASSERT_EQ(redlogmergecols(E(w), &hm->pm, 2, 0, 0, 0, 0, 10, 10, 1.0), 0);
    hm->removecol(0, -1);
    rec = hm->walkrec();
    w->presolve = &rec.rec;
  }
  std::vector<double> orig(const std::vector<double> &y) {
    std::vector<double> x(3, -7);
    EXPECT_EQ(uncrushsolrec(E(w), &rec.rec, y.data(), x.data(), 3), 0);
    return x;
  }
  void TearDown() override {
    if (w) {
      w->presolve = nullptr;
      PresolveRec &c = rec.rec;
      for (void *p : {(void *)c.crushcolstat, (void *)c.redtype, (void *)c.redpayload, (void *)c.chainhead,
                      (void *)c.chainnext, (void *)c.invcolmap, (void *)c.rowqueue, (void *)c.scratchint,
                      (void *)c.scratchdbl, (void *)c.scratchacc})
        envfree(E(w), p);
    }
    hm.reset();  // its log lives in the record's environment
    SolTest::TearDown();
  }
};

TEST_F(LostTest, ALazyRowPresolveCannotExpressIsKeptAndCheckedInTheOriginalSpace) {
  make();
  // Two presolved points whose original images differ in x0.
  std::vector<double> p{0, 12}, q{0, 3};
  double xp = orig(p)[0], xq = orig(q)[0];
  ASSERT_NE(xp, xq);
  double cut = 0.5 * (xp + xq);
  int32_t ind[1] = {0};
  double val[1] = {xp > xq ? 1.0 : -1.0};
  double rhs = xp > xq ? cut : -cut;  // the image of p violates, that of q satisfies
  ASSERT_EQ(addlazyrow(w, 1, ind, val, '<', rhs, 1, CUT_MODELLAZY, nullptr), 0);
  EXPECT_EQ(w->cutpool->modellazy.count, 0);  // not turned into a presolved (or empty) row
  ASSERT_NE(w->origlazy, nullptr);
  ASSERT_EQ(w->origlazy->count, 1);
  EXPECT_EQ(w->origlazy->cuts[0]->nnz, 1);
  EXPECT_EQ(offer(p), -1);
  EXPECT_EQ(pool()->count, 0);
  EXPECT_EQ(offer(q), 1);
  // The same row again is not kept twice; as an equality it is another row.
  ASSERT_EQ(addlazyrow(w, 1, ind, val, '<', rhs, 1, CUT_MODELLAZY, nullptr), 0);
  EXPECT_EQ(w->origlazy->count, 1);
  ASSERT_EQ(addlazyrow(w, 1, ind, val, '=', rhs, 1, CUT_MODELLAZY, nullptr), 0);
  EXPECT_EQ(w->origlazy->count, 2);
}

TEST_F(CheckTest, ACallbackSolutionPassesTheSameChecks) {
  const std::vector<Candidate> cases = {
      {"row", {2, 3}, 0}, {"bound", {0, -0.5}, 0}, {"integrality", {1.3, 1}, 0}, {"lazy row", {3, 1}, 0},
      {"feasible", {1, 1}, 1}};
  for (const Candidate &c : cases) {
    make();
    NodeHandle *node = nullptr;
    ASSERT_EQ(createnode(nullptr, w, &node), 0);
    double objval = 0;
    ASSERT_EQ(queuecbsol(node, w->model, c.x.data(), &objval, nullptr), 0) << c.what;
    ASSERT_EQ(flushcbsols(node, nullptr), 0) << c.what;
    EXPECT_EQ(node->data->sideeffects->cbcount, 0);
    EXPECT_EQ(pool()->count, c.out) << c.what;
    if (c.out) {
      EXPECT_EQ(objval, 2.0);
      EXPECT_EQ(sol(0), c.x);
    }
    releasenode(E(w), node, nullptr, 0);
  }
}

TEST_F(CheckTest, ANewIncumbentLowersTheCutoffThroughTheRecordsCutoffUpdate) {
  make();
  ASSERT_EQ(newboundset(w, nullptr), 0);
  E(w)->TORV_PAR_NOSOLCUTOFF = 0;
  EXPECT_EQ(getcutoff(w), 1e100);
  EXPECT_EQ(offer({2, 1}), 1);
  EXPECT_EQ(getcutoff(w), cutoffforobj(w, 3.0));
  EXPECT_EQ(offer({3, 1}), 0);  // 4 does not beat the cutoff
  EXPECT_EQ(offer({2, 2}), -2);  // continuous columns are not compared: a copy of (2, 1)
  EXPECT_EQ(offer({1, 0.5}), 1);
  EXPECT_EQ(getcutoff(w), cutoffforobj(w, 1.5));
  EXPECT_EQ(objs(), (std::vector<double>{1.5, 3.0}));
  // The statistics of the incumbent: x0 = 1 lies strictly inside [0, 3].
  incumbentstats(w);
  EXPECT_EQ(w->incstats[10], 1);
  EXPECT_EQ(w->incstats[6], 1);
}

TEST_F(LostTest, CallbackLazyConstraintsAreCrushedOrKeptAsGivenNeverDropped) {
  make();
  const int on1[1] = {1}, on0[1] = {0};
  const double one[1] = {1};
  // x1 maps to the first presolved column: crushed into the lazy list.
  ASSERT_EQ(addusercut(nullptr, w->model, w, nullptr, CUT_LAZY, 1, on1, one, '<', 2.5), 0);
  ASSERT_EQ(w->cutpool->lazylist.count, 1);
  EXPECT_EQ(w->origlazy, nullptr);
  EXPECT_EQ(offer({3, 3}), -1);
  EXPECT_EQ(offer({2, 3}), 1);
  // x0 is lost to presolve: kept in the user's space, and since such a row
  // cannot enter the relaxation the search stops with an error rather than
  // put the same node back for ever.
  ASSERT_EQ(addusercut(nullptr, w->model, w, nullptr, CUT_LAZY, 1, on0, one, '>', -1.0), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(w->cutpool->lazylist.count, 1);
  ASSERT_NE(w->origlazy, nullptr);
  EXPECT_EQ(w->origlazy->count, 1);
  EXPECT_EQ(w->origlazy->cuts[0]->sense, '<');  // stored as -x0 <= 1
}
