// Exact dual norms across the hand-overs between the dual and the primal
// simplex: the primal takes the dual steepest-edge weights over, keeps them
// equal to the squared row norms of the basis inverse while it pivots, and
// the dual takes them back without recomputing them.
#include <cmath>
#include <filesystem>

#include "../io/netlibsolve.h"
#include "primalfixture.h"
#include "env/env.h"
#include "env/limits.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "simplex/simplex.h"

using namespace tvktest;
using namespace tvk;

namespace {

// ||e_k^T B^-1||^2 for every basis position k of the record's basis, from a
// dense inverse of the (scaled) basis matrix, whose slack columns are unit
// columns.
std::vector<double> exactnorms(const LpWork *lp) {
  int m = lp->m, n = lp->n;
  const int32_t *head = lp->lufactor->basishead;
  std::vector<double> a(static_cast<size_t>(m) * m, 0.0), inv(static_cast<size_t>(m) * m, 0.0);
  auto at = [m](std::vector<double> &x, int i, int k) -> double & { return x[static_cast<size_t>(i) * m + k]; };
  for (int k = 0; k < m; k++) {
    int j = head[k];
    if (j >= n) {
      at(a, j - n, k) = 1;
      continue;
    }
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) at(a, lp->rowind[e], k) = lp->val[e];
  }
  for (int i = 0; i < m; i++) at(inv, i, i) = 1;
  // Gauss-Jordan with partial pivoting on [B | I].
  for (int c = 0; c < m; c++) {
    int p = c;
    for (int i = c + 1; i < m; i++)
      if (std::fabs(at(a, i, c)) > std::fabs(at(a, p, c))) p = i;
    EXPECT_GT(std::fabs(at(a, p, c)), 1e-12) << "singular basis at column " << c;
    for (int k = 0; k < m; k++) {
      std::swap(at(a, c, k), at(a, p, k));
      std::swap(at(inv, c, k), at(inv, p, k));
    }
    double d = at(a, c, c);
    for (int k = 0; k < m; k++) {
      at(a, c, k) /= d;
      at(inv, c, k) /= d;
    }
    for (int i = 0; i < m; i++) {
      double f = at(a, i, c);
      if (i == c || f == 0) continue;
      for (int k = 0; k < m; k++) {
        at(a, i, k) -= f * at(a, c, k);
        at(inv, i, k) -= f * at(inv, c, k);
      }
    }
  }
  std::vector<double> w(m, 0.0);
  for (int k = 0; k < m; k++)
    for (int i = 0; i < m; i++) w[k] += at(inv, k, i) * at(inv, k, i);
  return w;
}

// Largest relative difference of scale * want[k] and have[k].
double maxrelerr(const std::vector<double> &want, const double *have, double scale = 1) {
  double e = 0;
  for (size_t k = 0; k < want.size(); k++) e = std::fmax(e, std::fabs(have[k] - scale * want[k]) / (scale * want[k]));
  return e;
}

// What the stand-in loops saw. Each run of the real dual or primal simplex
// is cut after a number of iterations and handed over, as the loops do.
struct Seen {
  int dualruns = 0, primalruns = 0;
  int dualiters = 20, primaliters = 15;
  bool marker = false;      // scale the kept norms before the dual takes them back
  bool stopsecond = false;  // the second dual run stops after its start
  double dualerr = -1, primalerr = -1, backerr = -1;
  int primalpivots = 0, exactnorm = 0, weightinit = 0;
  bool primalhadnorms = false, backrecomputed = false;
} seen;

void handover(LpWork *lp) {
  lp->status = LPS_SWITCH;
  lp->primdualswitch++;
}

int dualcut(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  seen.dualruns++;
  seen.exactnorm = lp->exactnorm;
  double limit = lp->iterlimit, at = lp->itercount + lp->runiters;
  bool second = seen.dualruns == 2;
  if (seen.dualruns == 1) lp->iterlimit = at + seen.dualiters;
  if (second && seen.stopsecond) lp->iterlimit = at;
  int rc = dualsimplex<double>(model, work);
  lp->iterlimit = limit;
  if (rc || lp->status != STATUS_ITERATION_LIMIT) return rc;
  const double *w = lpdualpricing<double>(lp)->weight;
  if (seen.dualruns == 1) {
    seen.dualerr = maxrelerr(exactnorms(lp), w);
    handover(lp);
  } else if (second) {
    std::vector<double> want = exactnorms(lp);
    seen.weightinit = lp->weightinit;
    seen.backerr = maxrelerr(want, w, seen.marker ? 4.0 : 1.0);
    // Recomputed weights would be the exact ones, not the marked ones.
    seen.backrecomputed = seen.marker && maxrelerr(want, w) < 1e-6;
  }
  return rc;
}

int primalcut(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  seen.primalruns++;
  double limit = lp->iterlimit, at = lp->itercount + lp->runiters;
  lp->iterlimit = at + seen.primaliters;
  int rc = primalsimplex<double>(model, work);
  lp->iterlimit = limit;
  seen.primalpivots = static_cast<int>(lp->itercount + lp->runiters - at);
  PrimalPricingT<double> *pp = lpprimalpricing<double>(lp);
  seen.primalhadnorms = pp && pp->dualnorms;
  if (rc || lp->status != STATUS_ITERATION_LIMIT || !seen.primalhadnorms) return rc;
  seen.primalerr = maxrelerr(exactnorms(lp), pp->dualnorms);
  if (seen.marker)
    for (int k = 0; k < lp->m; k++) pp->dualnorms[k] *= 4;
  handover(lp);
  return rc;
}

