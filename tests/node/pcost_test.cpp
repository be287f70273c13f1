#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "mip/workerctx.h"
#include "nodefixture.h"
#include "node/pcost.h"
#include "runtime/malloc.h"

using namespace tvk;

// Pseudo-cost sets over a record of four integer columns and one row.
struct PcostTest : NodeTest {
  std::vector<PseudoCostSet *> sets;
  void SetUp() override {
    NodeTest::SetUp();
    ASSERT_NE(setup("IIII", {0, 0, 0, 0}, {10, 10, 10, 10}), nullptr);
  }
  void TearDown() override {
    for (PseudoCostSet *s : sets) freepcostset(E(mip), &s);
    NodeTest::TearDown();
  }
  PseudoCostSet *make(PseudoCostSet *src = nullptr, const int32_t *map = nullptr) {
    PseudoCostSet *s = nullptr;
    EXPECT_EQ(createpcostset(mip, src, map, &s), 0);
    sets.push_back(s);
    return s;
  }
};

TEST_F(PcostTest, ObservationsGiveUnitGainsAndCounts) {
  PseudoCostSet *s = make();
  ASSERT_EQ(s->npos, 5);  // four columns and the row
  EXPECT_EQ(s->reliability, 1);
  // Branch down on column 0 from x = 2.5 (change -0.5) with a rise of 2,
  // then from 3.75 (change -0.75) with a rise of 3.
  addpcostobs(s, 0, -0.5, 2.0);
  addpcostobs(s, 0, -0.75, 3.0);
  EXPECT_EQ(s->downcount[0], 2);
  EXPECT_EQ(s->upcount[0], 0);
  double u1 = 2.0 / 0.501, u2 = 3.0 / 0.751;
  EXPECT_DOUBLE_EQ(s->downsum[0], u1 + u2);
  EXPECT_DOUBLE_EQ(pcostunitgain(nullptr, s, nullptr, 0, 0, 2.5), (u1 + u2) / 2);
  EXPECT_DOUBLE_EQ(pcostunitgain(nullptr, s, nullptr, 0, 1, 2.5), 0.0);
  // A further observation of -0.25 with gain 3 adds 3 / 0.251.
  addpcostobs(s, 0, -0.25, 3.0);
  EXPECT_DOUBLE_EQ(s->downsum[0], u1 + u2 + 3.0 / 0.251);
  // No gain (or a negative one) counts as 1e-10 per unit.
  addpcostobs(s, 1, 0.5, 0.0);
  addpcostobs(s, 1, 0.5, -4.0);
  EXPECT_EQ(s->upcount[1], 2);
  EXPECT_DOUBLE_EQ(s->upsum[1], 2 * 1e-10 / 0.501);
  // A zero change records nothing.
  addpcostobs(s, 2, 0.0, 7.0);
  EXPECT_EQ(s->downcount[2] + s->upcount[2], 0);
  EXPECT_EQ(s->downsum[2] + s->upsum[2], 0.0);
}

TEST_F(PcostTest, SecondSetAndScores) {
  PseudoCostSet *p = make(), *q = make();
  addpcostobs(p, 0, -1.0, 1.001);   // unit 1
  addpcostobs(q, 0, -1.0, 3.003);   // unit 3
  addpcostobs(q, 0, -1.0, 5.005);   // unit 5
  EXPECT_NEAR(pcostunitgain(nullptr, p, q, 0, 0, 0.5), 3.0, 1e-12);
  EXPECT_NEAR(pcostunitgain(nullptr, p, nullptr, 0, 0, 0.5), 1.0, 1e-12);
  // Neither set observed the up direction: 0.
  EXPECT_EQ(pcostunitgain(nullptr, p, q, 0, 1, 0.5), 0.0);
  // At x = 2.25 with down gain 4 and no up observation: down 4 * 0.25,
  // up the floor 1e-6 times 0.75.
  PseudoCostSet *r = make();
  addpcostobs(r, 3, -1.0, 4.004);
  double down = 0, up = 0;
  pcostscore(nullptr, r, nullptr, 3, &down, &up, 2.25);
  EXPECT_NEAR(down, 1.0, 1e-12);
  EXPECT_NEAR(up, 0.75e-6, 1e-18);
}

