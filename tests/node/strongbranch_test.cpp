#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "lp/lpwork.h"
#include "node/branch.h"
#include "node/node.h"
#include "derived/derived.h"
#include "model/model.h"
#include "node/strongbranch.h"
#include "../symmetry/orbitrecord.h"

using namespace tvk;

// The state strong branching starts from, on the LP max 5x + 4y with
// 6x + 4y <= 24, x + 2y <= 6 (optimum -21 in min form at (3, 1.5)).
struct SbState : MipTest {
  TVKmodel *lp = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    lp = load(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {-5, -4}, {0, 0}, {1e30, 1e30}, "CC");
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
  }
};

// A solved relaxation (the simplex refactorises at its end) is ready at
// once; after a bound change the re-solve makes iterations (status 1);
// after one that empties the LP the relaxation is infeasible (status -1).
// Settings changed for the re-solve are restored.
TEST_F(SbState, PreparesAFreshOptimalFactor) {
  struct Case {
    const char *what;
    int col;
    const char *attr;
    double value;
    int status;
    double obj;  // min form, when optimal
  } cases[] = {
      {"solved", -1, "", 0, 0, -21},
      {"y <= 1", 1, "UB", 1, 1, -20 - 2.0 / 3},
      {"x >= 5", 0, "LB", 5, -1, 0},
  };
  EXPECT_EQ(lpreadyforsb(M(lp)), 1);
  Env *e = M(lp)->env;
  e->Sifting = 2;
  e->TORV_PAR_RCFIX = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.col >= 0) {
      ASSERT_EQ(TVKsetdblattrelement(lp, c.attr, c.col, c.value), 0);
    }
    int st = 99;
    ASSERT_EQ(preparesbrelax(nullptr, M(lp), &st, 1, nullptr), 0);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(e->Sifting, 2);
    EXPECT_EQ(e->TORV_PAR_RCFIX, 3);
    EXPECT_EQ(e->TORV_PAR_SIMPLEXENDFAC, 1);
    if (c.status >= 0) {
      EXPECT_EQ(lpreadyforsb(M(lp)), 1);
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, c.obj, 1e-9);
    } else {
      EXPECT_EQ(lpreadyforsb(M(lp)), 0);
    }
  }
}

