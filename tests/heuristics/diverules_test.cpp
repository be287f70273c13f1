// The dive steps for models with products: the order in which the
// columns of single-product rows and quadratic constraints are collected,
// their fixing at relaxation values, the halving of their domains and the
// gate that chooses between the two. The search record is made on the
// model's linear part and gets the product constraints back afterwards
// (a record cannot hold them through a full set-up yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "env/rowmatrix.h"
#include "heuristics/dive.h"
#include "heuristics/diverules.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "roundfixture.h"

using namespace tvk;

namespace {

// x0 in [0, 4], x1 integer in [0, 4], x2 in [0, 4], x3 integer in [0, 3],
// x4, x5 in [0, 4]; a loose linear row, and
//   single-product rows  x0 x1 <= 10,  x1 x2 <= 10
//   quadratic constraint x3^2 + x4^2 + x4 x5 + x1 x3 <= 50
const char *PRODUCTS =
    "NAME products\n"
    "ROWS\n"
    " N obj\n"
    " L lin\n"
    " L b1\n"
    " L b2\n"
    " L q\n"
    "COLUMNS\n"
    "    x0 obj -1 lin 1\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    x1 obj -1 lin 1\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "    x2 lin 1\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    x3 lin 1\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "    x4 lin 1\n"
    "    x5 lin 1\n"
    "RHS\n"
    "    rhs lin 100 b1 10\n"
    "    rhs b2 10 q 50\n"
    "BOUNDS\n"
    " UP bnd x0 4\n"
    " UP bnd x1 4\n"
    " UP bnd x2 4\n"
    " UP bnd x3 3\n"
    " UP bnd x4 4\n"
    " UP bnd x5 4\n"
    "QCMATRIX q\n"
    "    x3 x3 1\n"
    "    x4 x4 1\n"
    "    x4 x5 1\n"
    "    x5 x4 1\n"
    "    x1 x3 1\n"
    "    x3 x1 1\n"
    "BILINEAR b1\n"
    "    x0 x1 1\n"
    "BILINEAR b2\n"
    "    x1 x2 1\n"
    "ENDATA\n";

// Integers a, b, c in [0, 5]: a + b >= 5, a + c >= 5, b + c <= 5 (so a >=
// 3, which no single row shows at the start), and a^2 <= 25.
const char *SQUARE =
    "NAME square\n"
    "ROWS\n"
    " N obj\n"
    " G r1\n"
    " G r2\n"
    " L r3\n"
    " L q\n"
    "COLUMNS\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    a r1 1 r2 1\n"
    "    b r1 1 r3 1\n"
    "    c r2 1 r3 1\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "RHS\n"
    "    rhs r1 5 r2 5\n"
    "    rhs r3 5 q 25\n"
    "BOUNDS\n"
    " UP bnd a 5\n"
    " UP bnd b 5\n"
    " UP bnd c 5\n"
    "QCMATRIX q\n"
    "    a a 1\n"
    "ENDATA\n";

}  // namespace

struct ProductDive : RelaxTest {
  MipWork *w = nullptr;
  NodeHandle *root = nullptr;
  DomainStore *d = nullptr;
  RandState rand{11};
  int n = 0;

