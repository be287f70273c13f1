// Lifting of pool cuts by the two sides of a probe, and what probing on
// binaries queues from its probes: the choice of lift for given side
// slacks, the spare slots of the copy, the efficacy test of the lifted
// cuts, validity of every lifted and probing cut at every feasible point
// of generated models, and the optimum kept under a cutoff just above it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "probeenum.h"
#include "env/env.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "node/probecut.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

double activity(int nnz, const int32_t *ind, const double *val, const double *x) {
  double a = 0;
  for (int t = 0; t < nnz; t++) a += val[t] * x[ind[t]];
  return a;
}

}  // namespace

// Columns x0..x5 binary, y and z continuous in [0, 1]; the pool holds
// y + z <= 1.5 (scaled as the pool keeps it). Stores over the global bounds stand for the two sides of a
// probe on x, with y's upper bound lowered so that the cut keeps the slacks
// d0 (x = 0) and d1 (x = 1).
struct LiftTest : MipTest {
  WorkCounter counter{};
  MipWork *w = nullptr;
  NodeHandle *root = nullptr;
  LiftRowSet *set = nullptr;
  DomainStore *side[2] = {nullptr, nullptr};
  static constexpr int Y = 6, Z = 7;

  void SetUp() override {
    MipTest::SetUp();
    workcounterinit(&counter, 0);
    std::vector<double> a(8, 1.0);
    TVKmodel *h = load(1, 8, a, "<", {6.0}, {}, std::vector<double>(8, 0.0), std::vector<double>(8, 1.0),
                       "BBBBBBCC");
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mipworksets(w, 0, &counter), 0);
    int32_t ind[2] = {Y, Z};
    double val[2] = {1, 1};
    ASSERT_EQ(addpoolcut(w, 2, ind, val, '<', 3, 1, 0, 1.5, 0, 1, 0, nullptr, &counter), 0);
    ASSERT_EQ(w->cutpool->poollist.count, 1);
    ASSERT_EQ(createnode(nullptr, w, &root), 0);
    w->root = root;
    ASSERT_EQ(newsideeffects(root), 0);
  }
  void TearDown() override {
    freesides();
    freeliftrowset(E(w), &set);
    MipTest::TearDown();
  }
  void freesides() {
    for (DomainStore *&d : side) freedomainstore(E(w), &d);
  }
  // The two sides of a probe on x; the columns in zero are 0 on both.
  void probe(int x, double d0, double d1, const std::vector<int> &zero = {}) {
    freesides();
    for (int s = 0; s < 2; s++) {
      side[s] = createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
      ASSERT_NE(side[s], nullptr);
      ASSERT_EQ(domainchgbound(side[s], x, s ? '>' : '<', &counter, s ? 1.0 : 0.0), 0);
      ASSERT_EQ(domainchgbound(side[s], Y, '<', &counter, 0.5 - (s ? d1 : d0)), 0);
      for (int j : zero) ASSERT_EQ(domainchgbound(side[s], j, '<', &counter, 0.0), 0);
    }
  }
  double coefof(int k, int col) const {
    for (int64_t t = set->beg[k]; t < set->end[k]; t++)
      if (set->ind[t] == col) return set->val[t];
    return 0.0;
  }
};

// The lift that raises the violation at the point more wins, ties going
// up; slacks at or below 0.01 lift nothing.
TEST_F(LiftTest, ChoiceOfLift) {
  struct Case {
    double d0, d1, xs;
    double coef, rhs;  // of x, and the right-hand side after the lift
  } cases[] = {
      {0.2, 0.3, 0.5, 0.3, 1.5},     // 0.1 against 0.15: up
      {0.2, 0.2, 0.5, 0.2, 1.5},     // a tie goes up
      {0.3, 0.2, 0.5, -0.3, 1.2},    // down
      {0.2, 0.005, 0.9, -0.2, 1.3},  // only the down side has room
      {0.005, 0.005, 0.5, 0.0, 1.5}, // neither
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.d0 << " " << c.d1 << " " << c.xs);
    freeliftrowset(E(w), &set);
    std::vector<char> cand(8, 0);
    ASSERT_EQ(buildliftrowset(E(w), w, 2, cand.data(), &set), 0);
    ASSERT_NE(set, nullptr);
    probe(0, c.d0, c.d1);
    if (HasFatalFailure()) return;
    liftwithprobe(set, 0, c.xs, side[0], side[1], &counter);
    // The pool keeps the cut scaled; compare against the coefficient of y.
    double unit = coefof(0, Y);
    ASSERT_GT(unit, 0);
    EXPECT_NEAR(coefof(0, 0) / unit, c.coef, 1e-12);
    EXPECT_NEAR(set->rhs[0] / unit, c.rhs, 1e-12);
    EXPECT_EQ(set->lifts, c.coef != 0 ? 1 : 0);
    EXPECT_EQ(set->end[0] - set->beg[0], c.coef != 0 ? 3 : 2);
  }
}