TEST_F(PcostTest, ReliabilityAfterScriptedBranchings) {
  PseudoCostSet *s = make();
  NodeHandle *root = makeroot();
  NodeHandle *child = node(root);
  setpcostreliability(s, 2);
  // Column 1 branched: down, up, down; column 2 only up twice.
  addpcostobs(s, 1, -0.5, 1.0);
  addpcostobs(s, 1, 0.5, 1.0);
  addpcostobs(s, 1, -0.3, 2.0);
  addpcostobs(s, 2, 0.4, 1.0);
  addpcostobs(s, 2, 0.6, 1.0);
  EXPECT_EQ(s->downcount[1], 2);
  EXPECT_EQ(s->upcount[1], 1);
  EXPECT_EQ(ispcostunreliable(nullptr, child, s, 1), 1);  // one up observation of two
  EXPECT_EQ(ispcostunreliable(nullptr, child, s, 2), 1);  // no down observation
  EXPECT_EQ(pcostinitialized(s, 1), 1);
  EXPECT_EQ(pcostinitialized(s, 2), 0);
  // At the record's root both directions seen once are enough.
  EXPECT_EQ(ispcostunreliable(nullptr, root, s, 1), 0);
  EXPECT_EQ(ispcostunreliable(nullptr, root, s, 2), 1);
  addpcostobs(s, 1, 0.7, 1.0);
  EXPECT_EQ(ispcostunreliable(nullptr, child, s, 1), 0);
  releasenode(E(mip), child, nullptr, 0);
}

TEST_F(PcostTest, InheritedStartActsAsFloor) {
  PseudoCostSet *src = make();
  addpcostobs(src, 0, -1.0, 10.01);  // average 10 down
  addpcostobs(src, 0, -1.0, 0.0);    // and one tiny one: down average 5
  addpcostobs(src, 1, 1.0, 6.006);   // up 6
  addpcostobs(src, 2, 1.0, 7.007);   // up 7 on a column the map does not reach
  // New column 0 from source 1, new 1 from source 0, then the walk ends.
  int32_t map[4] = {1, 0, -1, 2};
  PseudoCostSet *s = make(src, map);
  EXPECT_NEAR(s->upsum[0], 6.0, 1e-12);
  EXPECT_NEAR(s->downsum[1], 5.0, 1e-9);
  EXPECT_EQ(s->upsum[2] + s->upsum[3], 0.0);
  EXPECT_EQ(s->downcount[1], 0);
  // Counts 0: no pseudo-cost yet; the first observation below the start
  // keeps the start.
  EXPECT_EQ(pcostunitgain(nullptr, s, nullptr, 1, 0, 0.5), 0.0);
  addpcostobs(s, 1, -1.0, 2.002);  // unit 2
  EXPECT_EQ(s->downcount[1], 1);
  EXPECT_NEAR(pcostunitgain(nullptr, s, nullptr, 1, 0, 0.5), 5.0, 1e-9);
  // The record's no-inheritance flag suppresses inheritance once.
  mip->top->noinherit = 1;
  PseudoCostSet *t = make(src, map);
  EXPECT_EQ(t->upsum[0], 0.0);
  EXPECT_EQ(mip->top->noinherit, 0);
}