  void TearDown() override {
    if (d) freedomainstore(E(w), &d);
    RelaxTest::TearDown();
  }
  // The record over the model's linear part, the product constraints
  // handed back, a root whose relaxation values are x, and a store over
  // the global bounds.
  void open(const char *mps, const std::vector<double> &x) {
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "productdive.mps";
    std::ofstream(path) << mps;
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    std::remove(path.c_str());
    owned.push_back(h);
    TVKmodel *p = TVKcopymodel(h);
    ASSERT_NE(p, nullptr);
    owned.push_back(p);
    ProblemData *pd = M(p)->pdata;
    n = pd->numvars;
    const int q = pd->numqconstrs, b = pd->numbilinear;
    ASSERT_GT(q + b, 0);
    pd->numqconstrs = pd->numbilinear = 0;
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    int rc = mipworkinit(M(h), nullptr, 0, &w, nullptr);
    if (w) records.push_back(w);
    ASSERT_EQ(rc, 0);
    rc = mipworksets(w, 0, &counter);
    pd->numqconstrs = q;
    pd->numbilinear = b;
    freerowmatrix(M(p)->env, &pd->rowmatrix);
    ASSERT_EQ(rc, 0);
    root = rootof(w);
    ASSERT_NE(root, nullptr);
    nodes.push_back(root);
    ASSERT_EQ(newnodelpresult(root), 0);
    NodeLpResult *r = root->data->lpresult;
    r->x = envalloc<double>(E(w), x.size() + 1);
    ASSERT_NE(r->x, nullptr);
    std::copy(x.begin(), x.end(), r->x);
    d = createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(isdomaininfeas(d));
  }
  std::vector<int> collect() {
    std::vector<int32_t> list(static_cast<size_t>(n), -1);
    int count = -1;
    EXPECT_EQ(collectnlcolumns(w, d, &rand, &count, list.data(), &counter), 0);
    list.resize(static_cast<size_t>(std::max(count, 0)));
    return std::vector<int>(list.begin(), list.end());
  }
  bool isfixed(int j) const { return d->ub[j] - d->lb[j] <= 1e-10; }
  // The product terms of the model's data: single-product rows, then the
  // terms of the quadratic constraints.
  std::vector<std::pair<int, int>> products() const {
    const ProblemData *pd = w->model->pdata;
    std::vector<std::pair<int, int>> t;
    for (int i = 0; i < pd->numbilinear; i++) t.emplace_back(pd->bilinvar1[i], pd->bilinvar2[i]);
    for (int k = 0; k < (pd->numqconstrs > 0 ? pd->qcqbeg[pd->numqconstrs] : 0); k++)
      t.emplace_back(pd->qcqrow[k], pd->qcqcol[k]);
    return t;
  }
};

// The single-product rows form the path x0 - x1 - x2, covered by x1 alone;
// the quadratic constraint adds x4 (a square term and a product), x3 (a
// square term) and x5 (its term x1 x3 is left out: x1 is listed).
TEST_F(ProductDive, CollectsTheProductCoverOfTheRowsThenOfTheQuadraticConstraint) {
  open(PRODUCTS, {0.5, 2.4, 1.5, 1.2, 0.5, 3.0});
  ASSERT_EQ(products().size(), 6u);
  const double before = counter.work;
  std::vector<int> list = collect();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(std::set<int>(list.begin() + 1, list.begin() + 3), (std::set<int>{0, 2}));
  EXPECT_EQ(std::vector<int>(list.begin() + 3, list.end()), (std::vector<int>{4, 3, 5}));
  EXPECT_GT(counter.work, before);
  // A fixed column is not listed; the cover of the path is then x0 and x1
  // in either order, and the rest as before.
  ASSERT_FALSE(domainchgboundprop(d, 2, '<', &counter, 0.0));
  list = collect();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(std::count(list.begin(), list.end(), 2), 0);
  EXPECT_EQ(std::set<int>(list.begin(), list.begin() + 2), (std::set<int>{0, 1}));
  EXPECT_EQ(std::vector<int>(list.begin() + 2, list.end()), (std::vector<int>{4, 3, 5}));
}

// The rule fixes x1 at its rounded value 2, x4 at 0.5 and x3 at 1: then
// every product has a fixed factor and x0, x2, x5 are left free.
TEST_F(ProductDive, NonlinearRuleFixesACoverAtRelaxationValues) {
  open(PRODUCTS, {0.5, 2.4, 1.5, 1.2, 0.5, 3.0});
  const int c0 = getdomainchgcount(d);
  int changes = -1;
  ASSERT_EQ(diverulenonlinear(root, d, &rand, c0 + 100, &changes, &counter), 0);
  EXPECT_FALSE(isdomaininfeas(d));
  EXPECT_EQ(changes, getdomainchgcount(d) - c0);
  EXPECT_GT(changes, 0);
  const double want[][2] = {{1, 2.0}, {3, 1.0}, {4, 0.5}};
  for (const auto &f : want) {
    const int j = static_cast<int>(f[0]);
    EXPECT_EQ(d->lb[j], f[1]) << j;
    EXPECT_EQ(d->ub[j], f[1]) << j;
  }
  for (int j : {0, 2, 5}) EXPECT_FALSE(isfixed(j)) << j;
  for (auto [a, b] : products()) EXPECT_TRUE(isfixed(a) || isfixed(b)) << a << "*" << b;
}

