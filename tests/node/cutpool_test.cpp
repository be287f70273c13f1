/*
 * Builds small cuts over one model of eight columns, the first four integral and the rest
 * continuous, and checks how they are stored, scaled, compared and dropped. A cut starts as a
 * loose record, is divided by its norm, and then goes into a list by plain append or by an offer
 * that first looks for an equal row. That lookup uses a column copy for the cuts present when the
 * copy was last built and a lazily made hash for the later ones, so the order of appends and
 * rebuilds decides which path a test takes. Accepted cuts belong to the list and are freed with
 * it, while refused cuts and probes must be freed by the test. The last test covers the pool,
 * which wraps such a list and adds limits derived from the model size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "mipsets/mipsets.h"
#include "nodefixture.h"

using namespace tvk;

struct CutTest : NodeTest {
  CutList list{};
  void SetUp() override {
    NodeTest::SetUp();
    setup("BBIICCCC", std::vector<double>(8, 0.0), std::vector<double>(8, 10.0));
    initcutlist(&list);
  }
  void TearDown() override {
    // The records go first, then the list's own arrays: freeing the list alone leaves its cuts
    // alive, which the test with a second list over the same records relies on. Both calls need
    // the environment behind mip, so they precede the base class.
    clearcutlist(E(mip), &list);
    freecutlist(E(mip), &list);
    NodeTest::TearDown();
  }
  // The caller owns the returned record until a list takes it. The vectors come by value, so each
  // call has arrays of its own to hand over.
  CutRec *cut(std::vector<int> ind, std::vector<double> val, char sense, double rhs, int type = 7) {
    CutRec *c = nullptr;
    EXPECT_EQ(newcut(mip, &c, static_cast<int>(ind.size()), ind.data(), val.data(), sense, type, 0, rhs, 1.0, 0, 0,
                     nullptr),
              0);
    return c;
  }
  // Offers the cut with the duplicate test; frees it when refused.
  int offer(CutRec *c) {
    // Starting at -1 makes an answer that was never written fail a comparison with 0 as well as
    // with 1.
    int dup = -1;
    EXPECT_EQ(addcuttolist(E(mip), &list, c, 1, &dup), 0);
    // Only the local pointer is cleared here, so after a refusal the caller's own pointer is
    // dangling and must not be used.
    if (dup) freecut(E(mip), &c);
    return dup;
  }
};

TEST_F(CutTest, NewCutSortsAndScales) {
  CutRec *c = nullptr;
  int ind[] = {5, 1, 3};
  double val[] = {1.0, -2.0, 0.5};
  WorkCounter wc{};
  // The scale 2.0 is multiplied into the row: sorted by column it becomes -4, 1, 2 on columns 1,
  // 3, 5 with side 8, and the stored scale is 1 again.
  ASSERT_EQ(newcut(mip, &c, 3, ind, val, '<', 3, 1, 4.0, 2.0, 0, 0, &wc), 0);
  EXPECT_EQ(wc.work, 6.0);
  EXPECT_EQ(c->indices[0], 1);
  EXPECT_EQ(c->coefs[0], -4.0);
  EXPECT_EQ(c->indices[2], 5);
  EXPECT_EQ(c->coefs[2], 2.0);
  EXPECT_EQ(c->rhs, 8.0);
  EXPECT_EQ(c->scale, 1.0);
  EXPECT_EQ(c->relpos, -1);
  EXPECT_EQ(c->eqcutoff, -1e100);
  // Normalised: unit norm, the scale restores the row as given.
  double s = normalizecut(c, mip->vtype);
  EXPECT_NEAR(s, std::sqrt(16.0 + 1.0 + 4.0), 1e-12);
  double sq = 0;
  for (int k = 0; k < 3; k++) sq += c->coefs[k] * c->coefs[k];
  EXPECT_NEAR(sq, 1.0, 1e-12);
  EXPECT_EQ(c->cls, 'C');  // column 5 is continuous
  CutRec *d = nullptr;
  ASSERT_EQ(copycut(E(mip), c, &d), 0);
  unscalecut(d);
  EXPECT_NEAR(d->coefs[0], -4.0, 1e-12);
  EXPECT_NEAR(d->rhs, 8.0, 1e-12);
  double x[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // The violation is signed: -4 + 1 + 2 - 8 = -9 means the point satisfies the row with 9 to
  // spare.
  EXPECT_NEAR(getcutviol(d, x), -4.0 + 1.0 + 2.0 - 8.0, 1e-12);
  freecut(E(mip), &c);
  freecut(E(mip), &d);
  EXPECT_EQ(c, nullptr);
}

TEST_F(CutTest, IntegralClass) {
  CutRec *c = cut({0, 2}, {1.0, 3.0}, '<', 4.0);
  normalizecut(c, mip->vtype);
  EXPECT_EQ(c->cls, 'I');
  CutRec *d = cut({0, 2}, {1.0, 3.5}, '<', 4.0);
  normalizecut(d, mip->vtype);
  EXPECT_EQ(d->cls, 'C');
  CutRec *e = cut({0, 2}, {1.0, 3.0}, '<', 4.0);
  normalizecut(e, nullptr);
  EXPECT_EQ(e->cls, 'C');
  for (CutRec *p : {c, d, e}) freecut(E(mip), &p);
}

TEST_F(CutTest, TinyAndEmptyCutsAreRedundantByTheirSide) {
  // Both entries are small enough to be dropped, which leaves an empty row; its side is reset to 0
  // and the returned factor is 1, not a zero norm.
  CutRec *c = cut({0, 1}, {1e-7, -3e-7}, '<', 5.0);
  EXPECT_EQ(normalizecut(c, nullptr), 1.0);
  EXPECT_EQ(c->nnz, 0);
  EXPECT_EQ(c->rhs, 0.0);
  int found = 0, index = 7;
  // An empty cut is judged by its side alone, so no list is needed, and the index is -1 because no
  // stored cut matches it.
  ASSERT_EQ(findduplicatecut(E(mip), nullptr, c, &found, &index), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(index, -1);
  struct {
    char sense;
    double rhs;
    int want;
  } cases[] = {{'<', -1e-4, 0}, {'<', -1e-6, 1}, {'=', 1e-6, 1}, {'=', 1e-4, 0}};
  for (auto &k : cases) {
    c->sense = k.sense;
    c->rhs = k.rhs;
    ASSERT_EQ(findduplicatecut(E(mip), &list, c, &found, nullptr), 0);
    EXPECT_EQ(found, k.want) << k.sense << k.rhs;
  }
  freecut(E(mip), &c);
}

TEST_F(CutTest, EleventhAppendDoublesTheCapacity) {
  // Plain append does no duplicate test, and the list takes over each record. Every cut has one
  // entry, so the nonzero total equals the count.
  for (int k = 0; k < 10; k++) ASSERT_EQ(appendcut(E(mip), &list, cut({k % 8}, {1.0}, '<', k)), 0);
  EXPECT_EQ(list.capacity, 10);
  ASSERT_EQ(appendcut(E(mip), &list, cut({0}, {2.0}, '<', 1.0)), 0);
  EXPECT_EQ(list.capacity, 20);
  EXPECT_EQ(list.count, 11);
  EXPECT_EQ(list.nonzeros, 11);
}

// Random rows: every positive multiple of a stored row is found, through
// the column copy for covered cuts and the hash for the rest, and rows
// that differ are not; the sense does not enter the test.
TEST_F(CutTest, ScaledRowsAreDuplicatesThroughCopyAndHash) {
  std::mt19937 rng(11);
  std::vector<std::vector<int>> inds;
  std::vector<std::vector<double>> vals;
  std::vector<double> rhss;
  for (int k = 0; k < 40; k++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 8; j++)
      if (rng() % 2) {
        ind.push_back(j);
        // The offset keeps entries between -3.75 and 4.25 and never zero, so the pattern in ind is
        // the true support.
        val.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 4) + 0.25);
      }
    if (ind.empty()) {
      ind.push_back(static_cast<int>(rng() % 8));
      val.push_back(1.5);
    }
    double rhs = static_cast<double>(rng() % 7) + 0.5 * k;  // distinct rows
    ASSERT_EQ(offer(cut(ind, val, '<', rhs)), 0) << k;
    inds.push_back(ind);
    vals.push_back(val);
    rhss.push_back(rhs);
    // Building the columns after the twentieth cut splits the list: 0 to 19 are found through the
    // copy, 20 to 39 through the hash.
    if (k == 19) {
      int before = list.changes;
      ASSERT_EQ(buildcutlistcols(mip, &list), 0);  // the first 20 are covered
      EXPECT_EQ(list.changes, before + 1);
      EXPECT_EQ(list.covered, 20);
    }
  }
  for (int k = 0; k < 40; k++) {
    // The factor lies between 0.5 and 7.5; it must be positive, as a negative one would turn the
    // inequality around.
    double s = 0.5 + static_cast<double>(rng() % 50) / 7.0;
    std::vector<double> v = vals[k];
    for (double &a : v) a *= s;
    // Reversed order: the test sorts first.
    std::vector<int> ind(inds[k].rbegin(), inds[k].rend());
    std::vector<double> vr(v.rbegin(), v.rend());
    CutRec *c = cut(ind, vr, '<', rhss[k] * s);
    // Dividing by the norm cancels s, so a row and its multiple agree up to rounding.
    normalizecut(c, nullptr);
    int found = 0, index = -1;
    ASSERT_EQ(findduplicatecut(E(mip), &list, c, &found, &index), 0);
    EXPECT_EQ(found, 1) << k;
    EXPECT_EQ(index, k) << k;
    // The same row as an equality is another cut.
    c->sense = '=';
    ASSERT_EQ(findduplicatecut(E(mip), &list, c, &found, &index), 0);
    EXPECT_EQ(found, 0) << k;
    c->sense = '<';
    // The same row with another side is new.
    c->rhs += 1e-3;
    ASSERT_EQ(findduplicatecut(E(mip), &list, c, &found, &index), 0);
    EXPECT_EQ(found, 0) << k;
    freecut(E(mip), &c);
  }
  EXPECT_EQ(list.count, 40);
}

TEST_F(CutTest, ForcedDuplicateForcesTheStoredCutOutsideTheRelaxation) {
  ASSERT_EQ(offer(cut({0, 3}, {1.0, 2.0}, '<', 3.0)), 0);
  ASSERT_EQ(offer(cut({1, 4}, {1.0, 1.0}, '<', 1.0)), 0);
  list.cuts[1]->relpos = 0;  // a row of the relaxation
  CutRec *a = cut({0, 3}, {2.0, 4.0}, '<', 6.0);
  a->force = 1;
  EXPECT_EQ(offer(a), 1);
  // The offered cut is freed as a duplicate, so its force mark has to pass to the stored one. The
  // cut with relpos 0 is in the relaxation already and stays unmarked.
  EXPECT_EQ(list.cuts[0]->force, 1);
  CutRec *b = cut({1, 4}, {3.0, 3.0}, '<', 3.0);
  b->force = 1;
  EXPECT_EQ(offer(b), 1);
  EXPECT_EQ(list.cuts[1]->force, 0);
  // Cuts that keep their form are never deduplicated.
  CutRec *k = cut({0, 3}, {1.0, 2.0}, '<', 3.0);
  k->keep = 1;
  EXPECT_EQ(offer(k), 0);
  CutRec *m = cut({0, 3}, {1.0, 2.0}, '<', 3.0, CUT_MODELLAZY);
  EXPECT_EQ(offer(m), 0);
  EXPECT_EQ(list.count, 4);
}

TEST_F(CutTest, ChangeCounterMovesOnEveryRebuild) {
  int c0 = list.changes;
  ASSERT_EQ(buildcutlistcols(mip, &list), 0);  // empty list
  EXPECT_EQ(list.changes, c0 + 1);
  EXPECT_EQ(list.covered, 0);
  ASSERT_EQ(offer(cut({2, 5}, {1.0, -1.0}, '<', 0.5)), 0);
  ASSERT_EQ(offer(cut({2, 6}, {1.0, 1.0}, '<', 0.5)), 0);
  CutRec *probe = cut({2, 6}, {1.0, 1.0}, '<', 0.5);
  normalizecut(probe, nullptr);
  int found = 0;
  ASSERT_EQ(findduplicatecut(E(mip), &list, probe, &found, nullptr), 0);  // builds the hash
  EXPECT_EQ(found, 1);
  EXPECT_NE(list.hash, nullptr);
  ASSERT_EQ(buildcutlistcols(mip, &list), 0);
  EXPECT_EQ(list.changes, c0 + 2);
  EXPECT_EQ(list.hash, nullptr);  // rebuilt lazily
  EXPECT_EQ(list.covered, 2);
  // Column 2 holds both cuts, column 5 the first, column 6 the second.
  EXPECT_EQ(list.colstart[3] - list.colstart[2], 2);
  EXPECT_EQ(list.colcut[list.colstart[5]], 0);
  EXPECT_EQ(list.colcut[list.colstart[6]], 1);
  // With both cuts covered, the lookup must still succeed after the hash was dropped.
  ASSERT_EQ(findduplicatecut(E(mip), &list, probe, &found, nullptr), 0);
  EXPECT_EQ(found, 1);
  freecut(E(mip), &probe);
}

TEST_F(CutTest, DroppingCutsOnRemovedColumns) {
  for (int k = 0; k < 6; k++) ASSERT_EQ(appendcut(E(mip), &list, cut({k, k + 2}, {1.0, 1.0}, '<', k)), 0);
  CutList relax{};
  initcutlist(&relax);
  // The second list holds the same records, not copies, and relpos is the position there: cuts 0,
  // 3 and 5 get 0, 1 and 2.
  for (int k : {0, 3, 5}) {
    list.cuts[k]->relpos = relax.count;
    ASSERT_EQ(appendcut(E(mip), &relax, list.cuts[k]), 0);
  }
  list.firstunseen = 4;
  relax.firstunseen = 3;
  // Columns 6 and up go, and column 1: cuts 1 (cols 1, 3), 4 (4, 6) and
  // 5 (5, 7) hold one of them.
  ASSERT_EQ(dropcutswithcols(E(mip), &relax, 6, 1, 1), 0);
  ASSERT_EQ(dropcutswithcols(E(mip), &list, 6, 1, 0), 0);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.cuts[0]->rhs, 0.0);
  EXPECT_EQ(list.cuts[1]->rhs, 2.0);
  EXPECT_EQ(list.cuts[2]->rhs, 3.0);
  // The mark drops from 4 to 3 because one of the cuts before it, cut 1, went.
  EXPECT_EQ(list.firstunseen, 3);  // cuts 0, 2, 3 preceded it
  EXPECT_EQ(list.nonzeros, 6);
  ASSERT_EQ(relax.count, 2);
  EXPECT_EQ(relax.cuts[1], list.cuts[2]);
  EXPECT_EQ(list.cuts[2]->relpos, 1);
  EXPECT_EQ(relax.firstunseen, 2);
  // Frees only this list's arrays; the two shared cuts are left to the fixture's list.
  freecutlist(E(mip), &relax);
}

TEST_F(CutTest, PoolLimitsFromTheModelSize) {
  CutPool *pool = nullptr;
  ASSERT_EQ(newcutpool(mip, &pool), 0);
  EXPECT_EQ(pool->columns, 8);
  EXPECT_EQ(pool->cutlimit, 1 * 4 + 500);
  EXPECT_EQ(pool->nzlimit, 8 * 3 + 5000);
  ASSERT_EQ(createlistcut(mip, 2, std::vector<int>{0, 2}.data(), std::vector<double>{2.0, 6.0}.data(), '<', 3, 0, 0,
                          8.0, 1.0, 0, &pool->poollist, nullptr),
            0);
  EXPECT_EQ(pool->poollist.cuts[0]->cls, 'I');
  int count = 0;
  ASSERT_EQ(cutpoolcount(E(mip), pool, &count), 0);
  EXPECT_EQ(count, 1);
  double x[8] = {1, 0, 1, 0, 0, 0, 0, 0}, viol = 0;
  // The pool reports violations in the scale of the row as given: 2 + 6 - 8 = 0 here, and later 2
  // + 12 - 8 = 6, where the stored row would give about 0.95.
  ASSERT_EQ(getcutviol(E(mip), pool, 0, x, &viol), 0);
  EXPECT_NEAR(viol, 0.0, 1e-12);
  CutView v{};
  ASSERT_EQ(getpoolcut(E(mip), pool, 0, &v), 0);
  // The stored row is the given one divided by its norm.
  double norm = std::sqrt(40.0);
  EXPECT_EQ(v.count, 2);
  EXPECT_NEAR(v.values[0], 2.0 / norm, 1e-12);
  EXPECT_NEAR(v.values[1], 6.0 / norm, 1e-12);
  EXPECT_NEAR(v.rhs, 8.0 / norm, 1e-12);
  x[2] = 2.0;  // violated by 6 in the row as given
  ASSERT_EQ(getcutviol(E(mip), pool, 0, x, &viol), 0);
  EXPECT_NEAR(viol, 6.0, 1e-12);
  Env *env = E(mip);
  // A positive growth parameter replaces the size-based limit of 504 cuts with 2; back at 0, the
  // extra budget yields 1008.
  env->TORV_PAR_CUTGROWTH = 2.0;
  CutPool *p2 = nullptr;
  ASSERT_EQ(newcutpool(mip, &p2), 0);
  EXPECT_EQ(p2->cutlimit, 2);
  env->TORV_PAR_CUTGROWTH = 0;
  mip->top->extcutbudget = 1;
  CutPool *p3 = nullptr;
  ASSERT_EQ(newcutpool(mip, &p3), 0);
  EXPECT_EQ(p3->cutlimit, 8 + 1000);
  EXPECT_EQ(p3->nzlimit, 8 * 6 + 20000);
  freecutpool(env, &pool);
  freecutpool(env, &p2);
  freecutpool(env, &p3);
  EXPECT_EQ(pool, nullptr);
}
