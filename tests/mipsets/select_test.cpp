// Node selection: dives on a scripted tree, the rule schedule over the
// dive number, the pick of each rule on one candidate list, the hint
// switch, and which children join the candidate list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nodesetfixture.h"
#include "runtime/numeric.h"

using namespace tvk;

struct SelectTest : NodeSetTest {
  // Branching: two children of node with (bound, estimate) each; the
  // selection key is the bound, as best-bound ordering of the set has it.
  void branch(NodeHandle *parent, double b1, double e1, double b2, double e2, NodeHandle **c1, NodeHandle **c2) {
    *c1 = node(parent, b1, b1, e1);
    *c2 = node(parent, b2, b2, e2);
    ASSERT_EQ(keepchildforworker(E(mip), W(0), *c1), 0);
    ASSERT_EQ(keepchildforworker(E(mip), W(0), *c2), 0);
  }
  NodeHandle *pick(int fromset = 1) {
    NodeHandle *h = nullptr;
    EXPECT_EQ(selectnode(mip, W(0), &h, fromset), 0);
    return h;
  }
};

// Dives go depth first by the estimate inside a small subtree; candidates
// that fall outside it go back to the set, and once a dive runs out the
// next one starts from the node of smallest key (best bound).
TEST_F(SelectTest, DivesThenBestBoundOnAScriptedTree) {
  setup("II");
  mip->objgran = 0;
  NodeHandle *R = open(0.0, 0.0);
  mip->root = R;
  NodeHandle *Z = open(1.5, 1.5);  // an unrelated open node

  EXPECT_EQ(pick(), R);
  EXPECT_EQ(W(0)->divenumber, 1);
  EXPECT_EQ(R->data->cutsallowed, 0);  // the record's root keeps its setting
  NodeHandle *A, *B, *C, *Dn, *Ee, *F;
  branch(R, 1.0, 5.0, 2.0, 3.0, &A, &B);
  EXPECT_EQ(pick(), B);  // smaller estimate
  branch(B, 2.5, 4.0, 3.0, 2.0, &C, &Dn);
  EXPECT_EQ(pick(), Dn);
  EXPECT_EQ(W(0)->divecount, 2);  // A and C stay: both below the root
  branch(Dn, 3.5, 2.5, 4.0, 1.0, &Ee, &F);
  // Among the subtree of B (A is outside) F has the smallest estimate; the
  // pick at depth 3 keeps only the subtree of B, so A goes back to the set.
  EXPECT_EQ(pick(), F);
  ASSERT_EQ(W(0)->divecount, 2);
  EXPECT_EQ(W(0)->divelist[0], C);
  EXPECT_EQ(W(0)->divelist[1], Ee);
  EXPECT_EQ(set->heapcount, 2u);
  release(F);
  EXPECT_EQ(pick(), Ee);
  release(Ee);
  EXPECT_EQ(pick(), C);
  release(C);
  EXPECT_EQ(W(0)->divecount, 0);
  // Second dive: best bound first, though Z waited in the set all along.
  EXPECT_EQ(pick(), A);
  EXPECT_EQ(W(0)->divenumber, 2);
  EXPECT_EQ(A->data->cutsallowed, 1);
  EXPECT_EQ(A->data->divedepth, 1);
  EXPECT_EQ(W(0)->divestart, 1);
  release(A);
  EXPECT_EQ(pick(), Z);
  EXPECT_EQ(W(0)->divenumber, 3);
  release(Z);
  EXPECT_EQ(pick(), nullptr);  // nothing left anywhere: no node, status 0
  EXPECT_EQ(mip->divecounter, 3);
}

