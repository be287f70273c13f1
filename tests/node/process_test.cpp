#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/relaxext.h"
#include "mip/relaxlp.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "mipsets/solpool.h"
#include "nodefixture.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "node/process.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "../symmetry/orbitrecord.h"
#include "torvek_c.h"

using namespace tvk;

// Node processing on small MIPs: the record's relaxation is an LP copy of
// its model with every column continuous, bound to the record as the
// search's relaxation record; one worker context runs the nodes in
// sequential search.
struct ProcessTest : NodeTest {
  MipRelax rel{};
  TVKmodel *lp = nullptr;
  WorkerContext *w = nullptr;
  WorkCounter counter{};
  int n = 0;

  void TearDown() override {
    freeworkerctx(&w);
    NodeTest::TearDown();
  }
  void build(int rows, int cols, std::vector<double> a, const char *s, std::vector<double> b, std::vector<double> c,
             std::vector<double> lb, std::vector<double> ub, const char *vt) {
    n = cols;
    TVKmodel *h = load(rows, cols, a, s, b, c, lb, ub, vt);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    std::string cont(static_cast<size_t>(cols), 'C');
    ASSERT_EQ(TVKsetcharattrarray(lp, "VType", 0, cols, cont.c_str()), 0);
    ASSERT_EQ(TVKupdatemodel(lp), 0);
    rel.mip = mip;
    rel.lpmodel = M(lp);
    rel.loadednode = -1;
    rel.coldmethod = rel.warmmethod = 1;
    rel.coldconc = rel.warmconc = -1;
    workcounterinit(&counter, 0);
    ASSERT_EQ(createworkerctx(mip, 0, &w, &counter), 0);
    for (int k = 0; k < 3; k++) ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &mip->pcosts[k]), 0);
    ASSERT_EQ(newcutpool(mip, &mip->cutpool), 0);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    // The running ranges of the relaxation values, as the record's set-up
    // makes them.
    mip->valmin = envalloc<double>(E(mip), 2 * static_cast<size_t>(cols) + rows);
    mip->valmax = mip->valmin + cols;
    mip->rowvalmin = mip->valmax + cols;
    for (int j = 0; j < cols; j++) {
      mip->valmin[j] = 1e30;
      mip->valmax[j] = -1e30;
    }
    for (int i = 0; i < rows; i++) mip->rowvalmin[i] = 1e30;
    setmipstatus(mip, 1);
    // Node propagation is tested with its own part.
    E(mip)->TORV_PAR_NODEPRE = 0;
  }
  NodeHandle *takenroot() {
    NodeHandle *r = makeroot();
    EXPECT_EQ(releasenode(E(mip), r, nullptr, 6), 0);
    return r;
  }
  // A child of a processed node with one branching bound on column j.
  NodeHandle *child(NodeHandle *parent, int j, char dir) {
    EXPECT_EQ(packnodebasis(parent), 0);
    NodeHandle *c = node(parent);
    double v = parent->data->lpresult->x[j];
    c->data->branchcol = j;
    c->data->branchdir = dir;
    c->data->branchval = v;
    double b = dir == '<' ? std::floor(v) : std::ceil(v);
    char sense[2] = {dir, 0};
    EXPECT_EQ(addbranchchgs(&c, nullptr, 1, &j, &b, sense, 1, nullptr), 0);
    EXPECT_EQ(releasenode(E(mip), c, nullptr, 6), 0);
    return c;
  }
};

// Each model is solved at its root; the node's status and relaxation value
// are those of the LP solved by hand.
struct RootCase {
  const char *name;
  std::vector<double> a;
  const char *sense;
  double rhs;
  std::vector<double> obj;
  int status;
  double lpobj;
};
const RootCase rootcases[] = {
    // x0 + x1 >= 3 over binaries: the LP is infeasible.
    {"infeasible", {1, 1}, ">", 3, {1, 1}, NODE_INFEASIBLE, 0},
    // min -x0 - x1 with x0 + x1 <= 2: the LP optimum (1, 1) is integral.
    {"integral", {1, 1}, "<", 2, {-1, -1}, NODE_INTFEAS, -2},
    // min -x0 - x1 with 2 x0 + 2 x1 <= 3: optimum -1.5 at a fractional point.
    {"branch", {2, 2}, "<", 3, {-1, -1}, NODE_BRANCH, -1.5},
};

