#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "env/env.h"
#include "nodefixture.h"

using namespace tvk;

namespace {

double snapped(double v) {
  if (std::fabs(v) <= 1e-10) return 0.0;
  if (std::fabs(v - 1.0) <= 1e-10) return 1.0;
  return v;
}

struct Change {
  int col;
  char sense;
  double value;
};

}  // namespace

TEST_F(NodeTest, RootAndChildFieldsAndNumbers) {
  setup("BIC", {0, -3, 0}, {1, 3, 10});
  NodeHandle *r = makeroot();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->data->bound, -1e100);
  EXPECT_EQ(r->data->estimate, 1e100);
  EXPECT_EQ(r->data->depth, 0);
  EXPECT_EQ(r->data->branchdir, 'N');
  EXPECT_EQ(r->data->releaselevel, 5);
  EXPECT_EQ(r->worker, -1);
  r->data->bound = 4.5;
  r->data->lpobj = 7.0;
  r->data->symmode = 3;
  NodeHandle *c = node(r);
  EXPECT_EQ(c->number, r->number + 1);
  EXPECT_EQ(c->data->depth, 1);
  EXPECT_EQ(c->data->bound, 4.5);
  EXPECT_EQ(c->data->parentlpobj, 7.0);
  EXPECT_EQ(c->data->symmode, 3);
  EXPECT_EQ(c->data->branchcol, -1);
  EXPECT_EQ(r->refs, 1);
  EXPECT_EQ(r->data->children, 1);
  NodeHandle *g = node(c);
  EXPECT_EQ(getancestor(g, 0), r);
  EXPECT_EQ(getancestor(g, 1), c);
  EXPECT_EQ(getancestor(g, 2), g);
  EXPECT_EQ(getancestor(g, 3), nullptr);
  EXPECT_EQ(getancestor(g, -1), nullptr);
  // The only leaf going frees the chain up to the record's root.
  EXPECT_EQ(releasenode(E(mip), g, nullptr, 0), 0);
  EXPECT_EQ(mip->root, nullptr);
}

// Freeing the last leaf frees every ancestor whose references reach 0, up to
// and including the record's root, whose pointer the record then drops.
TEST_F(NodeTest, ReleasingLeavesWalksUpTheChain) {
  setup("BB", {0, 0}, {1, 1});
  NodeHandle *r = makeroot();
  NodeHandle *a = node(r);
  NodeHandle *b1 = node(a), *b2 = node(a);
  EXPECT_EQ(a->refs, 2);
  // Above level 0 the root keeps everything.
  EXPECT_EQ(releasenode(E(mip), r, nullptr, 3), 0);
  EXPECT_NE(r->data, nullptr);
  EXPECT_EQ(releasenode(E(mip), b1, nullptr, 0), 0);
  EXPECT_EQ(a->refs, 1);
  EXPECT_EQ(mip->root, r);
  EXPECT_EQ(releasenode(E(mip), b2, nullptr, 0), 0);
  EXPECT_EQ(mip->root, nullptr);
}

TEST_F(NodeTest, AncestorLosesDataWhenLastChildLeavesLevelFive) {
  setup("BB", {0, 0}, {1, 1});
  NodeHandle *r = makeroot();
  NodeHandle *a = node(r);
  NodeHandle *b = node(a);
  EXPECT_EQ(releasenode(E(mip), a, nullptr, 3), 0);  // processed, has a child
  EXPECT_NE(a->data, nullptr);
  EXPECT_EQ(releasenode(E(mip), b, nullptr, 4), 0);  // into the open-node set
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(b->data->releaselevel, 4);
  EXPECT_EQ(releasenode(E(mip), b, nullptr, 0), 0);
}