TEST_F(ProductDive, NonlinearRuleStopsAtItsTarget) {
  open(PRODUCTS, {0.5, 2.4, 1.5, 1.2, 0.5, 3.0});
  const int c0 = getdomainchgcount(d);
  int changes = -1;
  // At its target it changes nothing.
  ASSERT_EQ(diverulenonlinear(root, d, &rand, c0, &changes, &counter), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(getdomainchgcount(d), c0);
  // One change to go: the first listed column is fixed, then the rule ends.
  ASSERT_EQ(diverulenonlinear(root, d, &rand, c0 + 1, &changes, &counter), 0);
  EXPECT_TRUE(isfixed(1));
  for (int j : {0, 2, 3, 4, 5}) EXPECT_FALSE(isfixed(j)) << j;
}

// A model without product parts: the nonlinear rule and the halving leave
// the store alone.
TEST_F(ProductDive, LinearModelIsLeftAlone) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {-1, -1}, {0, 0}, {4, 4}, "IC");
  w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(mipworksets(w, 0, &counter), 0);
  root = rootof(w);
  nodes.push_back(root);
  ASSERT_EQ(newnodelpresult(root), 0);
  root->data->lpresult->x = envalloc<double>(E(w), 3);
  root->data->lpresult->x[0] = 1.5, root->data->lpresult->x[1] = 1.5;
  d = createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
  ASSERT_NE(d, nullptr);
  const int c0 = getdomainchgcount(d);
  int changes = -1, halved = -1;
  ASSERT_EQ(diverulenonlinear(root, d, &rand, c0 + 10, &changes, &counter), 0);
  ASSERT_EQ(halvenlcolumns(root, d, &rand, c0 + 10, &halved, &counter), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(halved, 0);
  EXPECT_EQ(getdomainchgcount(d), c0);
}

// Halving moves x1 up to [2, 4] (value 2.4 above the middle 2; the integer
// halves share 2), x4 down to [0, 2] and x3 down to [0, 1] (1.2 below
// 1.5); x0 and x2 lose their only partner x1, x5 its partner x4, so they
// stay.
TEST_F(ProductDive, HalvingTakesTheHalfOfTheRelaxationValue) {
  open(PRODUCTS, {0.5, 2.4, 1.5, 1.2, 0.5, 3.0});
  const int c0 = getdomainchgcount(d);
  int halved = -1;
  ASSERT_EQ(halvenlcolumns(root, d, &rand, c0 + 100, &halved, &counter), 0);
  EXPECT_EQ(halved, 3);
  EXPECT_FALSE(isdomaininfeas(d));
  const double want[][3] = {{0, 0, 4}, {1, 2, 4}, {2, 0, 4}, {3, 0, 1}, {4, 0, 2}, {5, 0, 4}};
  for (const auto &f : want) {
    const int j = static_cast<int>(f[0]);
    EXPECT_EQ(d->lb[j], f[1]) << j;
    EXPECT_EQ(d->ub[j], f[2]) << j;
  }
  // With one column to go the step halves the first listed column only.
  freedomainstore(E(w), &d);
  d = createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(halvenlcolumns(root, d, &rand, getdomainchgcount(d) + 1, &halved, &counter), 0);
  EXPECT_EQ(halved, 1);
  EXPECT_EQ(d->lb[1], 2);
  EXPECT_EQ(d->ub[3] - d->lb[3], 3);
}

