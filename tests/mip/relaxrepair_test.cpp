// The checks and repairs around a relaxation solve: the violation of the
// search's own cut rows at an LP point, the homogeneous-barrier copy of a
// node whose discrete decisions are all made, and the progress trace of
// the search's bound.
#include <cmath>
#include <string>
#include <vector>

#include "mip/progtrace.h"
#include "mip/relaxlp.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"
#include "node/node.h"
#include "runtime/vtime.h"

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;
using namespace tvktest;

struct Repair : RelaxTest {
  // A cut a . x <= rhs in the pool, and in the relaxation list when inlp.
  void addcut(MipWork *w, const std::vector<double> &a, double rhs, int type, int origin, bool inlp) {
    if (!w->cutpool) {
      ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
    }
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (size_t j = 0; j < a.size(); j++)
      if (a[j] != 0) {
        ind.push_back(static_cast<int32_t>(j));
        val.push_back(a[j]);
      }
    tvk::CutRec *cut = nullptr;
    ASSERT_EQ(tvk::newcut(w, &cut, static_cast<int>(ind.size()), ind.data(), val.data(), '<', type, origin, rhs, 1.0,
                          0, 0, nullptr),
              0);
    tvk::CutPool *pool = w->cutpool;
    ASSERT_EQ(tvk::appendcut(E(w), &pool->poollist, cut), 0);
    if (inlp) {
      cut->relpos = pool->relaxlist.count;
      ASSERT_EQ(tvk::appendcut(E(w), &pool->relaxlist, cut), 0);
    }
  }
};

// A cut row of the LP violated at the point, while no cut outside the LP
// is, says that the LP solve missed its own rows.
TEST_F(Repair, CutRowsViolatedByTheLpPoint) {
  const double tol = 1e-6;
  struct Case {
    const char *what;
    double inlprhs, outrhs;  // x + y <= inlprhs (an LP row), x - y <= outrhs (outside)
    bool violated;
  } cases[] = {
      {"LP row violated", 1.9, 10, true},
      {"LP row violated and a pool cut outside too", 1.9, -0.5, false},
      {"nothing violated", 2.5, 10, false},
      {"only the cut outside", 2.5, -0.5, false},
      {"LP row violated within the tolerance", 2 - 0.5 * tol, 10, false},
  };
  const double x[2] = {1, 1};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    MipWork *w = record(load(1, 2, {1, 1}, "<", {5}, {1, 1}, {0, 0}, {3, 3}, "II"));
    ASSERT_NE(w, nullptr);
    addcut(w, {1, 1}, k.inlprhs, 3, 0, true);
    addcut(w, {1, -1}, k.outrhs, 3, 0, false);
    EXPECT_EQ(tvk::cutlistviolated(w, x, tol), k.violated);
  }
  MipWork *w = record(load(1, 2, {1, 1}, "<", {5}, {1, 1}, {0, 0}, {3, 3}, "II"));
  EXPECT_FALSE(tvk::cutlistviolated(w, x, tol));  // no pool
}

// min x + y + z over x + y + z >= 1.5 (x, y integer in [0, 3], z >= 0),
// with the search's cut -z <= -0.7 and a user cut x + z <= 10 as LP rows.
// At a node with x = 1, y = 0 the copy drops the search's cut and solves
// to z = 0.5 (value 1.5); the result covers the relaxation's three rows,
// the dropped one with its slack -0.7 + 0.5 = -0.2, and keeps no basis.
TEST_F(Repair, BarrierCopyOfADecidedNode) {
  MipWork *w = record(load(1, 3, {1, 1, 1}, ">", {1.5}, {1, 1, 1}, {0, 0, 0}, {3, 3, 1e30}, "IIC"));
  ASSERT_NE(w, nullptr);
  addcut(w, {0, 0, -1}, -0.7, 3, 0, true);
  addcut(w, {1, 0, 1}, 10, 0, 1, true);
  MipRelax *r = nullptr;
  ASSERT_EQ(tvk::createrelax(w, 1, &r, 0, &counter), 0);
  relaxes.push_back(r);
  ASSERT_EQ(tvk::addrelaxcuts(w, r->lpmodel, 1), 0);
  ASSERT_EQ(r->lpmodel->pdata->numconstrs, 3);
  NodeHandle *root = nullptr;
  ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
  w->root = root;
  NodeHandle *c = nullptr;
  ASSERT_EQ(tvk::createnode(root, w, &c), 0);
  nodes.push_back(c);
  tvk::NodeData *d = c->data;
  d->lb = tvk::envalloc<double>(E(w), 6);
  d->ub = d->lb + 3;
  const double lb[3] = {1, 0, 0}, ub[3] = {1, 0, 1e100};
  for (int j = 0; j < 3; j++) {
    d->lb[j] = lb[j];
    d->ub[j] = ub[j];
  }
  int decided = -1;
  ASSERT_EQ(tvk::nodedecided(w, d->lb, d->ub, &decided), 0);
  EXPECT_EQ(decided, 1);
  ASSERT_EQ(tvk::newnodelpresult(c), 0);
  ASSERT_EQ(tvk::repairnodebybarrier(&c, r, 1e101, &counter), 0);
  const tvk::NodeLpResult *res = c->data->lpresult;
  ASSERT_EQ(res->lpstatus, TVK_OPTIMAL);
  EXPECT_NEAR(c->data->lpobj, 1.5, 1e-6);
  EXPECT_NEAR(res->x[0], 1, 1e-6);
  EXPECT_NEAR(res->x[1], 0, 1e-6);
  EXPECT_NEAR(res->x[2], 0.5, 1e-6);
  EXPECT_NEAR(res->slack[0], 1.5 - 1.5, 1e-6);
  EXPECT_NEAR(res->slack[1], -0.2, 1e-6);
  EXPECT_NEAR(res->slack[2], 10 - 1.5, 1e-6);
  EXPECT_EQ(c->data->colstat, nullptr);
  EXPECT_EQ(c->data->basisrows, 0);
  // The relaxation itself keeps its rows and bounds.
  EXPECT_EQ(r->lpmodel->pdata->numconstrs, 3);

  // A node with an integer column still free is not decided.
  d->ub[1] = 3;
  ASSERT_EQ(tvk::nodedecided(w, d->lb, d->ub, &decided), 0);
  EXPECT_EQ(decided, 0);
}

