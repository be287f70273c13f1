// The relaxation of a MIP record: its LP model, node bounds and warm
// re-solves, the classification of its outcome, the learned choice of the
// node simplex and the guide solutions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "lp/lpopt.h"
#include "mip/relax.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "node/node.h"

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;

struct Relax : RelaxTest {
  // max 5x + 4y: 6x + 4y <= 24, x + 2y <= 6, x and y integer. Its LP
  // optimum is x = 3, y = 1.5 with value 21 (the relaxation minimises -21).
  MipWork *knapsack() { return record(load(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {5, 4}, {}, {}, "II"), true); }
  MipWork *record(TVKmodel *h, bool maximise = false) {
    if (maximise) {
      EXPECT_EQ(TVKsetintattr(h, "ModelSense", -1), 0);
      EXPECT_EQ(TVKupdatemodel(h), 0);
    }
    return MipTest::record(h);
  }
  // A child of parent with its own local bounds (global ones copied).
  NodeHandle *childof(NodeHandle *parent, MipWork *w) {
    NodeHandle *c = nullptr;
    EXPECT_EQ(tvk::createnode(parent, w, &c), 0);
    nodes.push_back(c);
    int n = w->model->pdata->numvars;
    tvk::NodeData *d = c->data;
    if (!d->lb) {
      d->lb = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n));
      d->ub = d->lb + n;
      for (int j = 0; j < n; j++) {
        d->lb[j] = tvk::getgloballb(w)[j];
        d->ub[j] = tvk::getglobalub(w)[j];
      }
    }
    return c;
  }
  int solve(NodeHandle **node, MipRelax *r, int learn = 0) {
    return tvk::solverelax(node, nullptr, r, 0, -1, 0, learn, 0, nullptr, nullptr, nullptr, &counter);
  }
  static TVKmodel *H(tvk::Model *m) { return reinterpret_cast<TVKmodel *>(m); }
  static double objval(tvk::Model *m) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(H(m), "ObjVal", &v), 0);
    return v;
  }
};