struct ProcessRootTest : ProcessTest, ::testing::WithParamInterface<RootCase> {};

TEST_P(ProcessRootTest, Outcome) {
  const RootCase &t = GetParam();
  build(1, 2, t.a, t.sense, {t.rhs}, t.obj, {0, 0}, {1, 1}, "BB");
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  EXPECT_EQ(root->data->status, t.status);
  EXPECT_EQ(rel.loadednode, root->number);
  EXPECT_EQ(w->nodecount, 1);
  if (t.status == NODE_INFEASIBLE) {
    // The root of the search closed: no incumbent, so infeasible.
    EXPECT_EQ(mipstatus(mip), TVK_INFEASIBLE);
    return;
  }
  EXPECT_NEAR(root->data->lpobj, t.lpobj, 1e-9);
  const double *x = root->data->lpresult->x;
  ASSERT_NE(x, nullptr);
  EXPECT_NEAR(t.obj[0] * x[0] + t.obj[1] * x[1], t.lpobj, 1e-9);
  EXPECT_LE(t.a[0] * x[0] + t.a[1] * x[1], t.rhs + 1e-9);
  // The relaxation ranges took the point.
  for (int j = 0; j < 2; j++) {
    EXPECT_EQ(mip->valmin[j], x[j]);
    EXPECT_EQ(mip->valmax[j], x[j]);
  }
  EXPECT_EQ(mipstatus(mip), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, ProcessRootTest, ::testing::ValuesIn(rootcases),
                         [](const ::testing::TestParamInfo<RootCase> &i) { return std::string(i.param.name); });

// The node loop offers an integral node's relaxation point as a solution:
// it becomes the incumbent, found at that node.
TEST_F(ProcessTest, IntegralRootBecomesTheIncumbent) {
  build(1, 2, {1, 1}, "<", {2}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  ASSERT_EQ(newsolpool(mip), 0);
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  ASSERT_EQ(root->data->status, NODE_INTFEAS);
  ASSERT_EQ(addnodelpsol(root, w, root->data->lpresult->x, &counter, root->data->lpobj), 0);
  EXPECT_EQ(getincumbentobj(mip), -2.0);
  EXPECT_EQ(mip->solpool->incnode, root->number);
  const double *inc = getincumbentx(mip);
  ASSERT_NE(inc, nullptr);
  EXPECT_EQ(inc[0], 1.0);
  EXPECT_EQ(inc[1], 1.0);
  ASSERT_EQ(finishnode(mip, w, root, 0), 0);
  EXPECT_EQ(mipnodes(mip), 1);
}

// Without node propagation, a column whose local bounds cross the global
// ones makes the node infeasible before any relaxation solve.
TEST_F(ProcessTest, EmptyDomainPrunesBeforeTheSolve) {
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  NodeHandle *c = child(root, 0, '>');
  // A second change pushes column 0's upper bound below its new lower one.
  int j = 0;
  double v = -0.5;
  ASSERT_EQ(addbranchchgs(&c, nullptr, 1, &j, &v, "<", 1, nullptr), 0);
  double iters = w->itercount;
  ASSERT_EQ(processnode(&c, w, &rel), 0);
  EXPECT_EQ(c->data->status, NODE_INFEASIBLE);
  EXPECT_EQ(c->data->lpresult->itercount, 0);
  EXPECT_EQ(w->itercount, iters);
  EXPECT_EQ(mipstatus(mip), 1);  // a child closes nothing
  releasenode(E(mip), c, nullptr, 0);
}

// A node whose relaxation cannot beat the cutoff is pruned.
TEST_F(ProcessTest, AboveCutoffIsPruned) {
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  ASSERT_EQ(newsolpool(mip), 0);
  ASSERT_EQ(setpoolcutoff(E(mip), mip->solpool, -1.8), 0);
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  // The relaxation may stop at the cutoff, or its bound -1.5 is found above
  // it when the node is finished: either way the root is cut off, which
  // closes the search without an incumbent.
  int st = root->data->status;
  EXPECT_TRUE(st == NODE_CUTOFF || st == NODE_BRANCH) << st;
  ASSERT_EQ(finishnode(mip, w, root, 0), 0);
  EXPECT_EQ(mip->root, nullptr);  // freed
  EXPECT_EQ(mipstatus(mip), TVK_INFEASIBLE);
}

// The root branches; its two children are processed (the first loads only
// its own change into the LP, the second all its bounds) and every node is
// finished: node, iteration and pseudo-cost totals follow.
TEST_F(ProcessTest, ChildrenAndTotals) {
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  const double *x = root->data->lpresult->x;
  int j = std::fabs(x[0] - 0.5) < 1e-9 ? 0 : 1;  // the fractional column
  ASSERT_NEAR(x[j], 0.5, 1e-9);
  double iters = root->data->lpresult->itercount;
  NodeHandle *down = child(root, j, '<');
  NodeHandle *up = child(root, j, '>');
  ASSERT_EQ(finishnode(mip, w, root, 0), 0);  // kept: it has children
  EXPECT_EQ(mipnodes(mip), 1);
  // Down: x_j = 0, the other column at 1: objective -1, integral.
  ASSERT_EQ(processnode(&down, w, &rel), 0);
  EXPECT_EQ(down->data->status, NODE_INTFEAS);
  EXPECT_NEAR(down->data->lpobj, -1.0, 1e-9);
  // Up: x_j = 1, the other column at 0.5: objective -1.5, fractional.
  ASSERT_EQ(processnode(&up, w, &rel), 0);
  EXPECT_EQ(up->data->status, NODE_BRANCH);
  EXPECT_NEAR(up->data->lpobj, -1.5, 1e-9);
  EXPECT_NEAR(up->data->lpresult->x[j], 1.0, 1e-9);
  iters += down->data->lpresult->itercount + up->data->lpresult->itercount;
  EXPECT_EQ(w->itercount, iters);
  EXPECT_EQ(w->nodecount, 3);
  // Pseudo-costs: the down child rose by 0.5 over a change of -0.5, the up
  // child by 0; both at depth 1 without a cutoff.
  PseudoCostSet *pc = mip->pcosts[0];
  double wt = std::pow(0.8 / 2, 0.2);
  EXPECT_EQ(pc->downcount[j], 1);
  EXPECT_EQ(pc->upcount[j], 1);
  EXPECT_NEAR(pc->downsum[j], pcostunit(-0.5, wt * 0.5), 1e-9);
  EXPECT_NEAR(pc->upsum[j], pcostunit(0.5, 0.0), 1e-15);
  ASSERT_EQ(finishnode(mip, w, down, 1), 0);
  up->data->status = NODE_INFEASIBLE;  // pretend it was pruned
  ASSERT_EQ(finishnode(mip, w, up, 0), 0);
  EXPECT_EQ(mipnodes(mip), 3);
  EXPECT_EQ(mip->simplexiters, iters);
}

// With node propagation the up child of 2 x0 + 2 x1 <= 3 fixes the other
// binary at 0 before its solve: its relaxation is integral at -1 instead of
// fractional at -1.5.
TEST_F(ProcessTest, PropagationTightensTheChild) {
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  E(mip)->TORV_PAR_NODEPRE = 1;
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  int j = std::fabs(root->data->lpresult->x[0] - 0.5) < 1e-9 ? 0 : 1;
  NodeHandle *up = child(root, j, '>');
  ASSERT_EQ(processnode(&up, w, &rel), 0);
  EXPECT_EQ(up->data->status, NODE_INTFEAS);
  EXPECT_NEAR(up->data->lpobj, -1.0, 1e-9);
  EXPECT_EQ(up->data->ub[1 - j], 0.0);
  EXPECT_EQ(w->nodestats[NST_PROPAGATED], 2);
  EXPECT_EQ(w->nodestats[NST_PROPINFEASIBLE], 0);
  releasenode(E(mip), up, nullptr, 0);
}

// A node put back by its own side effects (its relaxation solution was
// offered and rejected) while it is the last open node of the search: the
// open-node set's bound is taken once the node is back in the set, so the
// search goes on instead of closing with the node still open.
TEST_F(ProcessTest, PutBackLastNodeKeepsTheSearchOpen) {
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  ASSERT_EQ(newnodeset(mip), 0);
  NodeSet *set = mip->nodeset;
  ASSERT_EQ(set->bestbound, -2.0);  // the trivial bound of min -x0 - x1
  NodeHandle *root = makeroot();
  root->data->status = NODE_REJECTED;
  root->data->lpobj = root->data->bound = -1.5;
  double number = root->number;
  ASSERT_EQ(finishnode(mip, w, root, 0), 0);
  ASSERT_EQ(set->heapcount, 1u);
  EXPECT_EQ(set->heap[0], root);
  EXPECT_EQ(root->data->status, NODE_OPEN);
  EXPECT_GT(root->number, number);
  EXPECT_EQ(set->bestbound, -1.5);
  EXPECT_EQ(set->openbound, -1.5);
  EXPECT_EQ(checkmiplimits(mip, &counter), 1);
  EXPECT_EQ(mipnodes(mip), 1);
  mip->root = nullptr;  // the open-node set frees it with the record
}

// Putting nodes back: an interrupted node below the cutoff joins the
// open-node set with a new number, one that cannot beat the cutoff (no
// incumbent: only an infinite bound) is freed, a copy child (status 10)
// joins the worker's own list, and a node of another status stays with the
// caller.
TEST_F(ProcessTest, RequeueByStatus) {
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB");
  ASSERT_EQ(newnodeset(mip), 0);
  NodeHandle *root = makeroot();
  NodeHandle *a = node(root), *b = node(root), *c = node(root), *d = node(root);
  ASSERT_EQ(root->refs, 4);
  a->data->status = NODE_INTERRUPTED;
  a->data->bound = -0.5;
  a->worker = 0;
  a->sequence = 3;
  double number = a->number;
  NodeHandle *h = a;
  ASSERT_EQ(requeuenode(&h, mip, w), 0);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(mip->nodeset->heapcount, 1u);
  EXPECT_EQ(mip->nodeset->heap[0], a);
  EXPECT_EQ(a->data->status, NODE_OPEN);
  EXPECT_GT(a->number, number);
  EXPECT_EQ(a->worker, -1);
  EXPECT_EQ(a->sequence, 0);
  EXPECT_EQ(a->data->releaselevel, 4);
  d->data->status = NODE_INTERRUPTED;
  d->data->bound = 1e100;
  h = d;
  ASSERT_EQ(requeuenode(&h, mip, w), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(root->refs, 3);  // d was freed
  b->data->status = NODE_REQUEUED;
  b->data->bound = -1.5;
  number = b->number;
  h = b;
  ASSERT_EQ(requeuenode(&h, mip, w), 0);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(w->newcount, 1);
  EXPECT_EQ(w->newlist[0], b);
  EXPECT_EQ(b->data->status, NODE_REQUEUED);
  EXPECT_GT(b->number, number);
  EXPECT_EQ(mip->nodeset->heapcount, 1u);
  c->data->status = NODE_BRANCH;
  h = c;
  ASSERT_EQ(requeuenode(&h, mip, w), 0);
  EXPECT_EQ(h, c);
  w->newlist[0] = nullptr;
  w->newcount = 0;
  releasenode(E(mip), b, nullptr, 0);
  releasenode(E(mip), c, nullptr, 0);
}

// Bound changes that processing added to a node stay only when they cut off
// the relaxation point or leave a markedly smaller domain than the parent's;
// the branching change before them and the fix lists stay as they are.
TEST_F(ProcessTest, WeakBoundChangesAreTrimmed) {
  build(1, 3, {1, 1, 1}, "<", {30}, {1, 1, 1}, {0, 0, 0}, {10, 10, 10}, "III");
  E(mip)->TORV_PAR_LOCALBDTHR = 0.8;
  NodeHandle *root = makeroot();
  NodeHandle *c = node(root);
  int cols[5] = {0, 1, 2, 0, 1};
  double vals[5] = {8, 2, 9.5, 2, 0};
  ASSERT_EQ(addbranchchgs(&c, nullptr, 1, cols, vals, "<", 1, nullptr), 0);
  ASSERT_EQ(releasenode(E(mip), c, nullptr, 6), 0);
  ASSERT_EQ(buildnodebounds(c, &rel, nullptr), 0);
  // Found while processing: x1 >= 2 (cuts off x1 = 0.5, kept), x2 <= 9.5
  // (leaves 95% of [0, 10], dropped), x0 >= 2 (leaves 80%, kept), x1 <= 0
  // (a fix list entry).
  ASSERT_EQ(addbranchchgs(&c, nullptr, 4, cols + 1, vals + 1, "><><", 1, nullptr), 0);
  ASSERT_EQ(c->nchg, 4);
  ASSERT_EQ(c->nfix0, 1);
  std::vector<double> x = {5, 0.5, 3};
  c->data->lpresult->x = x.data();
  c->data->status = NODE_BRANCH;
  ASSERT_EQ(postsolvenode(&c, w, &rel, 1), 0);
  c->data->lpresult->x = nullptr;
  ASSERT_EQ(c->nchg, 3);
  const BoundChange *k = nodechgs(c);
  EXPECT_EQ(k[0].col, 0);
  EXPECT_EQ(k[0].sense, '<');
  EXPECT_EQ(k[0].value, 8);
  EXPECT_EQ(k[1].col, 1);
  EXPECT_EQ(k[1].sense, '>');
  EXPECT_EQ(k[1].value, 2);
  EXPECT_EQ(k[2].col, 0);
  EXPECT_EQ(k[2].value, 2);
  ASSERT_EQ(c->nfix0, 1);
  EXPECT_EQ(nodefix0(c)[0], 1);
  // The local bounds keep the dropped change.
  EXPECT_EQ(c->data->ub[2], 9.5);
  releasenode(E(mip), c, nullptr, 0);
}

// Dynamic rows at the start of a dive: x0 + x1 + x2 <= 10 cannot bind over
// binaries and leaves the LP; 2 x0 + 2 x1 <= 3 binds and stays. Switched
// off, nothing leaves.
TEST_F(ProcessTest, RowsThatCannotBindLeaveTheLpAtADiveStart) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    build(2, 3, {2, 2, 0, 1, 1, 1}, "<<", {3, 10}, {-1, -1, 0}, {0, 0, 0}, {1, 1, 1}, "BBB");
    E(mip)->TORV_PAR_DYNAMICROWS = on;
    NodeHandle *root = takenroot();
    ASSERT_EQ(processnode(&root, w, &rel), 0);
    ASSERT_EQ(root->data->status, NODE_BRANCH);
    EXPECT_NEAR(root->data->lpobj, -1.5, 1e-9);
    int count = -1;
    const int32_t *rows = getdynrows(M(lp), &count);
    if (on) {
      ASSERT_EQ(count, 1);
      EXPECT_EQ(rows[0], 1);
    } else {
      EXPECT_EQ(count, 0);
    }
    // The LP keeps both rows by index.
    EXPECT_EQ(M(lp)->pdata->numconstrs, 2);
    releasenode(E(mip), root, nullptr, 0);
    mip->root = nullptr;
    freeworkerctx(&w);
  }
}

// After a restart the node's separator cuts are tried on the LP first: a
// cut that raises the objective goes on to the pool, a cut that only moves
// the point along the optimal face is dropped and ends the node's cut loop.
// Either way the LP has its own rows again afterwards.
TEST_F(ProcessTest, CutsAreTriedOnTheLpAfterARestart) {
  for (bool strong : {true, false}) {
    SCOPED_TRACE(strong);
    // min -x0 - x1 - x2, 2 (x0 + x1 + x2) <= 5 over binaries: -2.5.
    build(1, 3, {2, 2, 2}, "<", {5}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB");
    NodeHandle *root = takenroot();
    ASSERT_EQ(processnode(&root, w, &rel), 0);
    ASSERT_EQ(root->data->status, NODE_BRANCH);
    const double *x = root->data->lpresult->x;
    int j = 0;
    while (j < 3 && std::fabs(x[j] - std::round(x[j])) < 1e-9) j++;
    ASSERT_LT(j, 3);
    NodeHandle *c = child(root, j, '>');
    ASSERT_EQ(processnode(&c, w, &rel), 0);
    ASSERT_EQ(c->data->status, NODE_BRANCH);
    ASSERT_NEAR(c->data->lpobj, -2.5, 1e-9);
    // The two others at 1 and 0.5: a the one at 1, b the fractional one.
    const double *y = c->data->lpresult->x;
    int a = -1, b = -1;
    for (int k = 0; k < 3; k++)
      if (k != j) (std::fabs(y[k] - 1) < 1e-9 ? a : b) = k;
    ASSERT_TRUE(a >= 0 && b >= 0);
    MipWork *top = mip->top ? mip->top : mip;
    top->restarts = 1;
    mip->rootlpdone = 1;
    // The root rose by cuts after its first solve; the record keeps both
    // values, and its running root objective is the final one.
    mip->rootpair[0] = -3;
    mip->rootpair[1] = mip->rootlpobj = root->data->lpobj;
    mip->skipcuts = 1;    // only the cut given here
    c->data->cutsallowed = 1;
    ASSERT_EQ(newsideeffects(c), 0);
    // Strong: x0 + x1 + x2 <= 2 (trial optimum -2). Weak: x_a - x_b <= 0,
    // met by x_a = x_b = 0.75 at the same objective.
    std::vector<int32_t> ind = strong ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{a, b};
    std::vector<double> val = strong ? std::vector<double>{1, 1, 1} : std::vector<double>{1, -1};
    if (!strong && ind[0] > ind[1]) {
      std::swap(ind[0], ind[1]);
      std::swap(val[0], val[1]);
    }
    ASSERT_EQ(addsepcut(c, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 7, 0, 0, strong ? 2.0 : 0.0,
                        1.0, 0, nullptr),
              0);
    int rows = M(lp)->pdata->numconstrs;
    ASSERT_EQ(postsolvenode(&c, w, &rel, c->nchg), 0);
    EXPECT_EQ(M(lp)->pdata->numconstrs, rows);
    EXPECT_EQ(c->data->cutsallowed, strong ? 1 : 0);
    EXPECT_EQ(mip->cutpool->poollist.count, strong ? 1 : 0);
    EXPECT_EQ(c->data->status, NODE_BRANCH);
    EXPECT_NEAR(c->data->lpobj, -2.5, 1e-9);  // the node re-solved without the trial rows
    releasenode(E(mip), c, nullptr, 0);
    mip->root = nullptr;
    freeworkerctx(&w);
  }
}

// An infeasible relaxation with a proof: the proof row (here x0 + x1 + x2
// >= 2, which the child's x0 = x1 = 0 violates) joins the worker's
// conflict rows.
TEST_F(ProcessTest, AnInfeasibilityProofBecomesAConflictRow) {
  build(1, 3, {1, 1, 1}, ">", {2}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB");
  mip->levels[LVL_INFPROOFMODE] = 1;
  NodeHandle *root = makeroot();
  NodeHandle *c = node(root);
  int cols[2] = {0, 1};
  double zero[2] = {0, 0};
  ASSERT_EQ(addbranchchgs(&c, nullptr, 2, cols, zero, "<<", 1, nullptr), 0);
  ASSERT_EQ(releasenode(E(mip), c, nullptr, 6), 0);
  ASSERT_EQ(buildnodebounds(c, &rel, nullptr), 0);
  NodeLpResult *r = c->data->lpresult;
  ASSERT_NE(r, nullptr);
  r->lpstatus = TVK_INFEASIBLE;
  r->proofrow = 0;
  r->proofnorm = 1.0;
  r->proofsense = -1;  // an at-least row
  r->proofrhs = 2.0;
  r->proofvals = envalloc<double>(E(mip), 3);
  for (int k = 0; k < 3; k++) r->proofvals[k] = 1.0;
  c->data->status = NODE_INFEASIBLE;
  ASSERT_EQ(postsolvenode(&c, w, &rel, c->nchg), 0);
  ASSERT_NE(w->proofcache.rows, nullptr);
  int rows = getconssetnrows(w->proofcache.rows);
  ASSERT_EQ(rows, 1);
  double rhs = 0;
  int len = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  ASSERT_EQ(getconssetrow(w->proofcache.rows, 0, &rhs, &len, &ind, &val, nullptr, nullptr), 0);
  // Valid at the model's points, violated by the child's bounds.
  auto lhs = [&](const double *x) {
    double s = 0;
    for (int t = 0; t < len; t++) s += val[t] * x[ind[t]];
    return s;
  };
  for (int p = 0; p < 8; p++) {
    double x[3] = {double(p & 1), double(p >> 1 & 1), double(p >> 2 & 1)};
    if (x[0] + x[1] + x[2] >= 2) {
      EXPECT_LE(lhs(x), rhs + 1e-9) << p;
    }
  }
  double minact = 0;
  for (int t = 0; t < len; t++) minact += val[t] * (val[t] > 0 ? c->data->lb[ind[t]] : c->data->ub[ind[t]]);
  EXPECT_GT(minact, rhs + 1e-6);
  releasenode(E(mip), c, nullptr, 0);
}

// Probing a fractional binary x0 on the global bounds, by what the model's
// rows force under x0 = 0 and x0 = 1 (columns 1.. are binaries b or a
// continuous y in [0, 10]).
TEST_F(ProcessTest, ProbingOnBinariesLearnsWhatHoldsGlobally) {
  struct Case {
    const char *what;
    int rows, cols;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    const char *vtype;
    int status;           // the node's status afterwards
    int col;              // a column whose global bounds are checked
    double lb, ub;        // its global bounds afterwards
    int implcol;          // a column with an implication of x0 (-1 none)
    int implvalue;        // the x0 value it belongs to
    char implsense;
    double implbound;
  } cases[] = {
      // x0 = 0 forces b1 = b2 = 1 against b1 + b2 <= 1: x0 = 1.
      {"down side fails", 3, 3, {1, 1, 0, 1, 0, 1, 0, 1, 1}, ">><", {1, 1, 1}, "BBB", NODE_BRANCH, 0, 1, 1, -1, 0, 0, 0},
      // ... and x0 = 1 forces b3 = b4 = 0 against b3 + b4 >= 1: no point.
      {"both sides fail", 6, 5, {1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0,
                                 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1},
       ">><<<>", {1, 1, 1, 1, 1, 1}, "BBBBB", NODE_INFEASIBLE, -1, 0, 0, -1, 0, 0, 0},
      // y >= 2 - 2 x0 and y >= 2 x0: y >= 2 on both sides.
      {"common bound", 2, 2, {2, 1, -2, 1}, ">>", {2, 0}, "BC", NODE_BRANCH, 1, 2, 10, -1, 0, 0, 0},
      // y <= 5 x0: x0 = 0 implies y <= 0; globally only y <= 5 holds.
      {"implication", 1, 2, {-5, 1}, "<", {0}, "BC", NODE_BRANCH, 1, 0, 5, 1, 0, '<', 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> lb(k.cols, 0.0), ub(k.cols, 1.0);
    for (int j = 0; j < k.cols; j++)
      if (k.vtype[j] == 'C') ub[j] = 10;
    build(k.rows, k.cols, k.a, k.sense, k.rhs, std::vector<double>(k.cols, 0.0), lb, ub, k.vtype);
    NodeHandle *root = makeroot();
    ASSERT_EQ(newnodelpresult(root), 0);
    NodeLpResult *r = root->data->lpresult;
    std::vector<double> x(2 * k.cols + k.rows, 0.5);
    int32_t frac = 0;
    r->x = x.data();
    r->nfrac = 1;
    r->fraclist = &frac;
    root->data->status = NODE_BRANCH;
    ASSERT_EQ(probebinaries(root, w, &counter), 0);
    r->x = nullptr;
    r->fraclist = nullptr;
    r->nfrac = 0;
    EXPECT_EQ(root->data->status, k.status);
    if (k.col >= 0) {
      EXPECT_NEAR(getgloballb(mip)[k.col], k.lb, 1e-9);
      EXPECT_NEAR(getglobalub(mip)[k.col], k.ub, 1e-9);
    }
    if (k.implcol >= 0) {
      bool found = false;
      const BoundSet *bs = mip->bounds;
      for (int t = 0; t < bs->implcount; t++) {
        const Implication &im = bs->impls[t];
        if (im.bin == 0 && im.col == k.implcol && im.value == k.implvalue && im.sense == k.implsense)
          found = std::fabs(im.bound - k.implbound) < 1e-9;
      }
      EXPECT_TRUE(found);
    }
    // Both directions of x0 have one inference observation each.
    const PseudoCostSet *sc = mip->pcosts[2];
    EXPECT_EQ(sc->downcount[0], 1);
    EXPECT_EQ(sc->upcount[0], 1);
    releasenode(E(mip), root, nullptr, 0);
    mip->root = nullptr;
    freeworkerctx(&w);
  }
}

// An implication that probing finds again is not recorded twice; a weaker
// known one (y <= 3) does not stop the stronger (y <= 0).
TEST_F(ProcessTest, ProbingSkipsImplicationsAlreadyKnown) {
  for (double known : {0.0, 3.0}) {
    SCOPED_TRACE(known);
    // y <= 5 x0 over x0 binary, y in [0, 10].
    build(1, 2, {-5, 1}, "<", {0}, {0, 0}, {0, 0}, {1, 10}, "BC");
    ASSERT_EQ(addimplbd(mip, 0, 0, 1, '<', known), 0);
    NodeHandle *root = makeroot();
    ASSERT_EQ(newnodelpresult(root), 0);
    NodeLpResult *r = root->data->lpresult;
    std::vector<double> x(5, 0.5);
    int32_t frac = 0;
    r->x = x.data();
    r->nfrac = 1;
    r->fraclist = &frac;
    root->data->status = NODE_BRANCH;
    ASSERT_EQ(probebinaries(root, w, &counter), 0);
    r->x = nullptr;
    r->fraclist = nullptr;
    r->nfrac = 0;
    int count = 0;
    double best = 1e100;
    const BoundSet *bs = mip->bounds;
    for (int t = 0; t < bs->implcount; t++) {
      const Implication &im = bs->impls[t];
      if (im.bin == 0 && im.col == 1 && im.value == 0 && im.sense == '<') {
        count++;
        best = std::min(best, im.bound);
      }
    }
    EXPECT_EQ(best, 0.0);
    if (known == 0.0) {
      EXPECT_EQ(count, 1);
    }
    releasenode(E(mip), root, nullptr, 0);
    mip->root = nullptr;
    freeworkerctx(&w);
  }
}

// min -(x0 + x1 + x2) with 2 (x0 + x1 + x2) <= 3 and the three binaries
// one orbit: the child that branches a fractional member down fixes the
// whole orbit at 0 before its solve, so its relaxation is integral at 0
// instead of fractional at -1.5. The node keeps the orbit labels.
TEST_F(ProcessTest, BranchingAMemberDownFixesItsOrbit) {
  build(1, 3, {2, 2, 2}, "<", {3}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB");
  mip->symmetry = orbitrecord(E(mip), {0, 0, 0});
  ASSERT_NE(mip->symmetry, nullptr);
  NodeHandle *root = takenroot();
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  ASSERT_NE(root->data->orbits, nullptr);
  const double *x = root->data->lpresult->x;
  int j = 0;
  while (j < 3 && std::fabs(x[j] - std::round(x[j])) < 1e-9) j++;
  ASSERT_LT(j, 3);
  NodeHandle *down = child(root, j, '<');
  ASSERT_EQ(processnode(&down, w, &rel), 0);
  EXPECT_EQ(down->data->status, NODE_INTFEAS);
  EXPECT_NEAR(down->data->lpobj, 0.0, 1e-9);
  for (int k = 0; k < 3; k++) EXPECT_EQ(down->data->ub[k], 0.0) << k;
  ASSERT_NE(down->data->orbits, nullptr);
  EXPECT_EQ(down->data->orbits[0], down->data->orbits[2]);
  releasenode(E(mip), down, nullptr, 0);
}