struct KeptNorms : PrimalLp {
  LpInstanceHooks cut{};
  void TearDown() override {
    setlpinstancehooks(nullptr);
    PrimalLp::TearDown();
  }
  // Dual first, exact norms kept, the hand-overs cut by the stand-ins.
  int run(int pricing) {
    env()->SimplexPricing = pricing;
    env()->TORV_PAR_EXACTNORM = 1;
    env()->TORV_PAR_PRIMDUALSWITCH = 0;
    cut.dualsimplex = dualcut;
    cut.primalsimplex = primalcut;
    setlpinstancehooks(&cut);
    int rc = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc);
    setlpinstancehooks(nullptr);
    return rc;
  }
};

struct Case {
  const char *name;
  double optimum;
  int pricing;  // 1: primal steepest edge; -1: the primal starts with partial pricing
};

// Bounded columns (fit1d, boeing1, grow7, kb2, recipe) make the primal enter
// columns downwards; pricing -1 has the primal pivot under partial pricing.

const Case cases[] = {
    {"adlittle", 225494.963162, 1}, {"adlittle", 225494.963162, -1}, {"scagr7", -2331389.82433, 1},
    {"scagr7", -2331389.82433, -1}, {"sc105", -52.2020612117, 1},    {"share2b", -415.732240741, -1},
    {"bandm", -158.62801845, -1},   {"stair", -251.266951193, 1},    {"fit1d", -9146.37809242, 1},
    {"boeing1", -335.213567507, 1}, {"grow7", -47787811.8147, 1},    {"kb2", -1749.90012991, 1},
    {"recipe", -266.616, 1},
};

TEST_F(KeptNorms, PrimalPivotsKeepTheDualNormsExact) {
  for (const Case &c : cases) {
    std::string f = netlibfile(c.name);
    if (f.empty()) GTEST_SKIP() << "no Netlib data";
    ASSERT_TRUE(readfile(f));
    seen = Seen{};
    seen.stopsecond = true;
    ASSERT_EQ(run(c.pricing), 0) << c.name;
    ASSERT_EQ(seen.exactnorm, 1) << c.name;
    ASSERT_EQ(seen.primalruns, 1) << c.name;
    ASSERT_TRUE(seen.primalhadnorms) << c.name;
    EXPECT_EQ(seen.primalpivots, seen.primaliters) << c.name;
    // The oracle agrees with the dual's own weights at the hand-over.
    EXPECT_LT(seen.dualerr, 1e-8) << c.name;
    EXPECT_GE(seen.dualerr, 0) << c.name;
    // After the primal pivots the kept norms are those of the new basis.
    EXPECT_LT(seen.primalerr, 1e-8) << c.name << " pricing " << c.pricing;
    EXPECT_GE(seen.primalerr, 0) << c.name;
  }
}

TEST_F(KeptNorms, TheDualTakesTheNormsBackWithoutRecomputing) {
  // The kept norms are marked (times 4) before the dual starts again: after
  // its start and first refactorisation its weights are the marked norms,
  // renumbered with the basis, not freshly computed ones.
  for (const char *name : {"adlittle", "scagr7"}) {
    std::string f = netlibfile(name);
    if (f.empty()) GTEST_SKIP() << "no Netlib data";
    ASSERT_TRUE(readfile(f));
    seen = Seen{};
    seen.marker = true;
    seen.stopsecond = true;
    ASSERT_EQ(run(1), 0) << name;
    ASSERT_EQ(seen.dualruns, 2) << name;
    EXPECT_EQ(status(), STATUS_ITERATION_LIMIT) << name;
    EXPECT_EQ(seen.weightinit, 3) << name;
    EXPECT_FALSE(seen.backrecomputed) << name;
    EXPECT_LT(seen.backerr, 1e-8) << name;
    EXPECT_GE(seen.backerr, 0) << name;
  }
}

TEST_F(KeptNorms, DualPrimalDualReachesTheOptimum) {
  for (const Case &c : cases) {
    std::string f = netlibfile(c.name);
    if (f.empty()) GTEST_SKIP() << "no Netlib data";
    ASSERT_TRUE(readfile(f));
    seen = Seen{};
    ASSERT_EQ(run(c.pricing), 0) << c.name;
    EXPECT_EQ(seen.dualruns, 2) << c.name;
    EXPECT_EQ(seen.primalruns, 1) << c.name;
    ASSERT_EQ(status(), 2) << c.name << " pricing " << c.pricing;
    double obj = lp()->objval * (data.sense == -1 ? -1 : 1);
    EXPECT_NEAR(obj, c.optimum, 1e-9 * std::fabs(c.optimum)) << c.name;
    EXPECT_EQ(lp()->primdualswitch, 2) << c.name;
  }
}

}  // namespace