// Strong branching on the same LP by hand: y <= 1 gives x = 10/3 and
// -62/3; y >= 2 gives (2, 2) and -18; x <= 3 keeps -21; x >= 4 gives -20.
// A stride of 2 over five positions handles 0, 2 and 4 only; the binary128
// record is used by its own instance and Quad reads what it was.
TEST_F(SbState, DispatcherHandlesItsPositionsInEitherPrecision) {
  Env *e = M(lp)->env;
  for (int quad : {0, 1}) {
    SCOPED_TRACE(quad);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Quad", quad), 0);
    ASSERT_EQ(TVKreset(lp, 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    ASSERT_EQ(lpreadyforsb(M(lp)), 1);
    ASSERT_EQ(M(lp)->lpwork->precision, quad);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Quad", -1), 0);
    int cand[5] = {1, 0, 0, 1, 0};
    std::vector<double> down(5, -7), up(5, -7);
    double iters = 0;
    ASSERT_EQ(strongbranchvars(M(lp), nullptr, 5, 2, cand, "II", 2000000000, down.data(), 1e100, up.data(), &iters,
                               nullptr),
              0);
    EXPECT_EQ(e->Quad, -1);
    EXPECT_NEAR(down[0], -62.0 / 3, 1e-9);
    EXPECT_NEAR(up[0], -18, 1e-9);
    for (int p : {1, 3}) {
      EXPECT_EQ(down[p], -7);
      EXPECT_EQ(up[p], -7);
    }
    // Column x at positions 2 and 4: without a stop every value is
    // computed.
    for (int p : {2, 4}) {
      EXPECT_NEAR(down[p], -21, 1e-9);
      EXPECT_NEAR(up[p], -20, 1e-9);
    }
    EXPECT_GT(iters, 0);
    EXPECT_EQ(lpreadyforsb(M(lp)), 1);
    EXPECT_EQ(M(lp)->lpwork->precision, quad);
  }
}

// After a trial that pivoted, copying the saved state back restores the
// basis and a factor without updates that still factors that basis: B^-1
// times the column of the variable at position k is the unit vector e_k.
TEST_F(SbState, SavedStateRestoresBasisAndFactor) {
  LpWork *w = M(lp)->lpwork;
  std::vector<int32_t> vstat(w->vstat, w->vstat + w->m + w->n);
  FactorCoreCopyT<double> *copy = nullptr;
  SavedLpStateT<double> *saved = savelpstate<double>(w, &copy);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(TVKsetdblattrelement(lp, "UB", 1, 1.0), 0);
  ASSERT_EQ(TVKoptimize(lp), 0);
  double it = 0;
  ASSERT_EQ(TVKgetdblattr(lp, "IterCount", &it), 0);
  ASSERT_GT(it, 0);
  ASSERT_EQ(TVKsetdblattrelement(lp, "UB", 1, 1e100), 0);
  ASSERT_EQ(TVKupdatemodel(lp), 0);
  w = M(lp)->lpwork;
  ASSERT_EQ(resetlpaftertrial<double>(M(lp)), 0);
  double charged = 0;
  ASSERT_EQ(copylpstate<double>(saved, w, copy, &charged), 0);
  EXPECT_GE(charged, w->m + w->n);
  freesavedlpstate(M(lp)->env, &saved);
  freefactorcopy(M(lp)->env, &copy);
  EXPECT_EQ(std::vector<int32_t>(w->vstat, w->vstat + w->m + w->n), vstat);
  EXPECT_EQ(lpreadyforsb(M(lp)), 1);
  std::vector<int> head(2);
  ASSERT_EQ(TVKgetBasisHead(lp, head.data()), 0);
  for (int k = 0; k < 2; k++) {
    std::vector<int> ind(2);
    std::vector<double> val(2);
    TVKsvec x{0, ind.data(), val.data()};
    ASSERT_EQ(TVKBinvColj(lp, head[k], &x), 0);
    ASSERT_EQ(x.len, 1) << "position " << k;
    EXPECT_EQ(x.ind[0], k);
    EXPECT_NEAR(x.val[0], 1.0, 1e-12);
  }
  ASSERT_EQ(TVKoptimize(lp), 0);
  ASSERT_EQ(TVKgetdblattr(lp, "IterCount", &it), 0);
  EXPECT_EQ(it, 0);
}

// A node whose relaxation turns out infeasible is marked infeasible.
TEST_F(SbState, InfeasibleRelaxationMarksTheNodeInfeasible) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {100}, {}, {0, 0}, {10, 10}, "II");
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  NodeHandle *root = nullptr, *node = nullptr;
  ASSERT_EQ(createnode(nullptr, w, &root), 0);
  w->root = root;
  ASSERT_EQ(createnode(root, w, &node), 0);
  ASSERT_EQ(TVKsetdblattrelement(lp, "LB", 0, 5), 0);
  int st = 99;
  ASSERT_EQ(preparesbrelax(node, M(lp), &st, 1, nullptr), 0);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(node->data->status, NODE_INFEASIBLE);
  releasenode(E(w), node, nullptr, 0);
}