TEST_F(PcostTest, StrongBranchCacheIsFreshForOneNodeAndValue) {
  PseudoCostSet *s = make();
  WorkerContext *w = nullptr;
  ASSERT_EQ(createworkerctx(mip, 0, &w, nullptr), 0);
  w->nodecount = 7;
  w->itercount = 1000;
  EXPECT_EQ(hassbcache(w, s, 2, 1.5), 0);
  ASSERT_EQ(storesbcache(E(mip), w, s, 2, 1.5, -0.5, 1.0, 0.5, 4.0), 0);
  EXPECT_EQ(s->sbmark[0], -1);
  EXPECT_EQ(hassbcache(w, s, 2, 1.505), 1);
  EXPECT_EQ(hassbcache(w, s, 2, 1.52), 0);  // another value
  EXPECT_DOUBLE_EQ(pcostunitgain(w, s, nullptr, 2, 0, 1.5), 1.0 / 0.501);
  EXPECT_DOUBLE_EQ(pcostunitgain(w, s, nullptr, 2, 1, 1.5), 4.0 / 0.501);
  EXPECT_EQ(pcostunitgain(nullptr, s, nullptr, 2, 1, 1.5), 0.0);  // no worker: the counts
  // A cached column counts as reliable at a node whose relaxation value
  // matches.
  NodeHandle *root = makeroot();
  NodeHandle *child = node(root);
  ASSERT_EQ(newnodelpresult(child), 0);
  std::vector<double> x = {0, 0, 1.5, 0};
  child->data->lpresult->x = x.data();
  EXPECT_EQ(ispcostunreliable(w, child, s, 2), 0);
  EXPECT_EQ(ispcostunreliable(nullptr, child, s, 2), 1);
  w->itercount = 1100;
  EXPECT_EQ(hassbcache(w, s, 2, 1.5), 1);
  w->itercount = 1101;  // more than 100 iterations later
  EXPECT_EQ(hassbcache(w, s, 2, 1.5), 0);
  w->itercount = 1000;
  w->nodecount = 8;  // the next node
  EXPECT_EQ(hassbcache(w, s, 2, 1.5), 0);
  child->data->lpresult->x = nullptr;
  releasenode(E(mip), child, nullptr, 0);
  freeworkerctx(&w);
}

// Root -> a (down on column 0) -> b (up on column 1) -> c; c's result argues
// through its evidence vector against or for each ancestor's direction.
TEST_F(PcostTest, DecayWeakensAncestorsTheEvidenceDoesNotSupport) {
  PseudoCostSet *s = make();
  ASSERT_EQ(resetpcosttouched(mip, s), 0);
  for (int k = 0; k < 3; k++) {
    addpcostobs(s, 0, -1.0, 1.001);  // down sum 3, count 3
    addpcostobs(s, 1, 1.0, 2.002);   // up sum 6, count 3
  }
  ASSERT_EQ(resetpcosttouched(mip, s), 0);
  NodeHandle *root = makeroot();
  NodeHandle *a = node(root);
  a->data->branchcol = 0;
  a->data->branchdir = '<';
  NodeHandle *b = node(a);
  b->data->branchcol = 1;
  b->data->branchdir = '>';
  NodeHandle *c = node(b);
  ASSERT_EQ(newnodelpresult(c), 0);
  std::vector<double> rc = {0.0, 0.0, 0, 0};
  c->data->lpresult->rc = rc.data();
  c->data->lpresult->lpstatus = 2;
  double d0 = s->downsum[0], u1 = s->upsum[1];
  // No proof: start weight 0.5, halved at b (0.25) and at a (0.125).
  decayancestorpcosts(c, s);
  EXPECT_NEAR(s->upsum[1], u1 * (1 - 0.25 / 4), 1e-12);
  EXPECT_NEAR(s->downsum[0], d0 * (1 - 0.125 / 4), 1e-12);
  EXPECT_EQ(s->downcount[0], 3);
  EXPECT_EQ(s->ntouched, 2);
  // A negative reduced cost on column 0 supports the down branch of a, a
  // positive one on column 1 the up branch of b: nothing changes.
  rc[0] = -1.0;
  rc[1] = 1.0;
  d0 = s->downsum[0];
  u1 = s->upsum[1];
  decayancestorpcosts(c, s);
  EXPECT_EQ(s->downsum[0], d0);
  EXPECT_EQ(s->upsum[1], u1);
  // With an infeasibility proof the weight starts at 1 and the proof's
  // sense factor turns the evidence round.
  std::vector<double> proof = {-1.0, 1.0, 0, 0};
  c->data->lpresult->proofrow = 0;
  c->data->lpresult->proofvals = proof.data();
  c->data->lpresult->proofsense = -1;
  decayancestorpcosts(c, s);
  EXPECT_NEAR(s->upsum[1], u1 * (1 - 0.5 / 4), 1e-12);
  EXPECT_NEAR(s->downsum[0], d0 * (1 - 0.25 / 4), 1e-12);
  c->data->lpresult->rc = nullptr;
  c->data->lpresult->proofvals = nullptr;
  releasenode(E(mip), c, nullptr, 0);
}

