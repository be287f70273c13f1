// Mod-k cuts and the mod-k step of presolve. The presolve cases are worked
// out by hand (an odd triangle of equations, a two-column equation over
// binaries, congruences with one fitting corner, an equation of multiples
// of k, the stop at long rows), on the enlight8 instance when the shared
// data is there, and under a memory limit; the cuts are checked by
// enumeration on generated integer models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "../mip/mipgen.h"
#include "../presolve/prepfixture.h"
#include "cuts/cuts.h"
#include "cuts/modk.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

// ---- Presolve ------------------------------------------------------------------

struct ModKPresolve : PrepTest {
  PresolveModel *mip(TVKmodel *h) {
    PresolveModel *pm = build(h, 1);
    if (pm) prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
};

TEST_F(ModKPresolve, HandMadeCongruences) {
  struct Case {
    const char *what;
    int m, n, k, mode;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    std::vector<double> ub;
    int result;
    std::vector<int> colcnt;  // after the call: -2 fixed, -3 substituted
    std::vector<double> fixedat;
  } cases[] = {
      {"odd triangle of equations over binaries is infeasible", 3, 3, 2, 0,
       {1, 1, 0, 0, 1, 1, 1, 0, 1}, "===", {1, 1, 1}, {1, 1, 1}, 3, {}, {}},
      {"x + y = 1 over binaries substitutes y = 1 - x", 1, 2, 2, 0, {1, 1}, "=", {1}, {1, 1}, 0, {0, -3}, {}},
      {"x + y + 3z = 2 modulo 3 fixes x = y = 1", 1, 3, 3, 0, {1, 1, 3}, "=", {2}, {1, 1, 5}, 0, {-2, -2, 1},
       {1, 1, 0}},
      {"x + y + 2z = 2 modulo 2 ties y to x", 1, 3, 2, 0, {1, 1, 2}, "=", {2}, {1, 1, 5}, 0, {1, -3, 1}, {}},
      {"3x + 3y + 6z = 4 gives no row modulo 3", 1, 3, 3, 0, {3, 3, 6}, "=", {4}, {1, 1, 5}, 0, {1, 1, 1}, {}},
      {"a '<' row never enters", 3, 3, 2, 0, {1, 1, 0, 0, 1, 1, 1, 0, 1}, "=<=", {1, 1, 1}, {1, 1, 1}, 0, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string vt(c.n, 'I');
    TVKmodel *h = load(c.m, c.n, c.a, c.sense, c.rhs, {}, std::vector<double>(c.n, 0.0), c.ub, vt.c_str());
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    WorkCounter counter{};
    EXPECT_EQ(presolvemodk(E(h), pm, c.mode, c.k, &counter), c.result);
    for (size_t j = 0; j < c.colcnt.size(); j++) EXPECT_EQ(pm->colcnt[j], c.colcnt[j]) << "column " << j;
    for (size_t j = 0; j < c.fixedat.size(); j++)
      if (c.colcnt[j] == -2) {
        EXPECT_EQ(pm->lb[j], c.fixedat[j]);
        EXPECT_EQ(pm->ub[j], c.fixedat[j]);
      }
  }
}

// A row of 51 binaries = 1, then x + y = 1, then the long row again = 0:
// the contradiction needs a pivot on the long row, which the mode forbids.
TEST_F(ModKPresolve, ModeStopsAtLongRows) {
  int n = 53;
  std::vector<double> a(3 * n, 0.0);
  for (int j = 0; j < 51; j++) a[j] = a[2 * n + j] = 1;
  a[n + 51] = a[n + 52] = 1;
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TVKmodel *h = load(3, n, a, "===", {1, 1, 0}, {}, {}, std::vector<double>(n, 1.0), std::string(n, 'B').c_str());
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(presolvemodk(E(h), pm, mode, 2, nullptr), mode ? 0 : 3);
  }
}

// The 64 parity rows of enlight8 have full rank over GF(2): alone they give
// no verdict but settle the parity of every light, so that columns are
// fixed or substituted; one more row that is the sum of two of them with
// the other parity is found contradictory.
TEST_F(ModKPresolve, Enlight8ParityRows) {
  const char *path = "/work/shared/data/mip/enlight8.mps.gz";
  if (access(path, R_OK) != 0) GTEST_SKIP() << "no shared data";
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(env, path, &h), 0);
  owned.push_back(h);
  int m = 0, n = 0;
  ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
  ASSERT_EQ(m, 64);
  PresolveModel *pm = mip(h);
  ASSERT_NE(pm, nullptr);
  int live = 0;
  for (int j = 0; j < pm->ncols; j++) live += pm->colcnt[j] > 0;
  EXPECT_EQ(presolvemodk(E(h), pm, 0, 2, nullptr), 0);
  int after = 0;
  for (int j = 0; j < pm->ncols; j++) after += pm->colcnt[j] > 0;
  EXPECT_LE(after, live - 64);
  // Row 0 + row 5 with the right-hand side one higher.
  std::vector<double> row(n, 0.0);
  double rhs = 1;
  for (int r : {0, 5}) {
    int nz = 0, beg = 0;
    std::vector<int> ind(n);
    std::vector<double> val(n);
    ASSERT_EQ(TVKgetconstrs(h, &nz, &beg, ind.data(), val.data(), r, 1), 0);
    for (int t = 0; t < nz; t++) row[ind[t]] += val[t];
    double b = 0;
    ASSERT_EQ(TVKgetdblattrelement(h, "RHS", r, &b), 0);
    rhs += b;
  }
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++)
    if (row[j] != 0) ind.push_back(j), val.push_back(row[j]);
  ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), '=', rhs, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *qm = mip(h);
  ASSERT_NE(qm, nullptr);
  EXPECT_EQ(presolvemodk(E(h), qm, 0, 2, nullptr), 3);
}