// The relaxation model is the MIP's LP relaxation: the same optimum as the
// relaxed model solved as an LP, in minimisation form, with '>' rows kept
// in their own signs (min x + y: x + 2y >= 4, 3x + y >= 6 has its optimum
// at x = 1.6, y = 1.2).
TEST_F(Relax, BuiltModelIsTheLpRelaxation) {
  struct Case {
    bool maximise;
    int m;
    std::vector<double> a, rhs, obj;
    const char *sense;
    double value;  // the relaxation's objective (minimised)
    double x0, x1;
  } cases[] = {
      {true, 2, {6, 4, 1, 2}, {24, 6}, {5, 4}, "<<", -21.0, 3.0, 1.5},
      {false, 2, {1, 2, 3, 1}, {4, 6}, {1, 1}, ">>", 2.8, 1.6, 1.2},
  };
  for (const Case &k : cases) {
    TVKmodel *h = load(k.m, 2, k.a, k.sense, k.rhs, k.obj, {}, {}, "IC");
    MipWork *w = record(h, k.maximise);
    ASSERT_NE(w, nullptr);
    tvk::Model *lp = nullptr;
    ASSERT_EQ(tvk::buildrelaxmodel(w, 1, 0, &lp), 0);
    ASSERT_NE(lp, nullptr);
    int sense = 0, ints = -1;
    EXPECT_EQ(TVKgetintattr(H(lp), "ModelSense", &sense), 0);
    EXPECT_EQ(sense, 1);
    EXPECT_EQ(TVKgetintattr(H(lp), "NumIntVars", &ints), 0);
    EXPECT_EQ(ints, 0);
    char senses[2];
    EXPECT_EQ(TVKgetcharattrarray(H(lp), "Sense", 0, 2, senses), 0);
    EXPECT_EQ(std::string(senses, 2), std::string(k.sense));
    EXPECT_EQ(tvk::optimizelp(lp, &counter), 0);
    int st = 0;
    EXPECT_EQ(TVKgetintattr(H(lp), "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    EXPECT_NEAR(objval(lp), k.value, 1e-9);
    double x[2];
    EXPECT_EQ(TVKgetdblattrarray(H(lp), "X", 0, 2, x), 0);
    EXPECT_NEAR(x[0], k.x0, 1e-9);
    EXPECT_NEAR(x[1], k.x1, 1e-9);
    // The relaxed copy of the user's model solved directly agrees.
    TVKmodel *rel = nullptr;
    ASSERT_EQ(TVKrelaxmodel(h, &rel), 0);
    ASSERT_EQ(TVKoptimize(rel), 0);
    double direct = 0;
    EXPECT_EQ(TVKgetdblattr(rel, "ObjVal", &direct), 0);
    EXPECT_NEAR(direct * (k.maximise ? -1 : 1), k.value, 1e-9);
    TVKfreemodel(rel);
    tvk::freemodelinternal(&lp);
  }
}

// A row whose slack the global domain pins at zero enters the relaxation
// as an equality; at 1.1e-10 it stays an inequality.
TEST_F(Relax, TightRowsBecomeEqualities) {
  for (double slackub : {1e-10, 1.1e-10}) {
    MipWork *w = knapsack();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::newboundset(w, &counter), 0);
    tvk::DomainView v{};
    ASSERT_EQ(tvk::viewdomain(E(w), w->bounds, &v), 0);
    const_cast<double *>(v.ub)[2] = slackub;
    tvk::Model *lp = nullptr;
    ASSERT_EQ(tvk::buildrelaxmodel(w, 1, 0, &lp), 0);
    char s[2];
    EXPECT_EQ(TVKgetcharattrarray(H(lp), "Sense", 0, 2, s), 0);
    EXPECT_EQ(s[0], slackub <= 1e-10 ? '=' : '<');
    EXPECT_EQ(s[1], '<');
    tvk::freemodelinternal(&lp);
  }
}

// Node bounds move into the LP; a warm re-solve from the root's basis
// reaches the optimum that a cold solve of the same bounds reaches.
// With x <= 2: 4y <= 12 and 2y <= 4, so y = 2 and the value is 18.
TEST_F(Relax, NodeBoundsAndWarmResolve) {
  MipWork *w = knapsack();
  ASSERT_NE(w, nullptr);
  MipRelax *r = relaxof(w);
  ASSERT_NE(r, nullptr);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  EXPECT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL);
  EXPECT_NEAR(root->data->lpobj, -21.0, 1e-9);
  EXPECT_EQ(root->data->status, tvk::NODE_BRANCH);
  ASSERT_EQ(root->data->lpresult->nfrac, 1);
  EXPECT_EQ(root->data->lpresult->fraclist[0], 1);
  EXPECT_EQ(w->rootlpstatus, TVK_OPTIMAL);
  EXPECT_EQ(w->rootlpdone, 1);
  EXPECT_NEAR(w->rootlpobj, -21.0, 1e-9);
  EXPECT_EQ(r->lastnode, root->number);
  ASSERT_NE(root->data->colstat, nullptr);

  NodeHandle *child = childof(root, w);
  child->data->ub[0] = 2;
  ASSERT_EQ(tvk::relaxsetnodebounds(child, r, &counter), 0);
  double ub = 0;
  EXPECT_EQ(TVKgetdblattrelement(H(r->lpmodel), "UB", 0, &ub), 0);
  EXPECT_EQ(ub, 2);
  int method = -9, aux = -9, warm = -9;
  EXPECT_EQ(tvk::choosenodemethod(child, r, &method, &aux, &warm, nullptr), 1);
  EXPECT_EQ(method, 1);
  ASSERT_EQ(solve(&child, r), 0);
  EXPECT_EQ(child->data->lpresult->lpstatus, TVK_OPTIMAL);
  EXPECT_NEAR(child->data->lpobj, -18.0, 1e-9);
  EXPECT_EQ(child->data->status, tvk::NODE_INTFEAS);
  double warmiters = child->data->lpresult->itercount;

  // The same bounds solved cold on a fresh relaxation, by a node that
  // carries no basis.
  MipRelax *cold = relaxof(w);
  ASSERT_NE(cold, nullptr);
  NodeHandle *twin = childof(nullptr, w);
  twin->data->ub[0] = 2;
  ASSERT_EQ(tvk::relaxsetnodebounds(twin, cold, &counter), 0);
  EXPECT_EQ(tvk::choosenodemethod(twin, cold, &method, &aux, &warm, nullptr), 0);
  // A node branching asks to solve with the other method gets it, and its
  // optimum is the same.
  int usual = method;
  twin->data->altlpmethod = 1;
  EXPECT_EQ(tvk::choosenodemethod(twin, cold, &method, &aux, &warm, nullptr), 0);
  EXPECT_EQ(method, usual == 0 ? 1 : 0);
  ASSERT_EQ(solve(&twin, cold), 0);
  EXPECT_NEAR(twin->data->lpobj, child->data->lpobj, 1e-9);
  double x[2];
  EXPECT_EQ(TVKgetdblattrarray(H(cold->lpmodel), "X", 0, 2, x), 0);
  EXPECT_NEAR(x[0], child->data->lpresult->x[0], 1e-9);
  EXPECT_NEAR(x[1], child->data->lpresult->x[1], 1e-9);
  EXPECT_LE(warmiters, twin->data->lpresult->itercount);
}