TEST_F(PcostTest, StrongBranchIterationLimit) {
  PseudoCostSet *s = make();
  struct Case {
    int param, restarts, focus;
    double nodes;
    int a, b, c, parent;
    int expect;
  } cases[] = {
      {-2, 1, 0, 0, 1000, 500, 200, 0, -1},    // switched off
      {0, 1, 0, 0, 1000, 500, 200, 0, 1},      // at least 1
      {7, 1, 0, 0, 1000, 500, 200, 0, 7},
      {-1, 0, 0, 0, 1000, 500, 200, 0, 1},     // no restart yet
      {-1, 1, 0, 0, 1000, 500, 2000, 0, 1},    // many candidates
      {-1, 1, 0, 0, 1000, 500, 50, 0, -1},     // few candidates
      {-1, 1, 0, 0, 1000, 500, 200, 0, 5},     // (1000 + 50 + 10) / 201
      {-1, 1, 0, 0, 1000, 500, 200, 1, 15},    // (3000 + 50 + 10) / 201
      {-1, 1, 0, 0, 100, 500, 200, 0, 1},      // (100 + 60) / 201 below 5
      {-1, 1, 0, 0, 4000, 500, 600, 0, 1},     // above 500 candidates: 4060 / 601 below 10
      {-1, 1, 0, 0, 100000, 500, 200, 0, -1},  // above 30
      {-1, 1, 3, 0, 1000, 500, 800, 0, -1},    // focus 3: 80 candidates
      {-1, 1, 0, 20000, 1000, 500, 250, 0, -1},   // more than 10000 nodes: 83 candidates
      {-1, 1, 0, 20000, 9000, 500, 600, 0, -1},   // 200 candidates: 9060 / 201 above 30
      {-1, 1, 0, 200000, 1000, 500, 900, 0, -1},  // more than 100000 nodes: 90 candidates
  };
  MipWork parent{};
  for (const Case &t : cases) {
    mip->levels[LVL_SBMAXITERS] = t.param;
    mip->top->restarts = t.restarts;
    E(mip)->MIPFocus = t.focus;
    setmipnodes(mip->top, t.nodes);
    mip->parent = t.parent ? &parent : nullptr;
    setsbiterlimit(mip, s, t.a, t.b, t.c);
    EXPECT_EQ(s->sbiterlimit, t.expect) << t.param << " " << t.a << " " << t.c;
  }
  mip->parent = nullptr;
  E(mip)->MIPFocus = 0;
  setmipnodes(mip->top, 0);
}

