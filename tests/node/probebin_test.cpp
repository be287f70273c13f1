// Probing on binaries, SOS members and binary row slacks, and bound
// shaving, on a child node of a MIP record over small pure-integer models:
// everything the calls learn for the whole search (global bounds,
// substitutions, implications) must hold at every feasible point, which
// the tests enumerate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "probeenum.h"
#include "mip/varsubst.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::Sos;
using tvktest::feasiblepoints;

namespace {

double rowslack(const tvktest::GenRow &row, const std::vector<double> &x) {
  double a = 0;
  for (size_t k = 0; k < row.ind.size(); k++) a += row.val[k] * x[row.ind[k]];
  return row.rhs - a;
}

}  // namespace

struct ProbeBinTest : MipTest {
  MipWork *mip = nullptr;
  NodeHandle *leaf = nullptr;
  WorkerContext *w = nullptr;
  WorkCounter counter{};
  GenMip g;
  std::vector<Sos> sos;

  void TearDown() override {
    freeworkerctx(&w);
    if (leaf) releasenode(E(mip), leaf, nullptr, 0);
    MipTest::TearDown();
  }
  // The record over g (with its SOS) and a child node of its root, with the
  // search's sets as its set-up makes them.
  void setup() {
    if (leaf) releasenode(E(mip), leaf, nullptr, 0);
    leaf = nullptr;
    freeworkerctx(&w);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    for (const Sos &s : sos) {
      int beg = 0;
      std::vector<double> wt;
      for (size_t k = 0; k < s.members.size(); k++) wt.push_back(static_cast<double>(k + 1));
      ASSERT_EQ(TVKaddsos(h, 1, static_cast<int>(s.members.size()), &s.type, &beg, s.members.data(), wt.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    workcounterinit(&counter, 0);
    ASSERT_EQ(createworkerctx(mip, 0, &w, &counter), 0);
    for (int k = 0; k < 3; k++) ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &mip->pcosts[k]), 0);
    ASSERT_EQ(newcutpool(mip, &mip->cutpool), 0);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    mip->valmin = envalloc<double>(E(mip), 2 * static_cast<size_t>(n) + m + 1);
    mip->valmax = mip->valmin + n;
    mip->rowvalmin = mip->valmax + n;
    std::fill(mip->valmin, mip->valmin + n, 1e30);
    std::fill(mip->valmax, mip->valmax + n, -1e30);
    std::fill(mip->rowvalmin, mip->rowvalmin + m, 1e30);
    setmipstatus(mip, 1);
    NodeHandle *root = nullptr;
    ASSERT_EQ(createnode(nullptr, mip, &root), 0);
    ASSERT_EQ(buildnodebounds(root, nullptr, nullptr), 0);
    ASSERT_EQ(createnode(root, mip, &leaf), 0);
    ASSERT_EQ(buildnodebounds(leaf, nullptr, nullptr), 0);
  }
  // The node's relaxation point x with the row slacks from the model, its
  // fractional list and its violated SOS.
  void setlp(const std::vector<double> &x, const std::vector<int> &frac, const std::vector<int> &sosviol = {}) {
    ASSERT_EQ(newnodelpresult(leaf), 0);
    NodeLpResult *r = leaf->data->lpresult;
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    r->x = envalloc<double>(E(mip), static_cast<size_t>(2 * (n + m)) + 1);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    for (int j = 0; j < n; j++) r->x[j] = x[static_cast<size_t>(j)];
    for (int i = 0; i < m; i++) r->slack[i] = rowslack(g.rows[static_cast<size_t>(i)], x);
    r->fraclist = envalloc<int32_t>(E(mip), frac.size() + 1);
    for (size_t t = 0; t < frac.size(); t++) r->fraclist[t] = frac[t];
    r->nfrac = static_cast<int>(frac.size());
    r->sosviollist = envalloc<int32_t>(E(mip), sosviol.size() + 1);
    for (size_t t = 0; t < sosviol.size(); t++) r->sosviollist[t] = sosviol[t];
    r->nsosviol = static_cast<int>(sosviol.size());
    r->lpstatus = 2;
    leaf->data->status = NODE_BRANCH;
  }
  // The middle of every integer domain (+0.25), all integer columns listed
  // as fractional.
  void midpoint() {
    std::vector<double> x;
    std::vector<int> frac;
    for (int j = 0; j < g.cols(); j++) {
      x.push_back((g.lb[j] + g.ub[j]) / 2 + 0.25 * (g.ub[j] > g.lb[j]));
      frac.push_back(j);
    }
    setlp(x, frac);
  }
  // What the search now knows holds at every feasible point: the global
  // bounds of the columns and of the '<' row slacks, the substitutions and
  // the implications. Returns the number of substitutions checked.
  int checkknowledge(const std::vector<std::vector<double>> &points) {
    int n = g.cols();
    const double *glb = getgloballb(mip), *gub = getglobalub(mip);
    int substs = 0;
    for (int j = 0; j < n; j++) {
      double scale = 0, offset = 0;
      int master = getvarsubst(mip, j, &scale, &offset);
      if (master < 0) continue;
      substs++;
      for (const std::vector<double> &x : points)
        EXPECT_NEAR(x[j], scale * x[master] + offset, 1e-9) << "column " << j << " = " << scale << " * x" << master
                                                              << " + " << offset;
    }
    for (const std::vector<double> &x : points) {
      std::vector<double> e(x);
      // Slacks as the store holds them: a '>' row in its at-most form.
      for (const tvktest::GenRow &row : g.rows) e.push_back(row.sense == '>' ? -rowslack(row, x) : rowslack(row, x));
      for (int j = 0; j < n; j++) {
        EXPECT_GE(x[j], glb[j] - 1e-9) << "column " << j;
        EXPECT_LE(x[j], gub[j] + 1e-9) << "column " << j;
      }
      for (size_t i = 0; i < g.rows.size(); i++)
        if (g.rows[i].sense == '<') {
          EXPECT_LE(e[n + i], gub[n + i] + 1e-9) << "slack of row " << i;
        }
      const BoundSet *bs = mip->bounds;
      for (int t = 0; t < bs->implcount; t++) {
        const Implication &im = bs->impls[t];
        if (im.bin < 0 || std::fabs(e[im.bin] - im.value) > 1e-9) continue;
        if (im.sense == '>') EXPECT_GE(e[im.col], im.bound - 1e-9) << im.bin << " = " << im.value << " => " << im.col;
        else EXPECT_LE(e[im.col], im.bound + 1e-9) << im.bin << " = " << im.value << " => " << im.col;
      }
    }
    return substs;
  }
};

// Probing every integer column of generated models and of models with
// columns tied to a binary, then shaving: whatever becomes global knowledge
// holds at every feasible point, and the tied columns are recorded as
// substitutions with the scale and offset of the tie.
TEST_F(ProbeBinTest, WhatProbingLearnsHoldsAtEveryFeasiblePoint) {
  struct Tie {
    int col, master;
    double scale, offset;
  };
  struct Case {
    GenMip model;
    std::vector<Tie> ties;
  };
  std::vector<Case> cases;
  for (GenMip m : {tvktest::gensetcover(5, 6, true, 8), tvktest::gensetcover(6, 8, true, 4),
                   tvktest::genbinpacking(3, 3, 1), tvktest::genknapsack(8, 2, 3), tvktest::genknapsack(10, 3, 7)})
    cases.push_back({m, {}});
  {
    // General integers in [0, 4] beside binaries that switch them.
    GenMip t;
    t.name = "general";
    int a = t.addcol(-1, 0, 4, 'I'), b = t.addcol(-2, 0, 4, 'I'), c = t.addcol(1, 0, 4, 'I');
    int s = t.addcol(0, 0, 1, 'B'), q = t.addcol(0, 0, 1, 'B');
    t.addrow({a, b, c}, {2, 3, -1}, '<', 6);
    t.addrow({a, s}, {1, -4}, '<', 0);
    t.addrow({b, q}, {1, -4}, '<', 0);
    t.addrow({s, q}, {1, 1}, '<', 1);
    t.addrow({a, b}, {1, 1}, '>', 1);
    cases.push_back({t, {}});
  }
  {
    // y = z = x through x <= y <= z <= x; u = v = 1 - x through x + u <= 1,
    // x + v >= 1 and v <= u.
    GenMip t;
    t.name = "ties";
    int x = t.addcol(1, 0, 1, 'B'), y = t.addcol(0, 0, 1, 'B'), z = t.addcol(0, 0, 1, 'B');
    int u = t.addcol(0, 0, 1, 'B'), v = t.addcol(0, 0, 1, 'B');
    t.addrow({x, y}, {1, -1}, '<', 0);
    t.addrow({y, z}, {1, -1}, '<', 0);
    t.addrow({z, x}, {1, -1}, '<', 0);
    t.addrow({x, u}, {1, 1}, '<', 1);
    t.addrow({x, v}, {1, 1}, '>', 1);
    t.addrow({u, v}, {1, -1}, '>', 0);
    cases.push_back({t, {{y, x, 1, 0}, {z, x, 1, 0}, {u, x, -1, 1}, {v, x, -1, 1}}});
  }
  {
    // A general integer y = 2 + 3 x over y in [2, 5]: y - 3 x = 2 split into
    // two rows; w = 4 - 4 x over w in [0, 4].
    GenMip t;
    t.name = "scaled ties";
    int x = t.addcol(1, 0, 1, 'B'), y = t.addcol(0, 2, 5, 'I'), w = t.addcol(0, 0, 4, 'I');
    t.addrow({y, x}, {1, -3}, '<', 2);
    t.addrow({y, x}, {1, -3}, '>', 2);
    t.addrow({w, x}, {1, 4}, '=', 4);
    cases.push_back({t, {{y, x, 3, 2}, {w, x, -4, 4}}});
  }
  {
    // x2, an integer column in [0, 5], has global bounds [0, 1] after
    // propagation; x4 = 1 forces x2 = 1 (fourth row), which leaves room
    // for x4 = 1. Treated as a binary, x2 would get implications that the
    // store reads as bounds on x2 itself, and the probe of x4 = 1 would
    // fail.
    GenMip t;
    t.name = "integer narrowed to [0, 1]";
    for (int j = 0; j < 4; j++) t.addcol(0, 0, 5, 'I');
    for (int j = 0; j < 3; j++) t.addcol(0, 0, 1, 'B');
    t.addrow({0, 1, 2, 6}, {1, 4, 4, -1}, '<', 4);
    t.addrow({1, 4}, {5, 1}, '<', 1);
    t.addrow({1, 3, 4, 5, 6}, {1, -5, -1, 4, 5}, '<', -2);
    t.addrow({2, 4, 6}, {-1, 2, 5}, '<', 1);
    cases.push_back({t, {}});
  }
  int substs = 0, narrowed = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.model.name);
    g = k.model;
    sos.clear();
    setup();
    std::vector<std::vector<double>> points = feasiblepoints(g, sos);
    midpoint();
    ASSERT_EQ(probebinaries(leaf, w, &counter), 0);
    ASSERT_EQ(shavebounds(leaf, w, &counter), 0);
    if (points.empty()) continue;
    EXPECT_NE(leaf->data->status, NODE_INFEASIBLE);
    substs += checkknowledge(points);
    for (int j = 0; j < g.cols(); j++) narrowed += getglobalub(mip)[j] - getgloballb(mip)[j] < g.ub[j] - g.lb[j];
    for (const Tie &t : k.ties) {
      double scale = 0, offset = 0;
      int master = getvarsubst(mip, t.col, &scale, &offset);
      // Between two binaries the record may hold the tie either way round.
      if (master != t.master && getvarsubst(mip, t.master, &scale, &offset) == t.col) master = t.master;
      EXPECT_EQ(master, t.master) << "column " << t.col;
      EXPECT_EQ(scale, t.scale) << "column " << t.col;
      EXPECT_EQ(offset, t.offset) << "column " << t.col;
    }
  }
  EXPECT_GT(substs, 6);
  EXPECT_GT(narrowed, 0);
}