// A node's packed basis starts the solve of a relaxation that holds no
// basis of its own: the root's optimal basis needs no iteration there.
TEST_F(Relax, PackedBasisWarmsAFreshRelaxation) {
  MipWork *w = knapsack();
  MipRelax *first = relaxof(w);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, first), 0);
  ASSERT_GT(root->data->lpresult->itercount, 0);
  ASSERT_EQ(tvk::packnodebasis(root), 0);
  ASSERT_NE(root->data->packedbasis, nullptr);
  MipRelax *fresh = relaxof(w);
  ASSERT_EQ(fresh->lpmodel->lpwork, nullptr);
  ASSERT_EQ(solve(&root, fresh), 0);
  EXPECT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL);
  EXPECT_NEAR(root->data->lpobj, -21.0, 1e-9);
  EXPECT_EQ(root->data->lpresult->itercount, 0);
}

// The first root solve writes the "Root relaxation" line (objective in the
// user's sense) and leaves no log forwarding on the relaxation; a second
// root solve is quiet.
TEST_F(Relax, RootLineAndForwardedLog) {
  MipWork *w = knapsack();
  capture(w);
  MipRelax *r = relaxof(w);
  ASSERT_EQ(r->lpmodel->env->OutputFlag, 0);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  EXPECT_NE(log.find("\nRoot relaxation: objective 2.100000e+01, "), std::string::npos) << log;
  EXPECT_EQ(tvk::activecallback(r->lpmodel->env), nullptr);
  log.clear();
  ASSERT_EQ(solve(&root, r), 0);
  EXPECT_EQ(log, "");
}

// Each outcome class of a relaxation solve on a small model.
TEST_F(Relax, StatusClasses) {
  // Infeasible: x >= 5 against 6x + 4y <= 24.
  {
    MipWork *w = knapsack();
    MipRelax *r = relaxof(w);
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    NodeHandle *c = childof(root, w);
    c->data->lb[0] = 5;
    ASSERT_EQ(tvk::relaxsetnodebounds(c, r, &counter), 0);
    ASSERT_EQ(solve(&c, r), 0);
    EXPECT_EQ(c->data->lpresult->lpstatus, TVK_INFEASIBLE);
    EXPECT_EQ(c->data->status, tvk::NODE_INFEASIBLE);
    EXPECT_EQ(c->data->lpobj, 1e100);
  }
  // Cutoff: the relaxation's own cutoff of -22 lies below the value -21.
  {
    MipWork *w = knapsack();
    MipRelax *r = relaxof(w);
    tvk::relaxsetcutoff(r, -22.0);
    EXPECT_EQ(r->lpmodel->env->Cutoff, -22.0);
    tvk::relaxsetcutoff(r, -20.0);  // never raised
    EXPECT_EQ(r->lpmodel->env->Cutoff, -22.0);
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    EXPECT_EQ(root->data->lpresult->lpstatus, TVK_CUTOFF);
    EXPECT_EQ(root->data->status, tvk::NODE_CUTOFF);
  }
  // Iteration limit.
  {
    MipWork *w = knapsack();
    MipRelax *r = relaxof(w);
    r->lpmodel->env->IterationLimit = 0;
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    EXPECT_EQ(root->data->lpresult->lpstatus, TVK_ITERATION_LIMIT);
    EXPECT_EQ(root->data->status, tvk::NODE_POSTPONED);
  }
}

// An unbounded root relaxation proves nothing without an integer point:
// min -y with 2x - 2w = 1, y <= x and x, w integer has an unbounded
// relaxation but no integer point at all. The root reads "infeasible or
// unbounded", and so does the search.
TEST_F(Relax, UnboundedRootWithoutIncumbentIsInfeasibleOrUnbounded) {
  // columns x, w, y
  TVKmodel *h = load(2, 3, {2, -2, 0, -1, 0, 1}, "=<", {1, 0}, {0, 0, -1}, {}, {}, "IIC");
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  MipRelax *r = relaxof(w);
  ASSERT_NE(r, nullptr);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  int lpst = 0;
  EXPECT_EQ(TVKgetintattr(H(r->lpmodel), "Status", &lpst), 0);
  EXPECT_EQ(lpst, TVK_UNBOUNDED);
  EXPECT_EQ(root->data->lpresult->lpstatus, TVK_INF_OR_UNBD);
  EXPECT_EQ(tvk::mipstatus(w), TVK_INF_OR_UNBD);
  EXPECT_EQ(root->data->status, tvk::NODE_INFORUNBD);
}