// a at 1 asks for the lower half a <= 2 of [0, 5], which forces b, c >= 3
// against b + c <= 5: the step takes the upper half a >= 3 instead.
TEST_F(ProductDive, HalvingTakesTheOtherHalfOnConflict) {
  open(SQUARE, {1.0, 4.0, 4.0});
  ASSERT_EQ(d->lb[0], 0);
  ASSERT_EQ(d->ub[0], 5);
  int halved = -1;
  ASSERT_EQ(halvenlcolumns(root, d, &rand, getdomainchgcount(d) + 10, &halved, &counter), 0);
  EXPECT_EQ(halved, 1);
  EXPECT_FALSE(isdomaininfeas(d));
  EXPECT_EQ(d->lb[0], 3);
  EXPECT_EQ(d->ub[0], 5);
}

// Running out of memory in the nonlinear rule or the halving step returns
// 10001 and leaves no allocation behind.
struct ProductDiveMemory : ProductDive {
  void SetUp() override {
    ASSERT_EQ(failingalloc::newenv(&env), 0);
    workcounterinit(&counter, 0);
  }
};

TEST_F(ProductDiveMemory, RulesFreeTheirWorkOnFailure) {
  open(PRODUCTS, {0.5, 2.4, 1.5, 1.2, 0.5, 3.0});
  freedomainstore(E(w), &d);
  for (int step = 0; step < 2; step++) {
    int ooms = 0;
    for (long k = 0; k < 1000; k++) {
      const long before = failingalloc::live.load();
      d = createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
      ASSERT_NE(d, nullptr);
      int out = 0;
      failingalloc::countdown = k;
      const int rc = step == 0 ? diverulenonlinear(root, d, &rand, getdomainchgcount(d) + 100, &out, &counter)
                               : halvenlcolumns(root, d, &rand, getdomainchgcount(d) + 100, &out, &counter);
      const bool reached = failingalloc::disarm();
      EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << step << " " << k << " " << rc;
      freedomainstore(E(w), &d);
      EXPECT_EQ(failingalloc::live.load(), before) << step << " " << k;
      ooms += rc == TVK_ERROR_OUT_OF_MEMORY;
      if (!reached) break;
    }
    EXPECT_GT(ooms, 0) << step;
  }
}

// Halving runs before the last two rounds only, and while at most half of
// the dives so far (entries 58 to 60: runs of codes 19, 20, 21) had their
// first re-solve stopped at the iteration limit (entry 17).
TEST(DiveHalvingGate, EarlyRoundsWhileFewFirstSolvesStopped) {
  struct Case {
    double stopped, runs19, runs20, runs21;
    int round, K;
    bool halves;
  } cases[] = {
      {0, 0, 0, 0, 0, 5, true},  {0, 0, 0, 0, 2, 5, true},  {0, 0, 0, 0, 3, 5, false},
      {0, 0, 0, 0, 0, 3, true},  {0, 0, 0, 0, 1, 3, false}, {2, 1, 2, 1, 0, 5, true},
      {3, 1, 2, 1, 0, 5, false}, {1, 0, 0, 1, 0, 5, false}, {1, 2, 0, 0, 1, 5, true},
  };
  for (const Case &c : cases) {
    std::vector<double> stats(300, 0.0);
    stats[17] = c.stopped, stats[58] = c.runs19, stats[59] = c.runs20, stats[60] = c.runs21;
    EXPECT_EQ(divehalves(stats.data(), c.round, c.K), c.halves)
        << c.stopped << " of " << c.runs19 + c.runs20 + c.runs21 << ", round " << c.round << " of " << c.K;
  }
  EXPECT_TRUE(divehalves(nullptr, 0, 5));
  EXPECT_FALSE(divehalves(nullptr, 3, 5));
}