// Members of violated SOS (integer columns in [0, 3]): a member that cannot
// be zero makes the far members zero globally; one whose far members
// cannot all be zero is zero globally.
TEST_F(ProbeBinTest, SosMembersProbedAtZeroAndAloneFixWhatMustHold) {
  struct Case {
    const char *what;
    int type;
    std::vector<tvktest::GenRow> rows;  // over z0..z3 (0..3) and b0, b1 (4, 5)
    std::vector<double> x;
    std::vector<double> ub;  // global upper bounds of z0..z3 afterwards
  };
  std::vector<Case> cases = {
      // z0 = 0 forces b0 = b1 = 1 against b0 + b1 <= 1: z0 is nonzero, the
      // others of the SOS1 are zero.
      {"SOS1 member that cannot be zero", 1,
       {{{0, 4}, {1, 1}, '>', 1}, {{0, 5}, {1, 1}, '>', 1}, {{4, 5}, {1, 1}, '<', 1}},
       {0.5, 0.5, 0, 0, 0.5, 0.5}, {3, 0, 0, 0}},
      // z1 alone leaves z0 + z2 >= 1 unmet: z1 is zero; z3 is zero on both
      // sides of z0.
      {"SOS1 member that cannot stand alone", 1,
       {{{0, 2}, {1, 1}, '>', 1}},
       {0.5, 0.5, 0.5, 0, 0, 0}, {3, 0, 3, 0}},
      // SOS2: z0 nonzero leaves only z1 beside it, against z2 + z3 >= 1;
      // z1 nonzero still allows z2.
      {"SOS2 member far from what must be nonzero", 2,
       {{{2, 3}, {1, 1}, '>', 1}},
       {0.5, 0.5, 0.5, 0, 0, 0}, {0, 3, 3, 3}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    g = GenMip();
    for (int j = 0; j < 4; j++) g.addcol(0, 0, 3, 'I');
    g.addcol(0, 0, 1, 'B');
    g.addcol(0, 0, 1, 'B');
    for (const tvktest::GenRow &r : k.rows) g.addrow(r.ind, r.val, r.sense, r.rhs);
    sos = {{k.type, {0, 1, 2, 3}}};
    setup();
    std::vector<std::vector<double>> points = feasiblepoints(g, sos);
    ASSERT_FALSE(points.empty());
    setlp(k.x, {}, {0});
    ASSERT_EQ(probebinaries(leaf, w, &counter), 0);
    EXPECT_NE(leaf->data->status, NODE_INFEASIBLE);
    for (int j = 0; j < 4; j++) EXPECT_EQ(getglobalub(mip)[j], k.ub[static_cast<size_t>(j)]) << "z" << j;
    checkknowledge(points);
    // Each probed member has one inference observation per direction.
    EXPECT_GE(mip->pcosts[2]->downcount[0], 1);
  }
}

// The slack of b0 + b1 + b2 <= 1, typed binary, probed at one (every b at
// 0): a failure makes the row an equation, otherwise what follows for the
// other columns becomes an implication of the slack at one.
TEST_F(ProbeBinTest, BinaryRowSlackAtOneGivesAnEquationOrImplications) {
  struct Case {
    const char *what;
    tvktest::GenRow other;  // over b0..b2 (0..2) and y in [0, 10] (3)
    double slackub;         // the slack's global upper bound afterwards
    char implsense;         // expected implication of slack = 1 on y (0: none)
    double implbound;
  };
  std::vector<Case> cases = {
      {"every b at zero is infeasible", {{0, 1, 2}, {1, 1, 1}, '>', 1}, 0, 0, 0},
      {"every b at zero lifts y", {{3, 0, 1, 2}, {1, 5, 5, 5}, '>', 5}, 1, '>', 5},
      {"every b at zero caps y", {{3, 0, 1, 2}, {1, -4, -4, -4}, '<', 2}, 1, '<', 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    g = GenMip();
    for (int j = 0; j < 3; j++) g.addcol(0, 0, 1, 'B');
    g.addcol(0, 0, 10, 'I');
    g.addrow({0, 1, 2}, {1, 1, 1}, '<', 1);
    g.addrow(k.other.ind, k.other.val, k.other.sense, k.other.rhs);
    sos.clear();
    setup();
    int n = g.cols();
    mip->vtype[n] = 'B';  // the set-up's classification of the first row's slack
    std::vector<std::vector<double>> points = feasiblepoints(g, sos);
    // b = (0.2, 0.2, 0.1): the slack is 0.5; y in the middle.
    setlp({0.2, 0.2, 0.1, 5}, {});
    ASSERT_EQ(probebinaries(leaf, w, &counter), 0);
    EXPECT_NEAR(getglobalub(mip)[n], k.slackub, 1e-9);
    bool found = false;
    const BoundSet *bs = mip->bounds;
    for (int t = 0; t < bs->implcount; t++) {
      const Implication &im = bs->impls[t];
      if (im.bin == n && im.value == 1 && im.col == 3 && im.sense == k.implsense) found = im.bound == k.implbound;
    }
    EXPECT_EQ(found, k.implsense != 0);
    checkknowledge(points);
  }
}

// Shaving x in [0, 10]: x = 0 forces b0 = b1 = 1 against b0 + b1 <= 1 and
// x >= 8 forces b2 = b3 = 0 against b2 + b3 >= 1, so x lies in [1, 7];
// the LP point has x = 5.
TEST_F(ProbeBinTest, ShavingCutsUnreachableEndsAndBisectsThem) {
  struct Case {
    const char *what;
    double seenmin;  // the lowest relaxation value of x seen at nodes
    double worklimit;
    double lb, ub;   // x's global bounds afterwards
  };
  std::vector<Case> cases = {
      {"both ends", 1e30, 1e100, 1, 7},
      {"lower end seen at a node", 0, 1e100, 0, 7},
      {"a limit discards the call", 1e30, 0, 0, 10},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    g = GenMip();
    int x = g.addcol(0, 0, 10, 'I');
    for (int j = 0; j < 4; j++) g.addcol(0, 0, 1, 'B');
    g.addrow({x, 1}, {1, 1}, '>', 1);
    g.addrow({x, 2}, {1, 1}, '>', 1);
    g.addrow({1, 2}, {1, 1}, '<', 1);
    g.addrow({x, 3}, {1, 10}, '<', 17);
    g.addrow({x, 4}, {1, 10}, '<', 17);
    g.addrow({3, 4}, {1, 1}, '>', 1);
    sos.clear();
    setup();
    mip->valmin[x] = k.seenmin;
    E(mip)->WorkLimit = k.worklimit;
    std::vector<std::vector<double>> points = feasiblepoints(g, sos);
    setlp({5, 0.5, 0.5, 0.5, 0.5}, {});
    ASSERT_EQ(shavebounds(leaf, w, &counter), 0);
    EXPECT_EQ(getgloballb(mip)[x], k.lb);
    EXPECT_EQ(getglobalub(mip)[x], k.ub);
    checkknowledge(points);
  }
}

// Nothing to shave: every column binary, or the node without relaxation
// values; nothing changes and no score is recorded.
TEST_F(ProbeBinTest, ShavingLeavesModelsWithoutCandidatesAlone) {
  for (bool allbinary : {true, false}) {
    SCOPED_TRACE(allbinary);
    g = GenMip();
    g.addcol(0, 0, allbinary ? 1 : 10, allbinary ? 'B' : 'I');
    g.addcol(0, 0, 1, 'B');
    g.addrow({0, 1}, {1, 1}, '>', 1);
    sos.clear();
    setup();
    if (allbinary) setlp({0.5, 0.5}, {0, 1});
    ASSERT_EQ(shavebounds(leaf, w, &counter), 0);
    EXPECT_EQ(mip->pcosts[2]->downcount[0], 0);
    EXPECT_EQ(getglobalub(mip)[0], allbinary ? 1 : 10);
  }
}

// The whole search on random pure-integer models with an SOS1 or SOS2 over
// general integers: probing the SOS members at nodes keeps the optimum
// that enumeration finds.
TEST(ProbeBinSearch, SosModelsKeepTheirOptima) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  int solved = 0;
  for (int seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    tvktest::GenRand r(static_cast<uint64_t>(seed));
    GenMip g;
    g.name = "sos" + std::to_string(seed);
    g.sense = -1;
    for (int j = 0; j < 6; j++) g.addcol(r.in(1, 9), 0, 3, 'I');
    for (int j = 0; j < 3; j++) g.addcol(r.in(-4, 4), 0, 1, 'B');
    for (int i = 0; i < 4; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < 9; j++)
        if (r.in(0, 2) > 0) {
          ind.push_back(j);
          val.push_back(r.in(-3, 6));
        }
      if (!ind.empty()) g.addrow(ind, val, '<', r.in(4, 14));
    }
    std::vector<Sos> sos = {{seed % 2 ? 1 : 2, {0, 1, 2, 3, 4, 5}}};
    double best = -1e300;
    for (const std::vector<double> &x : feasiblepoints(g, sos)) {
      double v = 0;
      for (int j = 0; j < g.cols(); j++) v += g.obj[j] * x[j];
      best = std::max(best, v);
    }
    ASSERT_GT(best, -1e300);  // x = 0 is feasible whenever every rhs is positive
    TVKmodel *m = tvktest::loadgen(env, g);
    ASSERT_NE(m, nullptr);
    int type = sos[0].type, beg = 0;
    std::vector<double> wt = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(TVKaddsos(m, 1, 6, &type, &beg, sos[0].members.data(), wt.data()), 0);
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    double obj = 0;
    if (status == TVK_OPTIMAL && TVKgetdblattr(m, "ObjVal", &obj) == 0) {
      EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
      solved++;
    }
    TVKfreemodel(m);
  }
  EXPECT_EQ(solved, 12);
  TVKfreeenv(env);
}