// With an integer point known, an unbounded root relaxation does prove the
// MIP unbounded: min -y with x - w = 0, y <= x has the point 0.
TEST_F(Relax, UnboundedRootWithIncumbentIsUnbounded) {
  TVKmodel *h = load(2, 3, {1, -1, 0, -1, 0, 1}, "=<", {0, 0}, {0, 0, -1}, {}, {}, "IIC");
  MipWork *w = record(h);
  ASSERT_EQ(tvk::newsolpool(w), 0);
  ASSERT_EQ(tvk::newboundset(w, &counter), 0);
  MipRelax *r = relaxof(w);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(tvk::releasenode(E(w), root, nullptr, 6), 0);
  const double x[3] = {0, 0, 0};
  double out = 0;
  ASSERT_EQ(tvk::addheursol(root, nullptr, x, 5, &out, &counter, 0.0), 0);
  ASSERT_EQ(tvk::flushsideeffects(root, nullptr, nullptr, nullptr, &counter), 0);
  ASSERT_EQ(tvk::hasincumbent(w), 1);
  ASSERT_EQ(solve(&root, r), 0);
  EXPECT_EQ(root->data->lpresult->lpstatus, TVK_UNBOUNDED);
  EXPECT_EQ(tvk::mipstatus(w), TVK_UNBOUNDED);
}

// The classification rules on read values (no incumbent, no search
// cutoff).
TEST_F(Relax, ClassificationTable) {
  struct Case {
    const char *what;
    int rootstatus, isroot, status;
    double v, used, relaxcutoff;
    int want;
    double bound;  // node bound after (from -1e100)
    int record;    // the record's status after
  } cases[] = {
      {"optimal", 2, 0, 2, 9, 1e101, 1e100, 2, -1e100, 1},
      {"cutoff by an installed cutoff", 2, 0, 6, 9.7, 9.5, 12, 11, 9.7, 1},
      {"cutoff by an installed cutoff at its value", 2, 0, 6, 9.7, 9.5, 9.7, 6, -1e100, 1},
      {"cutoff of the relaxation alone", 2, 0, 6, 10, 1e101, 10, 6, -1e100, 1},
      {"inf or unbd at a node after an optimal root", 2, 0, 4, -1e100, 1e101, 1e100, 3, -1e100, 1},
      {"unbounded at a node after an optimal root", 2, 0, 5, -1e100, 1e101, 1e100, 12, -1e100, 1},
      {"first root optimal", 0, 1, 2, 9, 1e101, 1e100, 2, -1e100, 1},
      {"first root unbounded without incumbent", 0, 1, 5, -1e100, 1e101, 1e100, 4, -1e100, 4},
      {"first root inf or unbd", -1, 1, 4, -1e100, 1e101, 1e100, 4, -1e100, 4},
      {"node unbounded before the root is known", -1, 0, 5, -1e100, 1e101, 1e100, 5, -1e100, 1},
  };
  for (const Case &k : cases) {
    MipWork *w = knapsack();
    w->rootlpstatus = k.rootstatus;
    double bound = -1e100;
    EXPECT_EQ(tvk::classifyrelaxstatus(w, k.isroot, k.status, k.v, k.used, k.relaxcutoff, &bound), k.want) << k.what;
    EXPECT_EQ(bound, k.bound) << k.what;
    EXPECT_EQ(tvk::mipstatus(w), k.record) << k.what;
  }
}

// Against a search cutoff of 10: an LP value at or above it is cut off, or
// interrupted with the bound max(installed cutoff, value) when the
// relaxation's own cutoff lay above the value.
TEST_F(Relax, ClassificationAgainstTheSearchCutoff) {
  struct Case {
    const char *what;
    int status;
    double v, used, relaxcutoff;
    int want;
    double bound;
  } cases[] = {
      {"below", 2, 9.9, 1e101, 10, 2, -1e100},
      {"at", 2, 10, 1e101, 10, 6, -1e100},
      {"above, no installed cutoff", 2, 11, 1e101, 12, 6, -1e100},
      {"above an installed cutoff", 2, 11, 10.5, 12, 11, 11},
      {"above, relaxation cutoff not above", 2, 11, 10.5, 11, 6, -1e100},
      {"installed cutoff above the value", 2, 11, 11.5, 12, 11, 11.5},
  };
  for (const Case &k : cases) {
    MipWork *w = knapsack();
    ASSERT_EQ(tvk::newsolpool(w), 0);
    ASSERT_EQ(tvk::setpoolcutoff(E(w), w->solpool, 10.0), 0);
    ASSERT_EQ(tvk::getcutoff(w), 10.0);
    w->rootlpstatus = TVK_OPTIMAL;
    double bound = -1e100;
    EXPECT_EQ(tvk::classifyrelaxstatus(w, 0, k.status, k.v, k.used, k.relaxcutoff, &bound), k.want) << k.what;
    EXPECT_EQ(bound, k.bound) << k.what;
  }
}