// At level 2 five new columns fill the spare slots; the sixth finds no
// room. At level 1 only cuts holding a candidate are copied.
TEST_F(LiftTest, SpareSlotsAndCandidates) {
  std::vector<char> cand(8, 0);
  ASSERT_EQ(buildliftrowset(E(w), w, 2, cand.data(), &set), 0);
  ASSERT_NE(set, nullptr);
  std::vector<int> lifted;
  for (int x = 0; x < 6; x++) {
    probe(x, 0.0, 0.3, lifted);
    if (HasFatalFailure()) return;
    liftwithprobe(set, x, 0.5, side[0], side[1], &counter);
    lifted.push_back(x);
  }
  EXPECT_EQ(set->lifts, 5);
  EXPECT_EQ(set->noroom, 1);
  for (int x = 0; x < 5; x++) EXPECT_NEAR(coefof(0, x) / coefof(0, Y), 0.3, 1e-12);
  EXPECT_EQ(coefof(0, 5), 0.0);
  freeliftrowset(E(w), &set);
  cand[0] = 1;
  ASSERT_EQ(buildliftrowset(E(w), w, 1, cand.data(), &set), 0);
  EXPECT_EQ(set, nullptr);  // y + z <= 1.5 holds no candidate
  cand[Y] = 1;
  ASSERT_EQ(buildliftrowset(E(w), w, 1, cand.data(), &set), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->n, 1);
}