// Random pure-integer models (general integers in [0, 5] beside binaries,
// rows with mixed signs, some with an SOS): probing and shaving together
// never lose a feasible point, and a node they declare infeasible has
// none.
TEST_F(ProbeBinTest, RandomModelsKeepEveryFeasiblePoint) {
  int narrowed = 0, infeasible = 0;
  for (int seed = 1; seed <= 200; seed++) {
    SCOPED_TRACE(seed);
    tvktest::GenRand r(static_cast<uint64_t>(seed) + 1000);
    g = GenMip();
    g.name = "random" + std::to_string(seed);
    for (int j = 0; j < 4; j++) g.addcol(0, 0, 5, 'I');
    for (int j = 0; j < 3; j++) g.addcol(0, 0, 1, 'B');
    for (int i = 0; i < 4; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < 7; j++)
        if (r.in(0, 1)) {
          ind.push_back(j);
          val.push_back(r.in(-5, 5));
        }
      if (ind.size() >= 2) g.addrow(ind, val, r.in(0, 2) ? '<' : '>', r.in(-4, 8));
    }
    // Every third model holds its general integers in an SOS1 or SOS2,
    // violated at the midpoint.
    sos.clear();
    if (seed % 3 == 0) sos.push_back({seed % 2 ? 1 : 2, {0, 1, 2, 3}});
    setup();
    std::vector<std::vector<double>> points = feasiblepoints(g, sos);
    midpoint();
    if (!sos.empty()) {
      leaf->data->lpresult->sosviollist[0] = 0;
      leaf->data->lpresult->nsosviol = 1;
    }
    ASSERT_EQ(probebinaries(leaf, w, &counter), 0);
    if (leaf->data->status != NODE_INFEASIBLE) {
      ASSERT_EQ(shavebounds(leaf, w, &counter), 0);
    }
    if (leaf->data->status == NODE_INFEASIBLE) {
      infeasible++;
      EXPECT_TRUE(points.empty());
      continue;
    }
    checkknowledge(points);
    for (int j = 0; j < 4; j++) narrowed += getglobalub(mip)[j] - getgloballb(mip)[j] < 5;
  }
  EXPECT_GT(narrowed, 10);
  EXPECT_GT(infeasible, 0);
}