// The learned node simplex: the default until ten dual solves of twenty
// iterations or more are recorded, then the cheaper dual pricing, and the
// primal simplex once it is clearly cheaper, first as a trial under a work
// limit. The same statistics always give the same choice.
TEST_F(Relax, LearnedChoiceIsDeterministic) {
  MipWork *w = knapsack();
  auto stats = [](double n0, double it0, double w0, double n1, double w1, double n2, double w2) {
    std::vector<double> s(tvk::NUM_MIP_STATS, 0.0);
    s[239] = n0, s[240] = n1, s[241] = n2;
    s[242] = it0;
    s[245] = w0, s[246] = w1, s[247] = w2;
    return s;
  };
  struct Case {
    const char *what;
    int warmcode, nodemethod;
    std::vector<double> s;
    int k, method, pricing;
    double limit;
    int fallback;
  } cases[] = {
      {"nine solves: default dual", 1, -1, stats(9, 9000, 9e6, 0, 0, 0, 0), 0, 1, -1, 1e100, -1},
      {"nine solves: default primal", 0, -1, stats(9, 9000, 9e6, 0, 0, 0, 0), 2, 0, -1, 1e100, -1},
      {"ten of 19 iterations: default", 1, -1, stats(10, 190, 1e6, 0, 0, 0, 0), 0, 1, -1, 1e100, -1},
      {"dual cheapest", 1, -1, stats(20, 2000, 2e6, 10, 1e9, 10, 1e9), 0, 1, -1, 1e100, -1},
      {"dual pricing 2 cheaper", 1, -1, stats(20, 2000, 2e7, 20, 1e6, 10, 1e9), 1, 1, 2, 1e100, -1},
      {"an untried primal is tried under a limit", 1, -1, stats(20, 80000, 2e8, 10, 1e9, 0, 0), 2, 0, -1, 3e7, 0},
      {"no primal for NodeMethod 1", 1, 1, stats(20, 80000, 2e8, 10, 1e9, 0, 0), 0, 1, -1, 1e100, -1},
  };
  for (const Case &k : cases) {
    for (int rep = 0; rep < 2; rep++) {
      tvk::LearnedChoice ch{};
      tvk::learnnodemethod(w, k.warmcode, k.nodemethod, k.s.data(), &ch);
      EXPECT_EQ(ch.k, k.k) << k.what;
      EXPECT_EQ(ch.method, k.method) << k.what;
      EXPECT_EQ(ch.pricing, k.pricing) << k.what;
      EXPECT_EQ(ch.worklimit, k.limit) << k.what;
      EXPECT_EQ(ch.fallback, k.fallback) << k.what;
    }
  }
}

// Learned warm solves are recorded by the index of the simplex they ran.
TEST_F(Relax, LearnedSolvesAreRecorded) {
  MipWork *w = knapsack();
  MipRelax *r = relaxof(w);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r, 1), 0);
  EXPECT_EQ(w->stats[239], 0);  // a cold solve is not learned
  NodeHandle *c = childof(root, w);
  c->data->ub[0] = 2;
  ASSERT_EQ(tvk::relaxsetnodebounds(c, r, &counter), 0);
  ASSERT_EQ(solve(&c, r, 1), 0);
  EXPECT_NEAR(c->data->lpobj, -18.0, 1e-9);
  EXPECT_EQ(w->stats[239], 1);
  EXPECT_EQ(w->stats[242], c->data->lpresult->itercount);
  EXPECT_GT(w->stats[245], 0);
  EXPECT_EQ(w->stats[240] + w->stats[241], 0);
}