// y + z + 0.3 x <= 1.5 is queued only when its violation over its norm
// exceeds about 0.003.
TEST_F(LiftTest, EfficacyOfLiftedCuts) {
  struct Case {
    double x;
    bool queued;
  } cases[] = {{0.01, false}, {0.5, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    freeliftrowset(E(w), &set);
    std::vector<char> cand(8, 0);
    ASSERT_EQ(buildliftrowset(E(w), w, 2, cand.data(), &set), 0);
    probe(0, 0.0, 0.3);
    if (HasFatalFailure()) return;
    liftwithprobe(set, 0, 0.5, side[0], side[1], &counter);
    std::vector<double> xs(8, 0.0);
    xs[0] = c.x;
    xs[Y] = xs[Z] = 0.75;
    CutList &q = root->data->sideeffects->cuts;
    int before = q.count;
    ASSERT_EQ(addliftedcuts(set, w, root, xs.data(), &counter), 0);
    ASSERT_EQ(q.count - before, c.queued ? 1 : 0);
    if (c.queued) {
      EXPECT_EQ(q.cuts[q.count - 1]->type, 3);
    }
  }
}

// Probing on binaries of a child node over generated pure-integer models
// with pool cuts that hold for the model (its rows and sums of two rows):
// at both lifting levels and with probing cuts on, every cut it queues
// holds at every feasible point.
struct ProbeCutTest : MipTest {
  WorkCounter counter{};
  MipWork *mip = nullptr;
  NodeHandle *leaf = nullptr;
  WorkerContext *wc = nullptr;

  void TearDown() override {
    freeworkerctx(&wc);
    if (leaf) releasenode(E(mip), leaf, nullptr, 0);
    MipTest::TearDown();
  }
  void setup(const GenMip &g) {
    if (leaf) releasenode(E(mip), leaf, nullptr, 0);
    leaf = nullptr;
    freeworkerctx(&wc);
    workcounterinit(&counter, 0);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(mipworksets(mip, 0, &counter), 0);
    ASSERT_EQ(createworkerctx(mip, 0, &wc, &counter), 0);
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    setmipstatus(mip, 1);
    NodeHandle *root = nullptr;
    ASSERT_EQ(createnode(nullptr, mip, &root), 0);
    ASSERT_EQ(buildnodebounds(root, nullptr, nullptr), 0);
    ASSERT_EQ(createnode(root, mip, &leaf), 0);
    ASSERT_EQ(buildnodebounds(leaf, nullptr, nullptr), 0);
    // Pool cuts: the '<' rows and the sums of neighbouring '<' rows.
    std::vector<int> le;
    for (int i = 0; i < m; i++)
      if (g.rows[i].sense == '<') le.push_back(i);
    for (size_t k = 0; k < le.size(); k++) {
      std::vector<double> dense(n, 0.0);
      double rhs = 0;
      for (size_t t = k; t < std::min(le.size(), k + 2); t++) {
        const tvktest::GenRow &row = g.rows[le[t]];
        for (size_t e = 0; e < row.ind.size(); e++) dense[row.ind[e]] += row.val[e];
        rhs += row.rhs;
        std::vector<int32_t> ind;
        std::vector<double> val;
        for (int j = 0; j < n; j++)
          if (dense[j] != 0) {
            ind.push_back(j);
            val.push_back(dense[j]);
          }
        ASSERT_EQ(addpoolcut(mip, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 3, 1, 0, rhs, 0, 1, 0,
                             nullptr, &counter),
                  0);
      }
    }
  }
  // A relaxation point with every column fractional (or at its single
  // value), all listed as fractional.
  void setlp(const GenMip &g, uint64_t seed) {
    ASSERT_EQ(newnodelpresult(leaf), 0);
    NodeLpResult *r = leaf->data->lpresult;
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    r->x = envalloc<double>(E(mip), static_cast<size_t>(2 * (n + m)) + 1);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    tvktest::GenRand rnd(seed);
    for (int j = 0; j < n; j++) r->x[j] = g.lb[j] + (g.ub[j] - g.lb[j]) * (0.1 + 0.8 * rnd.unit());
    for (int i = 0; i < m; i++) {
      double a = 0;
      for (size_t t = 0; t < g.rows[i].ind.size(); t++) a += g.rows[i].val[t] * r->x[g.rows[i].ind[t]];
      r->slack[i] = g.rows[i].rhs - a;
    }
    for (int j = 0; j < n + m; j++) r->rc[j] = 0;
    r->fraclist = envalloc<int32_t>(E(mip), static_cast<size_t>(n) + 1);
    for (int j = 0; j < n; j++) r->fraclist[j] = j;
    r->nfrac = n;
    r->lpstatus = 2;
    leaf->data->status = NODE_BRANCH;
  }
};

// Fixed charge over general integers: y_i <= 3 x_i with x_i binary, and a
// demand sum y >= d.
GenMip fixedcharge(uint64_t seed) {
  tvktest::GenRand r(seed);
  GenMip g;
  g.name = "fixedcharge";
  for (int i = 0; i < 4; i++) g.addcol(3.0 + r.in(0, 5), 0, 1, 'B');
  for (int i = 0; i < 4; i++) g.addcol(1.0 + r.in(0, 2), 0, 3, 'I');
  for (int i = 0; i < 4; i++) g.addrow({i, 4 + i}, {-3, 1}, '<', 0);
  g.addrow({4, 5, 6, 7}, {-1, -1, -1, -1}, '<', -(4.0 + r.in(0, 3)));
  return g;
}

TEST_F(ProbeCutTest, LiftedAndProbingCutsHoldAtEveryFeasiblePoint) {
  int lifted = 0, probing = 0;
  for (uint64_t seed = 1; seed <= 5; seed++) {
    std::vector<GenMip> models = {tvktest::genknapsack(9, 3, seed), tvktest::genbinpacking(3, 3, seed),
                                  fixedcharge(seed), tvktest::gensetcover(6, 10, false, seed)};
    for (const GenMip &g : models) {
      for (int level = 1; level <= 2; level++) {
        SCOPED_TRACE(g.name + " seed " + std::to_string(seed) + " level " + std::to_string(level));
        setup(g);
        if (HasFatalFailure()) return;
        mip->levels[LVL_CUTLIFT] = level;
        E(mip)->TORV_PAR_PROBECUTS = 2;
        setlp(g, seed);
        if (HasFatalFailure()) return;
        ASSERT_EQ(probebinaries(leaf, wc, &counter), 0);
        if (!leaf->data->sideeffects) continue;  // nothing was probed
        const CutList &q = leaf->data->sideeffects->cuts;
        if (q.count == 0) continue;
        std::vector<std::vector<double>> points = tvktest::feasiblepoints(g, {});
        for (int k = 0; k < q.count; k++) {
          const CutRec *c = q.cuts[k];
          (c->type == 1 ? probing : lifted)++;
          EXPECT_GT(activity(c->nnz, c->indices, c->coefs, leaf->data->lpresult->x), c->rhs);
          for (const std::vector<double> &p : points)
            EXPECT_LE(activity(c->nnz, c->indices, c->coefs, p.data()), c->rhs + 1e-9) << "cut " << k;
        }
      }
    }
  }
  EXPECT_GT(lifted, 0);
  EXPECT_GT(probing, 0);
}

// With root probing on (the default), a cutoff just above the optimum
// keeps the optimum: no fixing, cutoff-dependent bound or substitution of
// probing may remove it.
TEST_F(ProbeCutTest, CutoffAboveOptimumKeepsIt) {
  for (uint64_t seed = 1; seed <= 8; seed++) {
    for (const GenMip &g : {tvktest::genknapsack(12, 2, seed), tvktest::genfacility(3, 4, seed),
                            tvktest::genlotsizing(4, seed), tvktest::gengeneral(6, 4, 3, seed)}) {
      SCOPED_TRACE(g.name + " seed " + std::to_string(seed));
      tvktest::Oracle best = tvktest::bruteforce(env, g);
      if (best.status != 2) continue;
      TVKmodel *h = tvktest::loadgen(env, g);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      TVKenv *e = TVKgetenv(h);
      ASSERT_EQ(TVKsetdblparam(e, "Cutoff", best.obj + g.sense), 0);
      ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = 0;
      double obj = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      ASSERT_EQ(status, TVK_OPTIMAL);
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, best.obj, 1e-6 * (1 + std::fabs(best.obj)));
    }
  }
}