TEST_F(NodeTest, NewChangesAreClassifiedIntoFixListsAndSnapped) {
  setup("BBBC", {0, 0, 0, -5}, {1, 1, 1, 5});
  makeroot();
  NodeHandle *c = node(mip->root);
  int cols[] = {0, 1, 2, 3, 3};
  double vals[] = {1e-11, 0.99999999999, 1.0, -1e-11, 2.5};
  char sen[] = {'<', '>', '<', '>', '<'};
  ASSERT_EQ(appendnodeboundchgs(&c, nullptr, 5, cols, vals, sen, nullptr), 0);
  ASSERT_EQ(c->nfix0, 1);
  ASSERT_EQ(c->nfix1, 1);
  ASSERT_EQ(c->nchg, 3);
  EXPECT_EQ(nodefix0(c)[0], 0);
  EXPECT_EQ(nodefix1(c)[0], 1);
  const BoundChange *g = nodechgs(c);
  EXPECT_EQ(g[0].col, 2);
  EXPECT_EQ(g[0].value, 1.0);
  EXPECT_EQ(g[1].value, 0.0);  // '>' -1e-11 is general, stored as exactly 0
  EXPECT_EQ(g[2].value, 2.5);
  // More changes move the fix lists behind the larger entry area.
  int cols2[] = {3, 2};
  double vals2[] = {-1.0, 1e-12};
  char sen2[] = {'>', '<'};
  ASSERT_EQ(appendnodeboundchgs(&c, nullptr, 2, cols2, vals2, sen2, nullptr), 0);
  EXPECT_EQ(c->nchg, 4);
  ASSERT_EQ(c->nfix0, 2);
  EXPECT_EQ(nodefix0(c)[0], 0);
  EXPECT_EQ(nodefix0(c)[1], 2);
  EXPECT_EQ(nodefix1(c)[0], 1);
  // A fix to zero leaves a negative upper bound alone, a fix to one a lower
  // bound above 1.
  double lb[] = {0, 3, 0, -5}, ub[] = {-1, 4, 1, 5};
  applynodeboundchgs(c, lb, ub, nullptr);
  EXPECT_EQ(ub[0], -1);
  EXPECT_EQ(lb[1], 3);
  EXPECT_EQ(ub[2], 0);
  EXPECT_EQ(lb[3], 0);
  EXPECT_EQ(ub[3], 2.5);
  EXPECT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

TEST_F(NodeTest, HugeValuesAreFilteredUnlessTheBoundIsHugeToo) {
  setup("CC", {-1e30, 0}, {1e30, 10});
  makeroot();
  NodeHandle *c = node(mip->root);
  ASSERT_EQ(buildnodebounds(c, nullptr, nullptr), 0);
  c->data->lb[0] = -5e8;
  int cols[] = {1, 0, 1, 0};
  double vals[] = {1e9, 1e9, 4.0, -2e9};
  char sen[] = {'>', '>', '<', '>'};
  BoundChangeList *list = nullptr;
  ASSERT_EQ(addboundchgs(c, &list, 4, cols, vals, sen, 0, nullptr), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3);  // the first is dropped: the bound 0 is small
  EXPECT_EQ(list->cols[0], 0);
  EXPECT_EQ(list->values[0], 1e9);
  EXPECT_EQ(list->cols[1], 1);
  EXPECT_EQ(list->values[2], -2e9);
  EXPECT_EQ(c->data->lb[0], 1e9);
  EXPECT_EQ(c->data->ub[1], 4.0);
  ASSERT_EQ(flushboundchgs(&c, nullptr, list, nullptr), 0);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(c->nchg, 3);
  freeboundchglist(E(mip), &list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

// Local bounds built from the parent's arrays equal those replayed from the
// record's root over the global bounds, and both equal the tightest bound
// of the whole chain's changes.
TEST_F(NodeTest, BuildBoundsFromParentEqualsReplayOfChain) {
  const char *vt = "BBIICC";
  std::vector<double> glb{0, 0, -5, 0, -10, 0}, gub{1, 1, 5, 8, 10, 1e30};
  setup(vt, glb, gub);
  const double picks[] = {0.0, 1e-11, 1.0, 0.99999999999, -2.0, 3.0, 7.5, -11.0, 2.0};
  for (unsigned seed = 0; seed < 300; seed++) {
    std::mt19937 rng(seed);
    NodeHandle *r = makeroot();
    std::vector<NodeHandle *> chain{r};
    std::vector<Change> all;
    int depth = 1 + static_cast<int>(rng() % 8);
    for (int d = 0; d < depth; d++) {
      NodeHandle *c = node(chain.back());
      int k = static_cast<int>(rng() % 4);
      std::vector<int> cols;
      std::vector<double> vals;
      std::vector<char> sen;
      for (int t = 0; t < k; t++) {
        cols.push_back(static_cast<int>(rng() % 6));
        vals.push_back(picks[rng() % 9]);
        sen.push_back("<>="[rng() % 3]);
        all.push_back({cols.back(), sen.back(), vals.back()});
      }
      ASSERT_EQ(appendnodeboundchgs(&c, nullptr, k, cols.data(), vals.data(), sen.data(), nullptr), 0);
      chain.push_back(c);
    }
    NodeHandle *leaf = chain.back();
    // From the parent's arrays, level by level.
    for (size_t d = 1; d < chain.size(); d++) ASSERT_EQ(buildnodebounds(chain[d], nullptr, nullptr), 0);
    std::vector<double> plb(leaf->data->lb, leaf->data->lb + 6), pub(leaf->data->ub, leaf->data->ub + 6);
    // Replayed: no ancestor keeps arrays.
    for (size_t d = 1; d + 1 < chain.size(); d++) {
      envfree(E(mip), chain[d]->data->lb);
      chain[d]->data->lb = chain[d]->data->ub = nullptr;
    }
    double work = 0;
    WorkCounter wc{};
    ASSERT_EQ(buildnodebounds(leaf, nullptr, &wc), 0);
    work = wc.work;
    EXPECT_GE(work, 4.0 * 6);
    std::vector<double> elb = glb, eub = gub;
    for (const Change &c : all) {
      double v = snapped(c.value);
      if (c.sense != '<') elb[c.col] = std::max(elb[c.col], v);
      if (c.sense != '>') eub[c.col] = std::min(eub[c.col], v);
    }
    for (int j = 0; j < 6; j++) {
      EXPECT_EQ(leaf->data->lb[j], plb[j]) << "seed " << seed << " col " << j;
      EXPECT_EQ(leaf->data->ub[j], pub[j]) << "seed " << seed << " col " << j;
      EXPECT_EQ(leaf->data->lb[j], elb[j]) << "seed " << seed << " col " << j;
      EXPECT_EQ(leaf->data->ub[j], eub[j]) << "seed " << seed << " col " << j;
    }
    ASSERT_EQ(releasenode(E(mip), leaf, nullptr, 0), 0);
    ASSERT_EQ(mip->root, nullptr);
    if (HasFailure()) break;
  }
}

// A node read back from a file has no parent but is not the record's
// root: its changes stay local and its bounds start from the global ones.
TEST_F(NodeTest, ParentlessNodeIsNotTheRoot) {
  setup("BI", {0, 0}, {1, 9});
  NodeHandle *r = makeroot();
  NodeHandle *f = node(nullptr);
  EXPECT_EQ(isrecordroot(r), 1);
  EXPECT_EQ(isrecordroot(f), 0);
  int cols[] = {1, 0};
  double vals[] = {4.0, 1.0};
  char sen[] = {'<', '>'};
  // On the root these would become global bound changes; here they must not.
  ASSERT_EQ(appendnodeboundchgs(&f, nullptr, 2, cols, vals, sen, nullptr), 0);
  EXPECT_EQ(getgloballb(mip)[0], 0.0);
  EXPECT_EQ(getglobalub(mip)[1], 9.0);
  ASSERT_EQ(buildnodebounds(f, nullptr, nullptr), 0);
  EXPECT_EQ(f->data->lb[0], 1.0);
  EXPECT_EQ(f->data->ub[1], 4.0);
  EXPECT_EQ(f->data->ub[0], 1.0);
  // Closing a parentless node that is not the root leaves the search alone.
  setnodestatus(E(mip), f, NODE_INFEASIBLE);
  EXPECT_EQ(mipstatus(mip), mipstatus(mip->top));
  EXPECT_NE(mipstatus(mip->top), TVK_INFEASIBLE);
  EXPECT_EQ(releasenode(E(mip), f, nullptr, 0), 0);
  EXPECT_EQ(mip->root, r);
}

TEST_F(NodeTest, ClosingTheActiveRootWithoutIncumbentMakesTheSearchInfeasible) {
  setup("B", {0}, {1});
  NodeHandle *r = makeroot();
  NodeHandle *c = node(r);
  setnodestatus(E(mip), c, NODE_CUTOFF);
  EXPECT_NE(mipstatus(mip->top), TVK_INFEASIBLE);
  setnodestatus(E(mip), r, NODE_CUTOFF);
  EXPECT_EQ(r->data->status, NODE_CUTOFF);
  EXPECT_EQ(mipstatus(mip->top), TVK_INFEASIBLE);
  EXPECT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

TEST_F(NodeTest, BranchTestByStatus) {
  setup("B", {0}, {1});
  NodeHandle *r = makeroot();
  const int want[] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int s = 0; s < 12; s++) {
    r->data->status = s;
    EXPECT_EQ(nodeneedsbranch(r), want[s]) << s;
  }
  mip->top->pooling = 1;  // pool search branches below integral nodes
  r->data->status = NODE_INTFEAS;
  EXPECT_EQ(nodeneedsbranch(r), 1);
  mip->top->pooling = 0;
}

TEST_F(NodeTest, TightenToGlobalCountsStrictChanges) {
  setup("CC", {0, 0}, {4, 4});
  makeroot();
  NodeHandle *c = node(mip->root);
  ASSERT_EQ(buildnodebounds(c, nullptr, nullptr), 0);
  c->data->lb[0] = -1;
  c->data->ub[1] = 9;
  c->data->ub[0] = 3;
  int count = -1;
  tightennodetoglobal(c, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(c->data->lb[0], 0);
  EXPECT_EQ(c->data->ub[1], 4);
  EXPECT_EQ(c->data->ub[0], 3);
  EXPECT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

// A weak local bound is dropped unless it cuts off or touches the reference
// value or leaves at most the threshold share of the domain; a column of an
// adaptive row always keeps its bound.
TEST_F(NodeTest, LocalBoundChangeAcceptance) {
  setup("CC", {0, 0}, {10, 10});
  Env *env = E(mip);
  env->TORV_PAR_LOCALBDTHR = 0.5;
  double lb[] = {0, 0}, ub[] = {10, 10}, x[] = {3, 3};
  int64_t adapt[] = {0, 0, 2};  // column 1 lies in adaptive rows
  struct Case {
    int col;
    char sense;
    int special;
    double v;
    int want;
  } cases[] = {
      {0, '<', 0, 8.0, 0},   // leaves 80%, x inside
      {0, '<', 0, 5.0, 1},   // leaves 50%
      {0, '<', 0, 3.0, 1},   // touches x
      {0, '<', 0, 2.0, 1},   // cuts off x
      {0, '>', 0, 2.0, 0},   // leaves 80%
      {0, '>', 0, 6.0, 1},   // leaves 40%
      {0, '>', 0, 3.0 + 1e-11, 1},
      {0, '<', 1, 8.0, 1},   // a special column raises the share to 0.95
      {0, '<', 1, 9.6, 0},
      {1, '<', 0, 9.9, 1},   // adaptive-row column
      {1, '>', 0, 0.1, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(acceptlocalbdchg(env, adapt, lb, ub, x, c.col, c.sense, c.special, c.v), c.want)
        << c.col << c.sense << c.v;
  EXPECT_EQ(acceptlocalbdchg(env, nullptr, lb, ub, x, 1, '<', 0, 9.9), 0);
}

TEST_F(NodeTest, PendingListGrowsToAtLeast128) {
  setup("C", {0}, {1});
  BoundChangeList *l = nullptr;
  ASSERT_EQ(newboundchglist(E(mip), &l), 0);
  int c = 0;
  double v = 0.5;
  char s = '<';
  ASSERT_EQ(appendboundchglist(E(mip), l, 1, &c, &v, &s), 0);
  EXPECT_EQ(l->capacity, 128);
  std::vector<int> cols(200, 0);
  std::vector<double> vals(200, 0.25);
  std::vector<char> sen(200, '>');
  ASSERT_EQ(appendboundchglist(E(mip), l, 200, cols.data(), vals.data(), sen.data()), 0);
  EXPECT_EQ(l->capacity, 256);
  EXPECT_EQ(l->count, 201);
  EXPECT_EQ(l->values[0], 0.5);
  EXPECT_EQ(l->senses[200], '>');
  clearboundchglist(l);
  EXPECT_EQ(l->count, 0);
  freeboundchglist(E(mip), &l);
}

// A node taken into a worker's list hands its children count over; the
// parent's local bounds go when the last child that needed them is taken.
TEST_F(NodeTest, TakingChildrenReleasesTheParentsBoundsAfterTheLast) {
  setup("BB", {0, 0}, {1, 1});
  NodeHandle *r = makeroot();
  NodeHandle *a = node(r);
  NodeHandle *b1 = node(a), *b2 = node(a);
  ASSERT_EQ(buildnodebounds(a, nullptr, nullptr), 0);
  ASSERT_EQ(releaseparentbounds(E(mip), r), 0);  // the root: nothing
  ASSERT_EQ(releaseparentbounds(E(mip), a), 0);
  EXPECT_EQ(a->data->pendingchildren, 2);
  ASSERT_EQ(releaseparentbounds(E(mip), b1), 0);
  EXPECT_NE(a->data->lb, nullptr);
  ASSERT_EQ(releaseparentbounds(E(mip), b2), 0);
  EXPECT_EQ(a->data->lb, nullptr);
  EXPECT_EQ(a->data->ub, nullptr);
  EXPECT_EQ(releasenode(E(mip), b1, nullptr, 0), 0);
  EXPECT_EQ(releasenode(E(mip), b2, nullptr, 0), 0);
}