// A spent budget ends the elimination before the contradiction of the odd
// triangle is found: the call returns 0 and still ties the columns of the
// rows as they stand.
TEST_F(ModKPresolve, SpentBudgetKeepsWhatWasFound) {
  TVKmodel *h = load(3, 3, {1, 1, 0, 0, 1, 1, 1, 0, 1}, "===", {1, 1, 1}, {}, {}, {1, 1, 1}, "III");
  PresolveModel *pm = mip(h);
  ASSERT_NE(pm, nullptr);
  pm->workscale = 1e6;  // the build of the rows alone spends the budget
  WorkCounter counter{};
  pm->workcounter = &counter;
  EXPECT_EQ(presolvemodk(E(h), pm, 0, 2, &counter), 0);
  EXPECT_GT(counter.work, 1e7);
  EXPECT_EQ(pm->colcnt[1], -3);
}

// Under a memory limit the call fails with 10001 at every allocation it
// cannot make, gives back all it took and leaves the model as it was.
TEST_F(ModKPresolve, OutOfMemoryLosesNothing) {
  TVKmodel *h = load(3, 3, {1, 1, 0, 0, 1, 1, 1, 0, 1}, "===", {1, 1, 1}, {}, {}, {1, 1, 1}, "III");
  Env *e = E(h);
  int failed = 0;
  for (double extra = 0; extra < 2e5; extra += 64) {
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    double limit = e->MemLimit;
    int64_t before = e->master->memused.load();
    e->MemLimit = (static_cast<double>(before) + extra) / 1e9;
    int rc = presolvemodk(e, pm, 0, 2, nullptr);
    e->MemLimit = limit;
    EXPECT_EQ(e->master->memused.load(), before);
    if (rc == 3) break;
    ASSERT_EQ(rc, 10001);
    failed++;
    for (int j = 0; j < 3; j++) EXPECT_EQ(pm->colcnt[j], 2);
  }
  EXPECT_GT(failed, 0);
}

// ---- Cuts ------------------------------------------------------------------------

namespace {

// Integers in [lb, lb + 3] over rows with coefficients 1 ... 4 and a
// right-hand side a little above the activity of an integer point.
GenMip intmodel(uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "modk" + std::to_string(seed);
  g.sense = -1;
  int n = 5;
  std::vector<double> at(n);
  for (int j = 0; j < n; j++) {
    double lb = r.in(-1, 1);
    g.addcol(r.in(5, 9), lb, lb + 3, 'I');
    at[j] = lb + r.in(0, 3);
  }
  for (int i = 0; i < 4; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    for (int j = 0; j < n; j++)
      if (r.unit() < 0.6) {
        ind.push_back(j);
        val.push_back(r.in(1, 4) * (r.unit() < 0.2 ? -1 : 1));
        act += val.back() * at[j];
      }
    if (ind.size() < 2) continue;
    g.addrow(ind, val, i == 0 ? '=' : '<', act + (i == 0 ? 0 : r.in(0, 2)));
  }
  return g;
}

}  // namespace

struct ModKCuts : CutNodeTest {};

TEST_F(ModKCuts, CutsHoldAtEveryFeasiblePoint) {
  int total = 0, violated = 0;
  for (uint64_t seed = 1; seed <= 40; seed++)
    for (int k : {3, 5}) {
      GenMip model = intmodel(seed);
      SCOPED_TRACE(model.name + " k " + std::to_string(k));
      ASSERT_NO_FATAL_FAILURE(make(model));
      GenMip rel = g;
      rel.vtype.assign(n, 'C');
      TVKmodel *lp = tvktest::loadgen(env, rel);
      owned.push_back(lp);
      TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
      ASSERT_EQ(TVKoptimize(lp), 0);
      int status = 0;
      TVKgetintattr(lp, "Status", &status);
      if (status != 2) continue;
      std::vector<double> x(n + m, 0.0);
      ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
      WorkCounter counter{};
      int count = 0;
      ASSERT_EQ(sepmodk(node, w, x.data(), nullptr, 1, k, &count, &counter), 0);
      std::vector<Cut> cuts = queued(15);
      EXPECT_GE(count, static_cast<int>(cuts.size()));
      for (const Cut &cut : cuts) {
        total++;
        if (cut.act(x) > cut.rhs + 1e-6) violated++;
        eachfeasible(g, [&](const std::vector<double> &p) {
          ASSERT_LE(cut.act(p), cut.rhs + 1e-6 * (1 + std::fabs(cut.rhs)));
        });
      }
    }
  EXPECT_GE(violated, 5);
  EXPECT_GE(total, violated);
}