TEST(SelectSchedule, RuleOfEachDive) {
  struct Case {
    int u, solution, incumbent, restarted, rule;
  };
  std::vector<Case> cases = {
      {1, 0, 0, 0, 6},    {8, 1, 1, 0, 6},    {5, 0, 0, 1, 1},    {9, 1, 1, 0, 2},    {16, 1, 1, 0, 2},
      {20, 0, 0, 0, 2},   {22, 1, 1, 0, 2},   {21, 1, 1, 0, 4},   {21, 1, 0, 0, 2},   {26, 1, 1, 0, 5},
      {20, 1, 1, 0, 3},   {138, 1, 1, 0, 7},  {38, 1, 1, 0, 6},   {38, 1, 1, 1, 1},   {77, 1, 1, 0, 2},
  };
  for (const Case &c : cases) {
    RandState rs{12345};
    EXPECT_EQ(scheduledrule(c.u, c.solution, c.incumbent, c.restarted, &rs), c.rule) << c.u;
    EXPECT_EQ(rs.state, 12345u) << "no draw for dive " << c.u;
  }
  // Dive 23 is odd and divisible by none of 11, 7, 13, 19 and not 9 mod 43:
  // a draw picks rule 3 nine times in ten, else rule 12, the same way for
  // the same state.
  int threes = 0;
  for (uint64_t seed = 0; seed < 2000; seed++) {
    RandState a{seed}, b{seed};
    int r = scheduledrule(23, 1, 1, 0, &a);
    ASSERT_TRUE(r == 3 || r == 12);
    EXPECT_EQ(scheduledrule(23, 1, 1, 0, &b), r);
    threes += r == 3;
  }
  EXPECT_GT(threes, 1700);
  EXPECT_LT(threes, 1900);
}

TEST_F(SelectTest, SettingsThatFixTheRule) {
  struct Case {
    const char *what;
    const char *vtype;
    double objgran;
    int hints, quickdive, branchdir, focus, restarts, u0;
    int rule;
  };
  std::vector<Case> cases = {
      {"all integer, no objective", "II", -1e100, 1, 1, 1, 0, 0, 1, 11},
      {"a continuous column", "IC", -1e100, 0, 0, 0, 0, 0, 12, 2},
      {"hints in an early dive", "IC", 0, 1, 1, 1, 0, 0, 9, 3},
      {"hints after dive 9", "IC", 0, 1, 0, 0, 0, 0, 10, 2},
      {"quick dive", "IC", 0, 0, 1, 1, 0, 0, 1, 6},
      {"branch direction", "IC", 0, 0, 0, -1, 0, 0, 1, 9},
      {"restarted", "IC", 0, 0, 0, 0, 0, 1, 3, 1},
      {"improvement phase", "II", -1e100, 1, 1, 1, 4, 0, 1, 5},
  };
  for (const Case &c : cases) {
    setup(c.vtype);
    mip->objgran = c.objgran;
    std::vector<double> hint = {1e101, 1e101};
    mip->hintval = c.hints ? envzalloc<double>(E(mip), 2) : nullptr;
    if (mip->hintval) std::copy(hint.begin(), hint.end(), mip->hintval);
    mip->quickdive = c.quickdive;
    E(mip)->BranchDir = c.branchdir;
    E(mip)->MIPFocus = c.focus;
    mip->restarts = c.restarts;
    EXPECT_EQ(selectrule(mip, W(0), c.u0, c.u0), c.rule) << c.what;
    E(mip)->BranchDir = 0;
    E(mip)->MIPFocus = 0;
  }
}

// One candidate list: Y at depth 1 beside X, and X1, X2 at depth 3 below X.
struct PickTest : SelectTest {
  NodeHandle *R, *X, *Y, *Xp, *X1, *X2;
  void build() {
    setup("IC");
    mip->objgran = 0;
    R = node(nullptr, 0, 0);
    mip->root = R;
    X = node(R, 0, 0);
    Y = node(R, 1, 1, 1.0);
    Xp = node(X, 0, 0);
    X1 = node(Xp, 2, 2, 5.0);
    X2 = node(Xp, 3, 3, 4.0);
    X1->data->branchdir = '<';
    X2->data->branchdir = '>';
    Y->data->branchdir = '<';
    Y->data->nfixed = 7;
    X1->data->nfixed = 2;
    X2->data->nfixed = 3;
    X1->data->branchcol = X2->data->branchcol = 0;
    X1->data->branchval = X2->data->branchval = 3.5;
    for (NodeHandle *h : {Y, X1, X2}) ASSERT_EQ(keepchildforworker(E(mip), W(0), h), 0);
  }
  void clean() {
    WorkerContext *w = W(0);
    while (w->divecount > 0) release(w->divelist[--w->divecount]);
    ASSERT_EQ(prunenodeset(mip, -1e100), 0);
  }
};