// Two workers of a parallel round observe on their copies; the record's
// sets take the increments in worker order.
struct PcostMergeTest : PcostTest {
  WorkerContext *w[2] = {nullptr, nullptr};
  void SetUp() override {
    PcostTest::SetUp();
    for (int k = 0; k < 3; k++) ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &mip->pcosts[k]), 0);
    mip->workers = envzalloc<WorkerContext *>(E(mip), 2);
    mip->workercount = 2;
    for (int k = 0; k < 2; k++) {
      ASSERT_EQ(createworkerctx(mip, k, &w[k], nullptr), 0);
      mip->workers[k] = w[k];
    }
  }
  struct Obs {
    int worker, col;
    double change, gain;
  };
  // One round: the workers' observations are applied in the listed order
  // (the order in which they happened to run), then merged.
  void round(const std::vector<Obs> &obs, double sb0, double sb1) {
    PseudoCostSet *base[3];
    ASSERT_EQ(startpcostround(mip, base), 0);
    for (const Obs &o : obs) addpcostobs(w[o.worker]->pcosts[0], o.col, o.change, o.gain);
    w[0]->pcosts[0]->sbtotal += sb0;
    w[1]->pcosts[0]->sbtotal += sb1;
    ASSERT_EQ(mergepcostround(mip, base), 0);
  }
  struct Snapshot {
    std::vector<int32_t> dc, uc;
    std::vector<double> ds, us;
    double sb;
    bool operator==(const Snapshot &o) const {
      return dc == o.dc && uc == o.uc && sb == o.sb && std::memcmp(ds.data(), o.ds.data(), ds.size() * 8) == 0 &&
             std::memcmp(us.data(), o.us.data(), us.size() * 8) == 0;
    }
  };
  Snapshot snap(const PseudoCostSet *s) {
    size_t n = static_cast<size_t>(s->npos);
    return {{s->downcount, s->downcount + n}, {s->upcount, s->upcount + n}, {s->downsum, s->downsum + n},
            {s->upsum, s->upsum + n}, s->sbtotal};
  }
};

TEST_F(PcostMergeTest, MergedIncrementsDoNotDependOnFinishOrder) {
  std::vector<Obs> r1 = {{0, 0, -0.5, 1.0}, {1, 0, -0.5, 3.0}, {1, 1, 0.5, 2.0}, {0, 1, 0.25, 0.1},
                         {0, 0, -0.5, 0.3}, {1, 3, 0.5, 1e-3}};
  std::vector<Obs> r2 = {{1, 0, -0.25, 7.0}, {0, 0, 0.5, 0.7}, {0, 3, -0.5, 0.2}, {1, 1, 0.5, 0.9}};
  round(r1, 10, 20);
  PseudoCostSet *rec = mip->pcosts[0];
  // Counts add up; sums are the sums of all unit gains observed.
  EXPECT_EQ(rec->downcount[0], 3);
  EXPECT_EQ(rec->upcount[1], 2);
  EXPECT_EQ(rec->upcount[3], 1);
  EXPECT_DOUBLE_EQ(rec->downsum[0], 1.0 / 0.501 + 0.3 / 0.501 + 3.0 / 0.501);
  EXPECT_DOUBLE_EQ(rec->upsum[1], 0.1 / 0.251 + 2.0 / 0.501);
  EXPECT_EQ(rec->sbtotal, 30);
  // The next round brings each worker's copy up to date with the other's.
  round(r2, 1, 2);
  EXPECT_EQ(rec->downcount[0], 4);
  EXPECT_EQ(rec->upcount[0], 1);
  EXPECT_EQ(rec->downcount[3], 1);
  EXPECT_EQ(rec->upcount[1], 3);
  EXPECT_EQ(w[0]->pcosts[0]->downcount[0], 3);  // worker 0 saw round 1 merged
  EXPECT_EQ(rec->sbtotal, 33);
  Snapshot first = snap(rec);

  // The same rounds with every worker's observations happening in the other
  // order across workers give the identical sets.
  for (int k = 0; k < 3; k++) {
    freepcostset(E(mip), &mip->pcosts[k]);
    ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &mip->pcosts[k]), 0);
    for (int t = 0; t < 2; t++) freepcostset(E(mip), &w[t]->pcosts[k]);
  }
  auto reorder = [](std::vector<Obs> v) {
    std::stable_sort(v.begin(), v.end(), [](const Obs &a, const Obs &b) { return a.worker > b.worker; });
    return v;
  };
  round(reorder(r1), 10, 20);
  round(reorder(r2), 1, 2);
  EXPECT_TRUE(snap(mip->pcosts[0]) == first);
}