// Every allocation of a strong-branching call failing in turn: the call
// answers 10001 (or succeeds when the failure falls where it is not
// needed), the settings it changes are back, nothing is left allocated,
// and the model's bounds are those the host gave, so a new solve gives
// the optimum of the unchanged LP.
TEST(SbAllocation, FailureRestoresSettingsAndBounds) {
  TVKenv *env = nullptr;
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  const int beg[] = {0, 2}, len[] = {2, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {6, 1, 4, 2}, obj[] = {-5, -4}, rhs[] = {24, 6};
  TVKmodel *lp = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &lp, "lp", 2, 2, 1, 0.0, obj, "<<", rhs, beg, len, ind, val, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Presolve", 0), 0);
  Env *e = reinterpret_cast<Model *>(lp)->env;
  const int quad = e->Quad, endfac = e->TORV_PAR_SIMPLEXENDFAC, pds = e->TORV_PAR_PRIMDUALSWITCH;
  int failures = 0;
  for (long k = 0; k < 2000; k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(TVKoptimize(lp), 0);
    long before = failingalloc::live.load();
    int cand[2] = {1, 0}, st = 99;
    double down[2], up[2];
    failingalloc::countdown = k;
    int rc = TVKstrongbranch(lp, 2, cand, down, up, &st);
    bool reached = failingalloc::disarm();
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << rc;
    EXPECT_EQ(e->Quad, quad);
    EXPECT_EQ(e->TORV_PAR_SIMPLEXENDFAC, endfac);
    EXPECT_EQ(e->TORV_PAR_PRIMDUALSWITCH, pds);
    EXPECT_EQ(e->busy, 0);
    if (rc) failures++;
    ASSERT_EQ(TVKupdatemodel(lp), 0);
    double lb[2], ub[2];
    ASSERT_EQ(TVKgetdblattrarray(lp, "LB", 0, 2, lb), 0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "UB", 0, 2, ub), 0);
    EXPECT_EQ(lb[0], 0);
    EXPECT_EQ(lb[1], 0);
    EXPECT_GE(ub[0], 1e30);
    EXPECT_GE(ub[1], 1e30);
    if (!reached) {
      EXPECT_EQ(rc, 0);
      EXPECT_NEAR(down[0], -62.0 / 3, 1e-9);
      EXPECT_NEAR(up[0], -18, 1e-9);
      EXPECT_LE(failingalloc::live.load(), before);
      break;
    }
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(TVKoptimize(lp), 0);
  double z = 0;
  ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &z), 0);
  EXPECT_NEAR(z, -21, 1e-9);
  TVKfreemodel(lp);
  TVKfreeenv(env);
}

// y twice, then x, on the hand LP. The trials of the first y bound both
// branches of the second from above by values that cannot beat its score:
// with a stop after one candidate without a better score the second is
// skipped and the run ends before x; without a stop every value is
// computed.
TEST_F(SbState, StopAfterCandidatesWithoutABetterScore) {
  struct Case {
    int maxfail;
    double second[2], third[2];
  } cases[] = {{1, {-1e100, -1e100}, {-1e100, -1e100}}, {2000000000, {-62.0 / 3, -18}, {-21, -20}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxfail);
    int cand[3] = {1, 1, 0};
    double down[3], up[3], iters = 0;
    ASSERT_EQ(strongbranchvars(M(lp), nullptr, 3, 1, cand, "II", c.maxfail, down, 1e100, up, &iters, nullptr), 0);
    EXPECT_NEAR(down[0], -62.0 / 3, 1e-9);
    EXPECT_NEAR(up[0], -18, 1e-9);
    EXPECT_NEAR(down[1], c.second[0], 1e-9);
    EXPECT_NEAR(up[1], c.second[1], 1e-9);
    EXPECT_NEAR(down[2], c.third[0], 1e-9);
    EXPECT_NEAR(up[2], c.third[1], 1e-9);
    EXPECT_EQ(lpreadyforsb(M(lp)), 1);
  }
}

// Threaded strong branching on the hand LP with eight list positions (y
// and x in turn), so that the list is split over the tasks: every
// position gets the hand-solved values whatever the number of threads,
// and the relaxation stays ready.
TEST_F(SbState, ThreadsGiveTheHandValuesAtEveryPosition) {
  const int cand[8] = {1, 0, 1, 0, 0, 1, 1, 0};
  for (int threads : {1, 2, 3, 4}) {
    SCOPED_TRACE(threads);
    double down[8], up[8], iters = -1;
    WorkCounter counter;
    workcounterinit(&counter, 0);
    ASSERT_EQ(threadedstrongbranch(M(lp), nullptr, nullptr, 8, cand, threads, "II", 2000000000, 1e100, down, up,
                                   &iters, &counter),
              0);
    for (int p = 0; p < 8; p++) {
      SCOPED_TRACE(p);
      EXPECT_NEAR(down[p], cand[p] == 1 ? -62.0 / 3 : -21, 1e-9);
      EXPECT_NEAR(up[p], cand[p] == 1 ? -18 : -20, 1e-9);
    }
    EXPECT_GT(iters, 0);
    EXPECT_GT(counter.work, 0);
    EXPECT_EQ(lpreadyforsb(M(lp)), 1);
    EXPECT_EQ(M(lp)->env->Sifting, -1);
  }
}