TEST_F(PickTest, EachRulePicksItsCandidate) {
  struct Case {
    const char *what;
    int u, branchdir, allint, hints;
    int expect;  // 0 Y, 1 X1, 2 X2
  };
  std::vector<Case> cases = {
      {"rule 2: smallest estimate", 12, 0, 0, 0, 0},
      {"rule 6: smallest estimate in the deepest subtree", 3, 0, 0, 0, 2},
      {"rule 3: deepest, then smallest estimate", 3, 0, 0, 1, 2},
      {"rule 9 up: deepest, then the up branch", 3, 1, 0, 0, 2},
      {"rule 9 down: deepest, then the down branch", 3, -1, 0, 0, 1},
      {"rule 11: most fixings", 3, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    build();
    W(0)->divenumber = c.u;
    E(mip)->BranchDir = c.branchdir;
    if (c.allint) mip->objgran = -1e100, mip->vtype[1] = 'I';
    if (c.hints) {
      mip->hintval = envzalloc<double>(E(mip), 2);
      mip->hintval[0] = mip->hintval[1] = 1e101;
    }
    NodeHandle *want[] = {Y, X1, X2};
    NodeHandle *got = pick();
    EXPECT_EQ(got, want[c.expect]) << c.what;
    release(got);
    clean();
    E(mip)->BranchDir = 0;
  }
}

TEST_F(PickTest, HugeValueCandidatesAreSkippedAndAllHugeGivesTheFirst) {
  for (int focus : {0, 4}) {
    for (int u : {3, 12}) {
      build();
      E(mip)->MIPFocus = focus;
      W(0)->divenumber = u;
      for (NodeHandle *h : {Y, X1, X2}) h->data->hugevalue = 1;
      NodeHandle *got = pick();
      EXPECT_EQ(got, Y) << focus << " " << u;
      release(got);
      clean();
      // Only X1 without the flag: every rule takes it.
      build();
      E(mip)->MIPFocus = focus;
      W(0)->divenumber = u;
      Y->data->hugevalue = X2->data->hugevalue = 1;
      got = pick();
      EXPECT_EQ(got, X1) << focus << " " << u;
      release(got);
      clean();
      E(mip)->MIPFocus = 0;
    }
  }
}

TEST_F(PickTest, RandomPicksRepeatForTheSameRoundAndDive) {
  std::vector<int> first, again;
  for (std::vector<int> *out : {&first, &again}) {
    for (double round : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}) {
      build();
      E(mip)->MIPFocus = 4;
      W(0)->divenumber = 5;
      W(0)->roundcount = round;
      NodeHandle *list[] = {Y, X1, X2};
      NodeHandle *got = pick();
      int at = static_cast<int>(std::find(list, list + 3, got) - list);
      ASSERT_LT(at, 3);
      out->push_back(at);
      release(got);
      clean();
      E(mip)->MIPFocus = 0;
    }
  }
  EXPECT_EQ(first, again);
  // The picks are drawn, not fixed: several candidates come up.
  std::vector<int> distinct = first;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 1);
}