// The on/off step of code 19: binaries y0, y1, y2 in the row
// -2 y0 - 3 y1 - 4 y2 <= b, each switched off by a binary of its own at 1
// (z_k = 1 forces y_k to 0: complemented literals, which match the
// negative coefficients), a continuous c, and a quadratic objective term
// in c. The step's target is one change: the column whose literal's
// binary is largest goes to its lower bound.
struct OnOff : RoundTest {
  tvk::DomainStore *d = nullptr;
  tvk::RandState rand{5};
  void TearDown() override {
    if (d) tvk::freedomainstore(E(w), &d);
    RoundTest::TearDown();
  }
  void make(double b, bool quadratic, const std::vector<double> &x) {
    TVKmodel *h = load(1, 7, {-2, -3, -4, 0, 0, 0, 0}, "<", {b}, {0, 0, 0, 0, 0, 0, 1}, {},
                       {1, 1, 1, 1, 1, 1, 4}, "BBBBBBC");
    if (quadratic) {
      const int qi[] = {6};
      const double qv[] = {1};
      ASSERT_EQ(TVKaddqpterms(h, 1, qi, qi, qv), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    setup(h);
    for (int k = 0; k < 3; k++) ASSERT_EQ(tvk::addimplbd(w, 3 + k, 1, k, '<', 0.0), 0);
    ASSERT_EQ(tvk::classifymiprows(w, &counter), 0);
    ASSERT_TRUE(w->rowclass[0] & 0x800);
    ASSERT_EQ(w->rowclasscounts[13], 1);
    relax(x, {});  // the row's slack is 0: b + 2 y0 + 3 y1 + 4 y2 at x
    d = tvk::createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
    ASSERT_NE(d, nullptr);
  }
};

TEST_F(OnOff, FixesTheColumnOfTheLargestLiteralInATightOnOffRow) {
  struct Case {
    const char *name;
    double b;
    bool quadratic;
    std::vector<double> x;
    bool fixes;
  } cases[] = {
      // y0 is fractional, so the row takes part; z0 = 0.7 is the largest.
      {"fractional row", -2, true, {0.5, 0, 0.25, 0.7, 0.3, 0.5, 0}, true},
      // Every column at 0 under complemented literals: nothing supports
      // the row.
      {"row at its literals' on values", 0, true, {0, 0, 0, 0.7, 0.3, 0.5, 0}, false},
      // Without a quadratic part the step does not run.
      {"linear model", -2, false, {0.5, 0, 0.25, 0.7, 0.3, 0.5, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    make(c.b, c.quadratic, c.x);
    if (HasFatalFailure()) return;
    const int c0 = tvk::getdomainchgcount(d);
    ASSERT_EQ(tvk::diveonoffstep(root, d, &rand, c0 + 1, &counter), 0);
    EXPECT_FALSE(tvk::isdomaininfeas(d));
    EXPECT_EQ(d->ub[0], c.fixes ? 0 : 1);
    for (int j = 1; j < 7; j++) EXPECT_LT(d->lb[j], d->ub[j]) << j;
    EXPECT_EQ(tvk::getdomainchgcount(d), c0 + (c.fixes ? 1 : 0));
  }
}

struct OnOffMemory : OnOff {
  void SetUp() override { ASSERT_EQ(failingalloc::newenv(&env), 0); }
};

TEST_F(OnOffMemory, StepFreesItsWorkOnFailure) {
  make(-2, true, {0.5, 0, 0.25, 0.7, 0.3, 0.5, 0});
  tvk::freedomainstore(E(w), &d);
  int ooms = 0;
  for (long k = 0; k < 1000; k++) {
    const long before = failingalloc::live.load();
    d = tvk::createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
    ASSERT_NE(d, nullptr);
    failingalloc::countdown = k;
    const int rc = tvk::diveonoffstep(root, d, &rand, tvk::getdomainchgcount(d) + 1, &counter);
    const bool reached = failingalloc::disarm();
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << k << " " << rc;
    tvk::freedomainstore(E(w), &d);
    EXPECT_EQ(failingalloc::live.load(), before) << k;
    ooms += rc == TVK_ERROR_OUT_OF_MEMORY;
    if (!reached) break;
  }
  EXPECT_GT(ooms, 0);
}