// Global bounds from an infeasibility proof. With x, y in [0, 10] (x
// integer, y continuous) the proof 2x + 4y <= 5.99999 leaves 2x at most
// 5.99999, so x <= 2.999995 rounds to 3, and y <= 1.4999975.
TEST_F(Relax, InfeasibilityProofBounds) {
  MipWork *w = record(load(1, 2, {1, 1}, "<", {100}, {1, 1}, {0, 0}, {10, 10}, "IC"));
  const int32_t ind[2] = {0, 1};
  const double val[2] = {2, 4};
  int count = -1;
  int32_t cols[2];
  char senses[2];
  double values[2];
  ASSERT_EQ(tvk::proofglobalbounds(w, 2, ind, val, 1.0, 5.99999, &count, cols, senses, values, &counter), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(senses[0], '<');
  EXPECT_EQ(values[0], 3.0);
  EXPECT_EQ(senses[1], '<');
  EXPECT_NEAR(values[1], 1.4999975, 1e-12);
  // With the sign -1 the row reads -2x - 4y <= -55: its least activity
  // -60 leaves a slack of 5, so x >= 10 - 5/2 (rounded up) and
  // y >= 10 - 5/4.
  ASSERT_EQ(tvk::proofglobalbounds(w, 2, ind, val, -1.0, 55.0, &count, cols, senses, values, &counter), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(senses[0], '>');
  EXPECT_EQ(values[0], 8.0);  // 10 - 5/2 = 7.5, rounded up
  EXPECT_EQ(senses[1], '>');
  EXPECT_NEAR(values[1], 8.75, 1e-12);  // 10 - 5/4
  // Entries at 1e-10 or less are left out.
  const double tiny[2] = {1e-11, 4};
  ASSERT_EQ(tvk::proofglobalbounds(w, 2, ind, tiny, 1.0, 2.0, &count, cols, senses, values, &counter), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cols[0], 1);
  EXPECT_NEAR(values[0], 0.5, 1e-12);
}

// With TORV_PAR_TREERESIDUALS 0.5 every second solve is sampled, the
// first at once; an optimal basic solution has residuals far below the
// tolerances.
TEST_F(Relax, ResidualSamples) {
  MipWork *w = knapsack();
  E(w)->TORV_PAR_TREERESIDUALS = 0.5;
  MipRelax *r = relaxof(w);
  NodeHandle *root = rootof(w);
  for (int k = 0; k < 3; k++) ASSERT_EQ(solve(&root, r), 0);
  EXPECT_EQ(w->stats[28], 2.0);
  EXPECT_EQ(w->stats[30] + w->stats[31] + w->stats[32] + w->stats[33], 2.0);
  EXPECT_EQ(w->stats[30], 2.0);
  EXPECT_EQ(w->stats[35], 2.0);
  EXPECT_LT(w->stats[2], 1e-8);
  EXPECT_LT(w->stats[3], 1e-8);
}

// Guide solutions: the held guide gives way to an offer of equal or
// better rank, an objective of 1e101 is evaluated, the merge of the rounds
// keeps the earliest of equal ranks, and nothing is stored once an
// incumbent exists.
TEST_F(Relax, GuideSolutions) {
  MipWork *w = knapsack();
  tvk::Env *e = E(w);
  const double a[2] = {1, 2}, b[2] = {2, 1}, c[2] = {0, 1};
  ASSERT_EQ(tvk::setguidesol(e, w, nullptr, a, 3, 1e101), 0);
  ASSERT_NE(w->guide, nullptr);
  EXPECT_EQ(w->guiderank, 3);
  EXPECT_EQ(w->guideobj, -13.0);  // the record's minimised objective
  ASSERT_EQ(tvk::setguidesol(e, w, nullptr, b, 4, 7.0), 0);
  EXPECT_EQ(w->guide[0], 1.0);  // a worse rank is refused
  ASSERT_EQ(tvk::setguidesol(e, w, nullptr, b, 3, 7.0), 0);
  EXPECT_EQ(w->guide[0], 2.0);  // an equal rank replaces
  EXPECT_EQ(w->guideobj, 7.0);
  double *vec = nullptr, obj = 0;
  int rank = 0;
  tvk::getguideslot(w, nullptr, &vec, &obj, &rank);
  EXPECT_EQ(vec, w->guide);
  EXPECT_EQ(rank, 3);

  // Merge in index order: worker 0 and 1 offer rank 1, worker 1 later.
  tvk::WorkerContext w0{}, w1{};
  w0.guiderank = w1.guiderank = tvk::NO_GUIDE_RANK;
  ASSERT_EQ(tvk::takeguidefromrecord(e, w, &w0), 0);
  ASSERT_NE(w0.guide, nullptr);
  EXPECT_EQ(w0.guiderank, 3);
  w0.guide[0] = 5, w0.guiderank = 1;
  w1.guide = tvk::envalloc<double>(e, 2);
  std::memcpy(w1.guide, c, sizeof c);
  w1.guiderank = 1;
  ASSERT_EQ(tvk::mergeworkerguide(e, w, &w0), 0);
  ASSERT_EQ(tvk::mergeworkerguide(e, w, &w1), 0);
  EXPECT_EQ(w->guide[0], 5.0);
  EXPECT_EQ(w->guiderank, 1);
  tvk::envfree(e, w0.guide);
  tvk::envfree(e, w1.guide);

  // Once an incumbent exists no guide is stored.
  ASSERT_EQ(tvk::newsolpool(w), 0);
  ASSERT_EQ(tvk::newboundset(w, &counter), 0);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(tvk::releasenode(e, root, nullptr, 6), 0);
  const double zero[2] = {0, 0};
  double out = 0;
  ASSERT_EQ(tvk::addheursol(root, nullptr, zero, 5, &out, &counter, 0.0), 0);
  ASSERT_EQ(tvk::flushsideeffects(root, nullptr, nullptr, nullptr, &counter), 0);
  ASSERT_EQ(tvk::hasincumbent(w), 1);
  ASSERT_EQ(tvk::setguidesol(e, w, nullptr, c, 0, 1e101), 0);
  EXPECT_EQ(w->guide[0], 5.0);
  EXPECT_EQ(w->guiderank, 1);

  // A model outside any search has no guide.
  TVKmodel *plain = load(1, 1, {1}, "<", {1}, {1}, {}, {}, "I");
  EXPECT_EQ(tvk::hasguidesol(M(plain)), 0);
  EXPECT_EQ(tvk::getguidesolrank(M(plain)), tvk::NO_GUIDE_RANK);
  double x[1] = {-1};
  int found = -1;
  EXPECT_EQ(tvk::getguidesol(E(w), M(plain), x, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(x[0], -1);
}

}  // namespace

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;

struct RelaxMore : MipTest {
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
  static TVKmodel *H(tvk::Model *m) { return reinterpret_cast<TVKmodel *>(m); }
  // min -5x - 4y (the relaxation of max 5x + 4y): 6x + 4y <= 24,
  // x + 2y <= 6, x and y integer and unbounded above.
  MipWork *knapsack() {
    TVKmodel *h = load(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {-5, -4}, {}, {}, "II");
    return record(h);
  }
  MipRelax *relaxof(MipWork *w) {
    MipRelax *r = nullptr;
    EXPECT_EQ(tvk::createrelax(w, 1, &r, 0, &counter), 0);
    if (r) relaxes.push_back(r);
    return r;
  }
  NodeHandle *rootof(MipWork *w) {
    NodeHandle *n = nullptr;
    EXPECT_EQ(tvk::createnode(nullptr, w, &n), 0);
    w->root = n;
    return n;
  }
  int solve(NodeHandle **node, MipRelax *r) {
    return tvk::solverelax(node, nullptr, r, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter);
  }
  // Appends the cut a . x <= rhs to the record's relaxation-cut list.
  void addlistcut(MipWork *w, std::vector<double> a, double rhs, int type, int origin) {
    if (!w->cutpool) {
      ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
    }
    tvk::CutPool *pool = w->cutpool;
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (size_t j = 0; j < a.size(); j++)
      if (a[j] != 0) {
        ind.push_back(static_cast<int32_t>(j));
        val.push_back(a[j]);
      }
    // Kept as written (not normalised), so that its scaling is the one
    // the coefficients ask for.
    tvk::CutRec *cut = nullptr;
    ASSERT_EQ(tvk::newcut(w, &cut, static_cast<int>(ind.size()), ind.data(), val.data(), '<', type, origin, rhs, 1.0,
                          0, 0, nullptr),
              0);
    ASSERT_EQ(tvk::appendcut(E(w), &pool->poollist, cut), 0);
    cut->relpos = pool->relaxlist.count;
    ASSERT_EQ(tvk::appendcut(E(w), &pool->relaxlist, cut), 0);
  }
};

// A relaxation stopped by its own cutoff (-22, against the LP optimum -21)
// leaves the simplex's reduced costs d and row prices p (the negated duals
// y, as in the node's relaxation results) in the node's proof buffer,
// unless the proof mode is off. They must form a dual-feasible point of
// the model data: d = c - A'y, d >= 0 on the columns bounded only below
// (at 0), y <= 0 on the '<' rows, and by weak duality b'y is at most the
// LP optimum.
TEST_F(RelaxMore, CutoffProofDuals) {
  const double c[2] = {-5, -4}, A[2][2] = {{6, 4}, {1, 2}}, b[2] = {24, 6};
  for (int mode : {-1, 1, 2, 0}) {
    MipWork *w = knapsack();
    ASSERT_NE(w, nullptr);
    w->levels[tvk::LVL_INFPROOFMODE] = mode;
    MipRelax *r = relaxof(w);
    tvk::relaxsetcutoff(r, -22.0);
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    EXPECT_EQ(root->data->lpresult->lpstatus, TVK_CUTOFF);
    EXPECT_EQ(root->data->status, tvk::NODE_CUTOFF);
    const double *v = root->data->lpresult->proofvals;
    if (mode == 0) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr) << mode;
    const double *d = v, y[2] = {-v[2], -v[3]};
    double bound = 0;
    for (int i = 0; i < 2; i++) {
      EXPECT_LE(y[i], 1e-9) << mode;
      bound += b[i] * y[i];
    }
    for (int j = 0; j < 2; j++) {
      EXPECT_NEAR(d[j], c[j] - A[0][j] * y[0] - A[1][j] * y[1], 1e-9) << mode;
      EXPECT_GE(d[j], -1e-9) << mode;
    }
    EXPECT_LE(bound, -21.0 + 1e-9) << mode;
  }
}

// Cut rows join a scaled relaxation under the scaling it has: the columns
// and old rows keep their factors and each new row gets a power of two
// that brings its largest scaled entry into (0.5, 1]. A user cut or lazy
// model row that needs a factor below 0.01 makes the LP scale afresh at
// its next solve. Every case then solves to the optimum of the cut LP:
// with x + y <= 4 (however written) the best point is x = 4, y = 0, value
// -20.
TEST_F(RelaxMore, CutRowsKeepTheScaling) {
  struct Case {
    const char *what;
    bool solvedfirst;
    double coef;
    int type, origin;
    bool kept;
  } cases[] = {
      {"plain cut", true, 1, 3, 0, true},
      {"never solved LP is scaled first", false, 1, 3, 0, true},
      {"plain cut needing a tiny factor", true, 1e5, 3, 0, true},
      {"user cut", true, 1, 0, 1, true},
      {"user cut needing a tiny factor", true, 1e5, 0, 1, false},
      {"lazy row needing a tiny factor", true, 1e5, 20, 0, false},
  };
  for (const Case &k : cases) {
    MipWork *w = knapsack();
    ASSERT_NE(w, nullptr);
    MipRelax *r = relaxof(w);
    NodeHandle *root = rootof(w);
    tvk::Model *lp = r->lpmodel;
    tvk::ProblemData *pd = lp->pdata;
    std::vector<double> cols, rows;
    if (k.solvedfirst) {
      ASSERT_EQ(solve(&root, r), 0);
      ASSERT_NEAR(root->data->lpobj, -21.0, 1e-9);
      ASSERT_NE(pd->colscale, nullptr) << k.what;
      cols.assign(pd->colscale, pd->colscale + 2);
      rows.assign(pd->rowscale, pd->rowscale + 2);
    }
    addlistcut(w, {k.coef, k.coef}, 4 * k.coef, k.type, k.origin);
    ASSERT_EQ(tvk::addrelaxcuts(w, lp, 1), 0) << k.what;
    pd = lp->pdata;
    ASSERT_EQ(pd->numconstrs, 3);
    EXPECT_EQ(pd->colscale, nullptr) << k.what;
    if (k.kept) {
      ASSERT_NE(pd->savedscale, nullptr) << k.what;
      ASSERT_EQ(pd->savedscalelen, 5) << k.what;
      const double *s = pd->savedscale;
      for (size_t j = 0; j < cols.size(); j++) EXPECT_EQ(s[j], cols[j]) << k.what;
      for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(s[2 + i], rows[i]) << k.what;
      int e = 0;
      EXPECT_EQ(std::frexp(s[4], &e), 0.5) << k.what;
      double big = std::max(std::fabs(s[0] * k.coef), std::fabs(s[1] * k.coef)) * s[4];
      EXPECT_GT(big, 0.5) << k.what;
      EXPECT_LE(big, 1.0) << k.what;
    } else {
      EXPECT_EQ(pd->savedscale, nullptr) << k.what;
    }
    std::vector<double> saved(pd->savedscale ? pd->savedscale : nullptr,
                              pd->savedscale ? pd->savedscale + 5 : nullptr);
    ASSERT_EQ(solve(&root, r), 0) << k.what;
    EXPECT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL) << k.what;
    EXPECT_NEAR(root->data->lpobj, -20.0, 1e-9) << k.what;
    EXPECT_NEAR(root->data->lpresult->x[0], 4.0, 1e-9) << k.what;
    EXPECT_NEAR(root->data->lpresult->x[1], 0.0, 1e-9) << k.what;
    if (k.kept) {
      ASSERT_NE(pd->colscale, nullptr) << k.what;
      for (int j = 0; j < 2; j++) EXPECT_EQ(pd->colscale[j], saved[j]) << k.what;
      for (int i = 0; i < 3; i++) EXPECT_EQ(pd->rowscale[i], saved[2 + i]) << k.what;
    }
  }
}

// Under IntegralityFocus a point that is integral only within IntFeasTol
// is not accepted when rounding it breaks a row. max x - 1000y with
// 1e6 x - 1e6 y <= 999995, x binary, 0 <= y <= 1: the relaxation puts x at
// 0.999995 (within IntFeasTol of 1) with y = 0, but x = 1 needs
// y >= 5e-6, so the optimum is x = 1, y = 5e-6, value 0.995. Without the
// focus the rounded-looking point may be taken as it is.
TEST_F(RelaxMore, IntegralityFocusBranchesOnRoundingViolations) {
  for (int focus : {1, 0}) {
    TVKmodel *h = nullptr;
    const int beg[2] = {0, 1}, len[2] = {1, 1}, ind[2] = {0, 0};
    const double val[2] = {1e6, -1e6}, obj[2] = {1, -1000}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[1] = {999995};
    ASSERT_EQ(TVKloadmodel(env, &h, "focus", 2, 1, -1, 0.0, obj, "<", rhs, beg, len, ind, val, lb, ub, "BC", nullptr,
                           nullptr),
              0);
    owned.push_back(h);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "IntegralityFocus", focus), 0);
    ASSERT_EQ(TVKsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int st = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    ASSERT_EQ(st, TVK_OPTIMAL) << focus;
    double z = 0, x[2];
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 2, x), 0);
    if (focus) {
      EXPECT_NEAR(z, 0.995, 1e-7);
      EXPECT_NEAR(x[0], 1.0, 1e-9);
      EXPECT_LE(1e6 * std::round(x[0]) - 1e6 * x[1], 999995 + 1e-5);
    } else {
      EXPECT_GE(z, 0.995 - 1e-7);
      EXPECT_LE(z, 0.999995 + 1e-7);
    }
  }
}

}  // namespace