TEST_F(PickTest, HintSwitchTakesTheSiblingWhenThePickLeavesTheHint) {
  build();
  mip->hintval = envzalloc<double>(E(mip), 2);
  mip->hintval[1] = 1e101;
  W(0)->divenumber = 3;
  // Rule 3 picks X2 (x0 >= 4 with 3.5 split); the hint x0 = 3 lies on the
  // other side, so its sibling X1 is taken.
  mip->hintval[0] = 3.0;
  NodeHandle *got = pick();
  EXPECT_EQ(got, X1);
  release(got);
  clean();
  build();
  mip->hintval = envzalloc<double>(E(mip), 2);
  mip->hintval[0] = 4.0;
  mip->hintval[1] = 1e101;
  W(0)->divenumber = 3;
  got = pick();
  EXPECT_EQ(got, X2);
  release(got);
  clean();
}

TEST_F(SelectTest, PostponedAndTooDeepChildrenGoBackToTheSearch) {
  setup("II");
  WorkerContext *w = W(0);
  NodeHandle *r = node(nullptr, 0, 0);
  NodeHandle *ok = node(r, 1, 1), *late = node(r, 1, 1), *deep = node(r, 1, 1), *edge = node(r, 1, 1);
  late->data->status = NODE_REQUEUED;
  // Two columns: a dive may go 20 levels below its start.
  edge->data->depth = 20;
  deep->data->depth = 21;
  for (NodeHandle *h : {ok, late, deep, edge}) ASSERT_EQ(keepchildforworker(E(mip), w, h), 0);
  ASSERT_EQ(w->divecount, 2);
  EXPECT_EQ(w->divelist[0], ok);
  EXPECT_EQ(w->divelist[1], edge);
  ASSERT_EQ(w->newcount, 2);
  EXPECT_EQ(w->newlist[0], late);
  EXPECT_EQ(w->newlist[1], deep);
  EXPECT_EQ(w->privbound, 1.0);
  for (NodeHandle *h : {ok, late, deep, edge}) release(h);
  w->divecount = w->newcount = 0;
}

// In a parallel round a worker touches only its own nodes: candidates that
// leave a dive go to its private heap, and new dives start from there, not
// from the open-node set.
TEST_F(PickTest, InParallelRoundsDivesStayWithTheWorker) {
  build();
  mip->parallel = 1;
  NodeHandle *other = open(0.0, 0.0);
  W(0)->divenumber = 1;  // rule 6; the subtree at depth 3 reaches up to depth 1
  EXPECT_EQ(pick(0), X2);
  ASSERT_EQ(W(0)->divecount, 1);
  EXPECT_EQ(W(0)->divelist[0], X1);
  ASSERT_EQ(W(0)->heapcount, 1);
  EXPECT_EQ(W(0)->heap[0], Y);  // outside the subtree of X
  EXPECT_EQ(set->heapcount, 1u);
  release(X2);
  EXPECT_EQ(pick(0), X1);
  release(X1);
  EXPECT_EQ(pick(0), Y);
  EXPECT_EQ(W(0)->popcount, 1);
  EXPECT_EQ(W(0)->divenumber, 1);  // dive counter 0 plus one private pick
  EXPECT_EQ(Y->data->cutsallowed, 1);
  release(Y);
  EXPECT_EQ(pick(0), nullptr);  // the open-node set is not touched
  EXPECT_EQ(set->heap[0], other);
  mip->parallel = 0;
}

// The rules that only a search with a solution reaches, on the same list
// with X1 the up branch and X2 the down branch.
TEST_F(PickTest, RulesOfDivesWithASolution) {
  build();
  X1->data->branchdir = '>';
  X2->data->branchdir = '<';
  struct Case {
    int rule;
    NodeHandle *expect;
    const char *what;
  };
  for (Case c : {Case{7, X1, "deepest, then the up branch"}, Case{12, X1, "deepest, then the largest estimate"},
                 Case{1, X2, "shallowest of the subtree, then the smallest estimate"}}) {
    RandState rs{1};
    EXPECT_EQ(W(0)->divelist[pickcandidate(mip, W(0), c.rule, &rs)], c.expect) << c.rule << ": " << c.what;
  }
  clean();
}
