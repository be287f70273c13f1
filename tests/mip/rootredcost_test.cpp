// The reduced costs of the root relaxation kept in the MIP record: the row
// they form bounds the objective at every feasible point, the global
// domain store takes it while the relaxation rows are those it was saved
// from, and a store with a column moved off its LP value proves the higher
// bound. The global store also holds the cut rows of the relaxation list.
#include <cmath>
#include <vector>

#include "mip/relax.h"
#include "mip/relaxlp.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "node/node.h"

namespace {

using tvk::DomainStore;
using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;

// min -5 x0 - 4 x1 - 3 x2 over binaries: 2 x0 + 3 x1 + x2 <= 4 and
// x0 + x1 + x2 <= 3. The LP optimum is (1, 1/3, 1) with value -28/3: the
// first row is tight with price 4/3, the second has slack 2/3.
constexpr int N = 3, R = 2;
const double A[R][N] = {{2, 3, 1}, {1, 1, 1}};
const double B[R] = {4, 3};
const double C[N] = {-5, -4, -3};
const double LPOPT = -28.0 / 3.0;
const double XLP[N] = {1, 1.0 / 3.0, 1};

struct RootRedCost : MipTest {
  std::vector<MipRelax *> relaxes;
  tvk::WorkCounter counter{};
  MipWork *w = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (MipRelax *r : relaxes) tvk::freerelax(tvk::mipenv(r->mip), &r);
    MipTest::TearDown();
  }
  // The record with its bound set, and its root relaxation solved.
  MipRelax *solvedroot() {
    std::vector<double> a;
    for (int i = 0; i < R; i++)
      for (int j = 0; j < N; j++) a.push_back(A[i][j]);
    w = record(load(R, N, a, "<<", {B[0], B[1]}, {C[0], C[1], C[2]}, {0, 0, 0}, {1, 1, 1}, "BBB"));
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    EXPECT_EQ(tvk::newboundset(w, nullptr), 0);
    MipRelax *r = nullptr;
    EXPECT_EQ(tvk::createrelax(w, 1, &r, 0, &counter), 0);
    if (!r) return nullptr;
    relaxes.push_back(r);
    NodeHandle *root = nullptr;
    EXPECT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    EXPECT_EQ(tvk::solverelax(&w->root, nullptr, r, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
    return r;
  }
  // The saved row at the point x (columns), with the row slacks of x.
  double rcrow(const double *x) const {
    double v = w->rcobj;
    for (int j = 0; j < N; j++) v += w->rcvalues[j] * x[j];
    for (int i = 0; i < R; i++) {
      double act = 0;
      for (int j = 0; j < N; j++) act += A[i][j] * x[j];
      v += w->rcvalues[N + i] * (B[i] - act);
    }
    return v;
  }
  static bool feasible(const double *x) {
    for (int i = 0; i < R; i++) {
      double act = 0;
      for (int j = 0; j < N; j++) act += A[i][j] * x[j];
      if (act > B[i] + 1e-9) return false;
    }
    return true;
  }
  static double objective(const double *x) { return C[0] * x[0] + C[1] * x[1] + C[2] * x[2]; }
};

TEST_F(RootRedCost, TheSavedRowIsTheLpDualBoundAndHoldsAtEveryFeasiblePoint) {
  MipRelax *r = solvedroot();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tvk::saverootredcosts(w, r, &counter), 0);
  ASSERT_GT(w->rcobj, -1e100);
  ASSERT_NE(w->rcvalues, nullptr);
  // The row prices are dual feasible for the '<' rows, the slack row's is
  // 0, and the column entries are the reduced costs c + A'y of the model.
  const double *y = w->rcvalues + N;
  EXPECT_NEAR(y[0], 4.0 / 3.0, 1e-9);
  EXPECT_NEAR(y[1], 0.0, 1e-9);
  for (int j = 0; j < N; j++) {
    double d = C[j];
    for (int i = 0; i < R; i++) d += A[i][j] * y[i];
    EXPECT_NEAR(w->rcvalues[j], d, 1e-9) << j;
  }
  // The row equals the LP optimum at the LP point and bounds the
  // objective at every feasible binary point.
  EXPECT_NEAR(rcrow(XLP), LPOPT, 1e-9);
  for (int k = 0; k < 8; k++) {
    double x[N] = {double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)};
    if (feasible(x)) {
      EXPECT_GE(objective(x), rcrow(x) - 1e-9) << k;
    }
  }
  // The binaries with a reduced cost, largest magnitude first: x0 (-7/3),
  // then x2 (-5/3); x1 is basic.
  ASSERT_EQ(w->rccount, 2);
  EXPECT_EQ(w->rccols[0], 0);
  EXPECT_EQ(w->rccols[1], 2);
  EXPECT_EQ(w->rcstamp, 0);
}