// Samples are kept when they are the first, raise the bound by more than
// 1e-10 or start a new phase, capped by the incumbent and never more than
// the cap.
TEST_F(Repair, ProgressTraceSamples) {
  MipWork *w = record(load(1, 2, {1, 1}, "<", {5}, {1, 1}, {0, 0}, {3, 3}, "II"));
  ASSERT_NE(w, nullptr);
  tvk::Model *m = w->top->model;
  EXPECT_EQ(tvk::recordboundsample(w, &counter, 1.0), 0);  // no trace: nothing
  ASSERT_EQ(tvk::newprogresstrace(m), 0);
  tvk::ProgressTrace *t = m->progresstrace;
  ASSERT_NE(t, nullptr);
  counter.work = 5;
  ASSERT_EQ(tvk::recordboundsample(w, &counter, 1.0), 0);
  ASSERT_EQ(tvk::recordboundsample(w, &counter, 1.0 + 1e-11), 0);  // not a rise
  ASSERT_EQ(t->count, 1);
  EXPECT_EQ(t->bound[0], 1.0);
  EXPECT_EQ(t->work[0], 5.0);
  w->top->restarts = 1;  // a new phase keeps even an equal bound
  ASSERT_EQ(tvk::recordboundsample(w, &counter, 1.0), 0);
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(t->phase[1], 1);
  for (int k = 0; k < tvk::PROGRESS_TRACE_MAX + 5; k++) {
    counter.work += 1;
    ASSERT_EQ(tvk::recordboundsample(w, &counter, 2.0 + k), 0);
  }
  EXPECT_EQ(t->count, tvk::PROGRESS_TRACE_MAX);
  EXPECT_EQ(t->bound[2], 2.0);
}

// A search of a model that keeps a trace: every sampled bound is a lower
// bound on the optimum (found by enumeration), the bounds rise within a
// phase, the work never falls, and the last sample closes the gap within
// the MIPGap the search stops at.
TEST_F(Repair, SearchSamplesItsBound) {
  GenMip g = gensetcover(12, 20, false, 3);
  Oracle o = bruteforce(env, g);
  ASSERT_EQ(o.status, 2);
  TVKmodel *h = loadgen(env, g);
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(tvk::newprogresstrace(M(h)), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  int st = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
  ASSERT_EQ(st, TVK_OPTIMAL);
  const tvk::ProgressTrace *t = M(h)->progresstrace;
  ASSERT_NE(t, nullptr);
  ASSERT_GE(t->count, 1);
  for (int k = 0; k < t->count; k++) {
    EXPECT_LE(t->bound[k], o.obj + 1e-6) << k;
    if (k > 0) {
      EXPECT_GE(t->work[k], t->work[k - 1]) << k;
      if (t->phase[k] == t->phase[k - 1]) {
        EXPECT_GT(t->bound[k], t->bound[k - 1]) << k;
      }
    }
  }
  double gap = 1e-4;
  EXPECT_GE(t->bound[t->count - 1], o.obj - gap * std::fabs(o.obj) - 1e-6);
}

}  // namespace
