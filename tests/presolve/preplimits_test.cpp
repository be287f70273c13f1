// The structural MIP reductions under a presolve work limit so small that
// each call stops after its first change: whatever exit a reduction takes,
// every live row's stored activity must equal a recomputation from scratch,
// and the call must still succeed. The same models without the limit show
// that the reductions do change them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "presolve/prepstubs.h"
#include "presolve/prepsymm.h"
#include "runtime/vtime.h"

namespace {

using namespace tvk;

// Every live row's stored activity against a recomputation; the count of
// rows that differ.
int staleactivities(PresolveModel *pm, Env *env) {
  double inf = env->TORV_PAR_INFBOUND;
  int stale = 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    int cn, cx;
    double mn, mx;
    preprowactivity(pm, r, &cn, &mn, &cx, &mx, nullptr, inf);
    mn -= pm->rhs[r];
    mx -= pm->rhs[r];
    bool same = pm->mininf[r] == cn && pm->maxinf[r] == cx &&
                (cn > 0 || std::fabs(pm->minrel[r] - mn) <= 1e-9 * std::max(1.0, std::fabs(mn))) &&
                (cx > 0 || std::fabs(pm->maxrel[r] - mx) <= 1e-9 * std::max(1.0, std::fabs(mx)));
    stale += !same;
  }
  return stale;
}

// A random MIP with rows of the kinds the reductions look for: set packing
// and partitioning rows over binaries, scaled copies of them, knapsacks,
// covers, equalities over general integers and mixed rows with a
// continuous column.
struct Gen {
  int m = 0, n = 0;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
};

Gen generate(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Gen g;
  g.n = pick(10, 16);
  for (int j = 0; j < g.n; j++) {
    int kind = pick(0, 9);
    g.vtype += kind < 6 ? 'B' : kind < 8 ? 'I' : 'C';
    g.lb.push_back(0);
    g.ub.push_back(kind < 6 ? 1 : kind < 8 ? pick(2, 5) : 10);
    g.obj.push_back(pick(-6, 4));
  }
  g.m = pick(6, 12);
  for (int i = 0; i < g.m; i++) {
    std::vector<double> row(g.n, 0.0);
    int kind = pick(0, 5);
    int len = pick(2, 5);
    for (int t = 0; t < len; t++) {
      int j = pick(0, g.n - 1);
      row[j] = kind <= 1 ? 1.0 : pick(1, 7) * (pick(0, 3) == 0 ? -1.0 : 1.0);
    }
    double act = 0;
    for (int j = 0; j < g.n; j++) act += std::max(0.0, row[j]) * g.ub[j];
    char s = '<';
    double b = 1;
    switch (kind) {
      case 0: b = 1; break;                                // packing
      case 1: s = pick(0, 1) ? '=' : '<', b = 1; break;    // partitioning
      case 2: b = std::floor(0.5 * act) + 1; break;        // knapsack
      case 3: s = '>', b = 1; break;                       // cover
      case 4: s = '=', b = pick(0, 4); break;              // equality
      default: b = std::floor(0.3 * act); break;
    }
    if (kind == 0 && pick(0, 2) == 0)
      for (double &v : row) v *= 3;  // a scaled packing row
    if (kind == 0 && pick(0, 2) == 0) b *= 3;
    g.a.insert(g.a.end(), row.begin(), row.end());
    g.sense += s;
    g.rhs.push_back(b);
  }
  return g;
}

struct Reduction {
  const char *name;
  std::function<int(PresolveModel *, Env *)> call;
};

struct StarvedReductions : PrepTest {
  WorkCounter counter{};
  PresolveModel *work(const Gen &g) {
    TVKmodel *h = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, g.lb, g.ub, g.vtype.c_str());
    workcounterinit(&counter, 0);
    PresolveModel *pm = build(h, 1, &counter);
    if (!pm) return nullptr;
    Env *e = E(h);
    if (pm->compressed) {
      EXPECT_EQ(preplink(pm, e), 0);
      EXPECT_EQ(prepleavecompressedform(e, pm), 0);
    }
    prepcomputeactivity(pm, e, 0, nullptr);
    if (!pm->cliquetable) {
      EXPECT_EQ(createprepcliquetable(e, &pm->cliquetable), 0);
    }
    return pm;
  }
  // A summary of what a reduction may change.
  static std::vector<double> shape(const PresolveModel *pm) {
    std::vector<double> s = {double(pm->nrowsdel), double(pm->ncolsdel), double(pm->ncoefmod),
                             double(pm->nbndtight), double(pm->nmadeeq), double(pm->nrows), double(pm->ncols)};
    for (int r = 0; r < pm->nrows; r++) s.push_back(pm->rowcnt[r] < 0 ? -1 : pm->rhs[r] + pm->rowcnt[r]);
    for (int j = 0; j < pm->ncols; j++) s.push_back(pm->lb[j] + 3 * pm->ub[j]);
    return s;
  }
};

TEST_F(StarvedReductions, EveryExitLeavesCurrentActivities) {
  const std::vector<Reduction> reductions = {
      {"row cancellation", [](PresolveModel *pm, Env *e) { return prepcancel(pm, e, 3, nullptr); }},
      {"dominated columns", [](PresolveModel *pm, Env *e) { return prepdominated(pm, e, nullptr); }},
      {"row subsumption", [](PresolveModel *pm, Env *e) { return prepsubsume(pm, e, nullptr); }},
      {"clique-row subsumption", [](PresolveModel *pm, Env *e) { return prepcliquesubsume(pm, e, nullptr); }},
      {"clause rows", [](PresolveModel *pm, Env *e) { return prepcovers(pm, e, nullptr); }},
      {"two-row reductions", [](PresolveModel *pm, Env *e) { return preptworows(pm, e, nullptr, 2); }},
      {"bit-set cliques", [](PresolveModel *pm, Env *e) { return prepbitcliques(pm, e, nullptr, 2); }},
      {"indicator substitution", [](PresolveModel *pm, Env *e) { return preplockreduce(pm, e); }},
  };
  for (const Reduction &red : reductions) {
    SCOPED_TRACE(red.name);
    int changedfree = 0;
    for (unsigned seed = 1; seed <= 80; seed++) {
      SCOPED_TRACE(seed);
      Gen g = generate(seed);
      for (bool starved : {false, true}) {
        PresolveModel *pm = work(g);
        ASSERT_NE(pm, nullptr);
        Env *e = pm->model->env;
        if (starved) {
          pm->workscale = 1e8;
          pm->worklimit = 1.0;
        }
        std::vector<double> before = shape(pm);
        int rc = red.call(pm, e);
        // 3 is a proof of infeasibility of the random model, not a fault
        ASSERT_TRUE(rc == 0 || rc == 3) << rc;
        if (rc == 3) continue;
        EXPECT_EQ(staleactivities(pm, e), 0) << (starved ? "starved" : "free");
        if (!starved) changedfree += shape(pm) != before;
      }
      if (HasFatalFailure()) return;
    }
    // Models the reduction leaves alone would check little.
    EXPECT_GT(changedfree, 0);
  }
}

}  // namespace
