// Node propagation: tightened bounds become the node's bound changes, a
// node whose bounds cross or whose rows cannot hold becomes infeasible,
// and repeated calls on one node apply only what is new since the last.
#include <gtest/gtest.h>

#include <vector>

#include "../mip/mipfixture.h"
#include "mip/workerctx.h"
#include "node/node.h"
#include "node/prop.h"

using namespace tvk;

namespace {

struct Change {
  char sense;
  int col;
  double value;
  bool operator==(const Change &o) const { return sense == o.sense && col == o.col && value == o.value; }
};

std::vector<Change> changes(const NodeHandle *h) {
  std::vector<Change> out;
  for (int k = 0; k < h->nchg; k++) out.push_back({nodechgs(h)[k].sense, nodechgs(h)[k].col, nodechgs(h)[k].value});
  for (int k = 0; k < h->nfix0; k++) out.push_back({'<', nodefix0(h)[k], 0.0});
  for (int k = 0; k < h->nfix1; k++) out.push_back({'>', nodefix1(h)[k], 1.0});
  return out;
}

}  // namespace

struct PropNodeTest : MipTest {
  MipWork *w = nullptr;
  NodeHandle *leaf = nullptr;

  void TearDown() override {
    if (leaf) releasenode(E(w), leaf, nullptr, 0);  // frees the chain above it too
    MipTest::TearDown();
  }
  // x + y <= 3 and y + z <= 4 over integers x, y, z in [0, 5], and a
  // continuous c with c + x <= 6.
  void setup() {
    TVKmodel *h = load(3, 4, {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1}, "<<<", {3, 4, 6}, {}, {0, 0, 0, 0},
                       {5, 5, 5, 10}, "IIIC");
    w = record(h);
    ASSERT_NE(w, nullptr);
  }
  // A child of a root with the given changes; parentbounds gives the root
  // local bounds of its own.
  NodeHandle *child(const std::vector<Change> &chg, bool parentbounds) {
    NodeHandle *root = nullptr, *c = nullptr;
    EXPECT_EQ(createnode(nullptr, w, &root), 0);
    if (parentbounds) {
      EXPECT_EQ(buildnodebounds(root, nullptr, nullptr), 0);
    }
    EXPECT_EQ(createnode(root, w, &c), 0);
    leaf = c;
    add(chg);
    EXPECT_EQ(buildnodebounds(leaf, nullptr, nullptr), 0);
    return leaf;
  }
  void add(const std::vector<Change> &chg) {
    for (const Change &k : chg) {
      int32_t col = k.col;
      double v = k.value;
      char s[2] = {k.sense, 0};
      ASSERT_EQ(addbranchchgs(&leaf, nullptr, 1, &col, &v, s, 1, nullptr), 0);
    }
  }
};

TEST_F(PropNodeTest, TightenedBoundsBecomeNodeChangesAndLaterCallsApplyOnlyWhatIsNew) {
  for (bool parentbounds : {false, true}) {
    SCOPED_TRACE(parentbounds);
    setup();
    child({{'>', 0, 2}}, parentbounds);
    leaf->data->branchcol = 0;
    leaf->data->branchdir = '>';
    int32_t resume[3] = {-1, 0, 0};
    WorkCounter wc{};
    ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, &wc), 0);
    EXPECT_EQ(leaf->data->status, NODE_OPEN);
    // x >= 2 leaves 1 for y in x + y <= 3, and c <= 6 - 2.
    std::vector<Change> want{{'>', 0, 2}, {'<', 0, 3}, {'<', 1, 1}, {'<', 3, 4}};
    EXPECT_EQ(changes(leaf), want);
    EXPECT_EQ(leaf->data->ub[1], 1);
    EXPECT_EQ(leaf->data->ub[3], 4);
    EXPECT_EQ(resume[0], leaf->nchg);
    EXPECT_EQ(resume[1], 0);
    EXPECT_EQ(resume[2], 0);
    // A new change z >= 4 gives y <= 0 and z <= 4; nothing is repeated.
    add({{'>', 2, 4}});
    ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, &wc), 0);
    want.push_back({'>', 2, 4});
    want.push_back({'<', 2, 4});
    want.push_back({'<', 1, 0});  // a fixing to 0
    EXPECT_EQ(changes(leaf), want);
    EXPECT_EQ(leaf->data->nfixed, 2) << "y and z are fixed";
    EXPECT_EQ(resume[0], leaf->nchg);
    EXPECT_EQ(resume[1], 1);
    // Nothing new: only the branching column's rows are queued again, and
    // without a branching column nothing at all.
    WorkCounter withbranch{}, without{};
    ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, &withbranch), 0);
    leaf->data->branchcol = -1;
    ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, &without), 0);
    EXPECT_EQ(changes(leaf), want);
    EXPECT_GT(withbranch.work, without.work);
    releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
  }
}