// A task whose copy does not start from the optimal basis (here: the slack
// basis) needs iterations and reports failure instead of trial values.
TEST_F(SbState, TaskOfACopyThatIteratesFails) {
  Model *copy = nullptr;
  ASSERT_EQ(dupmodel(M(lp), M(lp)->env, &copy), 0);
  const int basis[4] = {-1, -1, 0, 0};  // x and y at their lower bounds, both slacks basic
  const int cand[1] = {1};
  double down[1] = {7}, up[1] = {7};
  SbTask task{};
  task.model = M(lp);
  task.copy = copy;
  task.types = "II";
  task.count = 1;
  task.stride = 1;
  task.candidates = cand;
  task.down = down;
  task.up = up;
  task.basis = basis;
  task.budget = 1e100;
  task.maxfail = 2000000000;
  workcounterinit(&task.own, 0);
  task.counterref = &task.own;
  sbworkertask(&task);
  EXPECT_EQ(task.done.load(), 1);
  EXPECT_EQ(task.status, SBTASK_FAILED);
  EXPECT_EQ(down[0], 7);
  freemodelinternal(&copy);
}

// Two symmetric binaries of one orbit are tried once and both positions
// get the values; on the hand LP the columns x and y are declared one
// orbit, so y's position takes x's values (the grouping trusts the orbits).
TEST_F(SbState, OneTrialPairPerOrbitOfBinaries) {
  SymmetryRec *rec = orbitrecord(M(lp)->env, {0, 0});
  ASSERT_NE(rec, nullptr);
  const int cand[3] = {1, 0, 1};
  double down[3], up[3], both = 0, one = 0;
  ASSERT_EQ(threadedstrongbranch(M(lp), nullptr, rec, 3, cand, 1, "BB", 2000000000, 1e100, down, up, &both, nullptr),
            0);
  for (int p = 0; p < 3; p++) {
    EXPECT_NEAR(down[p], -62.0 / 3, 1e-9);
    EXPECT_NEAR(up[p], -18, 1e-9);
  }
  double d1, u1;
  ASSERT_EQ(strongbranchvars(M(lp), nullptr, 1, 1, cand, "BB", 2000000000, &d1, 1e100, &u1, &one, nullptr), 0);
  EXPECT_EQ(both, one);
  freesymmetry(M(lp)->env, &rec);
}

// Allocation failures anywhere in a threaded run, including the start of
// a pool task and the solves of a copy on another thread: the call either
// reports 10001 or, after falling back to the calling thread, gives the
// hand values, and the relaxation is left ready.
TEST(SbThreadAllocation, FailuresFallBackOrReportOutOfMemory) {
  TVKenv *env = nullptr;
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  const int beg[] = {0, 2}, len[] = {2, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {6, 1, 4, 2}, obj[] = {-5, -4}, rhs[] = {24, 6};
  TVKmodel *lp = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &lp, "lp", 2, 2, 1, 0.0, obj, "<<", rhs, beg, len, ind, val, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Presolve", 0), 0);
  Model *m = reinterpret_cast<Model *>(lp);
  const int cand[8] = {1, 0, 1, 0, 0, 1, 1, 0};
  int failures = 0, fellback = 0;
  for (long k = 0; k < 20000; k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(TVKoptimize(lp), 0);
    ASSERT_EQ(lpreadyforsb(m), 1);
    double down[8], up[8], iters = 0;
    failingalloc::countdown = k;
    int rc = threadedstrongbranch(m, nullptr, nullptr, 8, cand, 2, "II", 2000000000, 1e100, down, up, &iters,
                                  nullptr);
    bool reached = failingalloc::disarm();
    ASSERT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << rc;
    if (rc) {
      failures++;
      continue;
    }
    for (int p = 0; p < 8; p++) {
      EXPECT_NEAR(down[p], cand[p] == 1 ? -62.0 / 3 : -21, 1e-9);
      EXPECT_NEAR(up[p], cand[p] == 1 ? -18 : -20, 1e-9);
    }
    EXPECT_EQ(lpreadyforsb(m), 1);
    if (!reached) break;
    fellback++;
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(fellback, 0);
  TVKfreemodel(lp);
  TVKfreeenv(env);
}