TEST_F(RootRedCost, TheGlobalStoreUsesTheRowUntilTheRelaxationRowsChange) {
  MipRelax *r = solvedroot();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tvk::saverootredcosts(w, r, &counter), 0);
  DomainStore *g = w->bounds->global;
  EXPECT_EQ(g->rcconst, w->rcobj);
  EXPECT_EQ(g->rccount, 2);
  double bound = tvk::domainobjbound(g);
  EXPECT_NEAR(bound, LPOPT, 1e-9);
  // A store from the global bounds with x0 = 0: the row proves -7, which
  // is the LP optimum with x0 = 0 (x1 = x2 = 1) and the best feasible
  // point there.
  DomainStore *d = tvk::createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rcconst, w->rcobj);
  EXPECT_EQ(tvk::domainchgboundprop(d, 0, '<', nullptr, 0.0), 0);
  double best = 1e100;
  for (int k = 0; k < 8; k += 2) {
    double x[N] = {0, double((k >> 1) & 1), double((k >> 2) & 1)};
    if (feasible(x)) best = std::min(best, objective(x));
  }
  EXPECT_EQ(best, -7.0);
  EXPECT_NEAR(tvk::domainobjbound(d), -7.0, 1e-9);
  EXPECT_LE(tvk::domainobjbound(d), best + 1e-9);
  tvk::freedomainstore(E(w), &d);

  // A cut x0 + x1 <= 1 enters the relaxation list: the global store takes
  // it as a row, keeps its activity from then on, and drops the saved row
  // until it is saved again for the new rows.
  ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
  int32_t ind[2] = {0, 1};
  double val[2] = {1, 1};
  ASSERT_EQ(tvk::addpoolcut(w, 2, ind, val, '<', 7, 0, 0, 1.0, 0, 0, 0, nullptr, nullptr), 0);
  ASSERT_EQ(w->cutpool->poollist.count, 1);
  ASSERT_EQ(tvk::appendlpcuts(E(w), w->cutpool, 0), 0);
  ASSERT_EQ(tvk::buildcutlistcols(w, &w->cutpool->relaxlist), 0);
  ASSERT_EQ(tvk::domainsync(w, nullptr), 0);
  ASSERT_EQ(g->r, R + 1);
  // The cut's activity over the global box is [0, 2]; stored minus rhs.
  const tvk::CutRec *cut = w->cutpool->relaxlist.cuts[0];
  double scale = cut->coefs[0];
  EXPECT_NEAR(g->maxact[R], (2 * scale - cut->rhs), 1e-9);
  EXPECT_NEAR(g->minact[R], -cut->rhs, 1e-9);
  EXPECT_EQ(g->rcconst, -1e100);
  EXPECT_LT(tvk::domainobjbound(g), LPOPT);
  ASSERT_EQ(tvk::addglobalbdchgprop(w, 1, '<', nullptr, 0.0), 0);
  EXPECT_NEAR(g->maxact[R], scale - cut->rhs, 1e-9);
  ASSERT_EQ(tvk::saverootredcosts(w, r, &counter), 0);
  EXPECT_EQ(w->rcstamp, w->cutpool->relaxlist.changes);
  EXPECT_EQ(g->rcconst, w->rcobj);
}

TEST_F(RootRedCost, NothingIsSavedWithoutDualReductionsOrReducedCostFixing) {
  struct Case {
    int dualreductions, rcfix;
  } cases[] = {{0, 1}, {1, 0}};
  for (const Case &k : cases) {
    MipRelax *r = solvedroot();
    ASSERT_NE(r, nullptr);
    E(w)->DualReductions = k.dualreductions;
    E(w)->TORV_PAR_RCFIX = k.rcfix;
    ASSERT_EQ(tvk::saverootredcosts(w, r, &counter), 0);
    EXPECT_EQ(w->rcobj, -1e100) << k.dualreductions << k.rcfix;
    EXPECT_EQ(w->rcvalues, nullptr);
  }
}

// A row that is not an equality with a price of the wrong sign leaves no
// valid row: min 3 x0 + 2 x1 (x0 binary, x1 in [0, 1]) with
// 2 x0 + 3 x1 >= 2.5 binds its '>' row at x1 = 5/6 with price 2/3, so a
// record kept from before is discarded.
TEST_F(RootRedCost, AWrongSignedRowPriceDiscardsTheRecord) {
  w = record(load(1, 2, {2, 3}, ">", {2.5}, {3, 2}, {0, 0}, {1, 1}, "BC"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::newboundset(w, nullptr), 0);
  MipRelax *r = nullptr;
  ASSERT_EQ(tvk::createrelax(w, 1, &r, 0, &counter), 0);
  relaxes.push_back(r);
  NodeHandle *root = nullptr;
  ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
  w->root = root;
  ASSERT_EQ(tvk::solverelax(&w->root, nullptr, r, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
  EXPECT_NEAR(w->root->data->lpobj, 5.0 / 3.0, 1e-9);
  w->rcvalues = tvk::envalloc<double>(E(w), 3);
  w->rcvalues[0] = w->rcvalues[1] = w->rcvalues[2] = 1.0;
  w->rcobj = 0.5;
  w->rcstamp = 0;
  ASSERT_EQ(tvk::domainsync(w, nullptr), 0);
  ASSERT_EQ(w->bounds->global->rcconst, 0.5);
  ASSERT_EQ(tvk::saverootredcosts(w, r, &counter), 0);
  EXPECT_EQ(w->rcvalues, nullptr);
  EXPECT_EQ(w->rcobj, -1e100);
  EXPECT_EQ(w->rcstamp, -1);
  EXPECT_EQ(w->rccount, 0);
  EXPECT_EQ(w->bounds->global->rcconst, -1e100);
}

}  // namespace