TEST_F(PropNodeTest, InfeasibleNodesGetStatus4WithoutBoundChanges) {
  struct Case {
    const char *what;
    std::vector<Change> chg;
  } cases[] = {
      {"rows cannot hold", {{'>', 0, 2}, {'>', 1, 2}}},
      {"bounds cross the global ones", {{'>', 3, 11}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    setup();
    child(k.chg, false);
    int before = leaf->nchg;
    int32_t resume[3] = {-1, 0, 0};
    ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, nullptr), 0);
    EXPECT_EQ(leaf->data->status, NODE_INFEASIBLE);
    EXPECT_EQ(leaf->nchg, before);
    EXPECT_EQ(resume[0], before);
    releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
  }
}

TEST_F(PropNodeTest, TighteningsWithinTheIntegralityToleranceAreNotRecorded) {
  ASSERT_EQ(TVKsetdblparam(env, "IntFeasTol", 1e-5), 0);
  setup();
  // x >= 2 - 5e-6 gives c <= 4 + 5e-6: a move of 6 - (4 + 5e-6) is kept;
  // x >= 2 then moves c by only 5e-6 below the node's bound.
  child({{'>', 0, 2 - 5e-6}}, false);
  int32_t resume[3] = {-1, 0, 0};
  ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, nullptr), 0);
  ASSERT_NEAR(leaf->data->ub[3], 4 + 5e-6, 1e-12);
  int before = leaf->nchg;
  add({{'>', 0, 2}});
  ASSERT_EQ(propagatenode(&leaf, nullptr, nullptr, resume, nullptr), 0);
  EXPECT_EQ(leaf->nchg, before + 1) << "only the new change itself";
  EXPECT_NEAR(leaf->data->ub[3], 4 + 5e-6, 1e-12);
}

TEST_F(PropNodeTest, WorkerKeepsTheBinaryCacheOfItsNodeAndDecaysConflictRowScores) {
  TVKmodel *h = load(1, 4, {6, 5, 1, 1}, "<", {6.5}, {}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
  w = record(h);
  ASSERT_NE(w, nullptr);
  WorkerContext *wk = nullptr;
  ASSERT_EQ(createworkerctx(w, 0, &wk, nullptr), 0);
  w->levels[LVL_INFPROOFMODE] = 1;
  wk->proofcache.owner = w;
  wk->proofcache.stamp = 1.0;
  child({{'>', 0, 1}}, false);
  int32_t resume[3] = {-1, 0, 0};
  ASSERT_EQ(propagatenode(&leaf, wk, nullptr, resume, nullptr), 0);
  EXPECT_EQ(changes(leaf), (std::vector<Change>{{'<', 1, 0}, {'<', 2, 0}, {'<', 3, 0}, {'>', 0, 1}}));
  auto *pw = static_cast<PropWork *>(wk->bsrecord);
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->owner, leaf->number);
  EXPECT_EQ(pw->cache[0], 4) << "the row side passed all its binaries";
  EXPECT_DOUBLE_EQ(wk->proofcache.stamp, 1.02);
  // The same node again keeps the cache; another node starts from zero.
  ASSERT_EQ(propagatenode(&leaf, wk, nullptr, resume, nullptr), 0);
  EXPECT_EQ(pw->cache[0], 4);
  EXPECT_DOUBLE_EQ(wk->proofcache.stamp, 1.02 * 1.02);
  NodeHandle *b = nullptr;
  ASSERT_EQ(createnode(leaf->parent, w, &b), 0);  // the handle moves as changes are added
  ASSERT_EQ(buildnodebounds(b, nullptr, nullptr), 0);
  int32_t rb[3] = {-1, 0, 0};
  wk->proofcache.stamp = 0.99e20;
  wk->proofcache.scores[0] = 5e19;
  ASSERT_EQ(propagatenode(&b, wk, nullptr, rb, nullptr), 0);
  EXPECT_EQ(pw->owner, b->number);
  EXPECT_EQ(pw->cache[0], 0);
  // Past 1e20 the increment starts again at 1 and the scores shrink with it.
  EXPECT_EQ(wk->proofcache.stamp, 1.0);
  EXPECT_DOUBLE_EQ(wk->proofcache.scores[0], 5e19 / (0.99e20 * 1.02));
  releasenode(E(w), b, nullptr, 0);
  freeworkerctx(&wk);
}
