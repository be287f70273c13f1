#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "env/env.h"
#include "lp/lpwork.h"
#include "mipsets/mipsets.h"
#include "node/strongbranch.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// A small pure-integer model: dense rows, senses, right-hand sides,
// objective and column bounds (lower bounds 0).
struct SmallMip {
  int m = 0, n = 0;
  std::vector<double> a, rhs, obj, ub;
  std::string sense;

  double activity(int i, const std::vector<int> &p) const {
    double s = 0;
    for (int j = 0; j < n; j++) s += a[static_cast<size_t>(i) * n + j] * p[static_cast<size_t>(j)];
    return s;
  }
  bool feasible(const std::vector<int> &p) const {
    for (int i = 0; i < m; i++) {
      double s = activity(i, p);
      if ((sense[static_cast<size_t>(i)] == '<' && s > rhs[static_cast<size_t>(i)] + 1e-9) ||
          (sense[static_cast<size_t>(i)] == '>' && s < rhs[static_cast<size_t>(i)] - 1e-9))
        return false;
    }
    return true;
  }
  double objective(const std::vector<int> &p) const {
    double s = 0;
    for (int j = 0; j < n; j++) s += obj[static_cast<size_t>(j)] * p[static_cast<size_t>(j)];
    return s;
  }
  // Every integer point of the box that meets the rows.
  std::vector<std::vector<int>> points() const {
    std::vector<std::vector<int>> out;
    std::vector<int> p(static_cast<size_t>(n), 0);
    for (;;) {
      if (feasible(p)) out.push_back(p);
      int j = 0;
      while (j < n && p[static_cast<size_t>(j)] == static_cast<int>(ub[static_cast<size_t>(j)])) p[static_cast<size_t>(j++)] = 0;
      if (j == n) break;
      p[static_cast<size_t>(j)]++;
    }
    return out;
  }
};

// Rows through a random integer point of the box, so that the model is
// feasible; some seeds add a row pair that holds one combination at
// equality. Powers of two keep the scaled rows exact.
SmallMip generate(uint32_t seed) {
  uint32_t s = seed * 2654435761u + 12345u;
  auto next = [&](int k) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<uint32_t>(k));
  };
  SmallMip g;
  g.n = 4;
  g.m = 3;
  std::vector<int> p;
  for (int j = 0; j < g.n; j++) {
    g.ub.push_back(1 + next(3));
    p.push_back(next(static_cast<int>(g.ub.back()) + 1));
    g.obj.push_back(next(11) - 5);
  }
  // Rows of mixed magnitudes, so that the relaxation is scaled.
  const double scales[] = {1, 1024, 1.0 / 1024};
  for (int i = 0; i < g.m; i++) {
    double f = scales[next(3)];
    for (int j = 0; j < g.n; j++) g.a.push_back(f * (next(7) - 3));
    bool le = next(2) == 0;
    g.sense += le ? '<' : '>';
    double act = g.activity(i, p);
    g.rhs.push_back(le ? act + f * next(3) : act - f * next(3));
  }
  if (next(2) == 0) {
    std::vector<double> row;
    for (int j = 0; j < g.n; j++) row.push_back(next(5) - 2);
    for (char c : {'<', '>'}) {
      g.a.insert(g.a.end(), row.begin(), row.end());
      g.sense += c;
      g.m++;
      g.rhs.push_back(g.activity(g.m - 1, p));
    }
  }
  return g;
}

struct RestartFix : MipTest {
  TVKmodel *user = nullptr, *lp = nullptr;
  MipWork *w = nullptr;
  WorkCounter counter{};
  std::vector<double> lb, ub;
  std::string types;

  // The record over the integer model and a continuous relaxation model
  // with the same rows; lb and ub hold the column bounds, then the row
  // slacks (0 up to infinity).
  void setup(const SmallMip &g, TVKenv *lpenv = nullptr) {
    types.assign(static_cast<size_t>(g.n), 'I');
    std::vector<double> zero(static_cast<size_t>(g.n), 0.0);
    user = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, zero, g.ub, types.c_str());
    w = record(user);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    std::string cont(static_cast<size_t>(g.n), 'C');
    if (lpenv) {
      TVKenv *keep = env;
      env = lpenv;
      lp = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, zero, g.ub, cont.c_str());
      env = keep;
    } else {
      lp = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, zero, g.ub, cont.c_str());
    }
    lb = zero;
    ub = g.ub;
    lb.resize(static_cast<size_t>(g.n + g.m), 0.0);
    ub.resize(static_cast<size_t>(g.n + g.m), 1e30);
    workcounterinit(&counter, 0);
  }
  int run(int findeq, double cutoff, int *nfixed) {
    return restartsbdispatch(findeq, w, M(lp), types.c_str(), lb.data(), ub.data(), nfixed, &counter, cutoff, 1e9);
  }
  std::vector<double> modelbounds(const char *attr, int n) {
    std::vector<double> v(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(lp, attr, 0, n, v.data()), 0);
    return v;
  }
};

struct Settings {
  int quad, pds, endfac, rcfix;
  double vtime;
  static Settings of(const Env *e) {
    return {e->Quad, e->TORV_PAR_PRIMDUALSWITCH, e->TORV_PAR_SIMPLEXENDFAC, e->TORV_PAR_RCFIX, e->TORV_PAR_VTIMELIMIT};
  }
  bool operator==(const Settings &o) const {
    return quad == o.quad && pds == o.pds && endfac == o.endfac && rcfix == o.rcfix && vtime == o.vtime;
  }
};

}  // namespace

// Generated models, in both precisions (the binary128 instance chosen by
// the record's precision), checked against every integer
// point: a point better than the cutoff meets the fixed bounds and keeps
// every row marked tight at equality, and a point better than a recorded
// threshold meets that cutoff-dependent bound. The model's bounds and
// settings are as before the call, a second run repeats the first, and the
// findings are not vacuous.
TEST_F(RestartFix, FixingsHoldAtEveryFeasiblePointBetterThanTheCutoff) {
  int fixed = 0, recorded = 0, tightrows = 0, models = 0;
  for (int quad : {0, 1}) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
      SCOPED_TRACE(testing::Message() << "quad " << quad << " seed " << seed);
      SmallMip g = generate(seed);
      std::vector<std::vector<int>> pts = g.points();
      if (pts.empty()) continue;
      double best = 1e100;
      for (const auto &p : pts) best = std::min(best, g.objective(p));
      setup(g);
      Env *e = M(lp)->env;
      // The binary128 case starts from a binary128 record under Quad -1,
      // so that the record alone picks that instance.
      if (quad) {
        ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Quad", 1), 0);
        ASSERT_EQ(TVKoptimize(lp), 0);
        ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Quad", -1), 0);
      } else {
        ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "Quad", 0), 0);
      }
      e->TORV_PAR_RCFIX = 3;
      Settings before = Settings::of(e);
      std::vector<double> lb0 = lb, ub0 = ub;
      double cutoff = best + 1.5;
      int nfixed = -1;
      workcounterinit(&counter, 0);
      ASSERT_EQ(run(1, cutoff, &nfixed), 0);
      double work = counter.work;
      // A second run from the same bounds repeats the first exactly.
      std::vector<double> lb1 = lb, ub1 = ub;
      std::vector<double> cbt(w->bounds->cbthreshold, w->bounds->cbthreshold + g.n);
      lb = lb0;
      ub = ub0;
      int again = -1;
      workcounterinit(&counter, 0);
      ASSERT_EQ(run(1, cutoff, &again), 0);
      EXPECT_EQ(again, nfixed);
      EXPECT_EQ(counter.work, work);
      EXPECT_EQ(lb, lb1);
      EXPECT_EQ(ub, ub1);
      EXPECT_EQ(std::vector<double>(w->bounds->cbthreshold, w->bounds->cbthreshold + g.n), cbt);
      EXPECT_TRUE(Settings::of(e) == before);
      ASSERT_NE(M(lp)->lpwork, nullptr);
      EXPECT_EQ(M(lp)->lpwork->precision, quad);
      EXPECT_EQ(modelbounds("LB", g.n), std::vector<double>(lb0.begin(), lb0.begin() + g.n));
      EXPECT_EQ(modelbounds("UB", g.n), std::vector<double>(ub0.begin(), ub0.begin() + g.n));
      int changes = 0;
      for (int k = 0; k < g.n + g.m; k++) changes += (lb[k] != lb0[k]) + (ub[k] != ub0[k]);
      EXPECT_EQ(changes, nfixed);
      const BoundSet *b = w->bounds;
      for (const auto &p : pts) {
        double z = g.objective(p);
        for (int k = 0; k < g.n; k++) {
          double v = p[static_cast<size_t>(k)];
          if (z < cutoff) {
            EXPECT_GE(v, lb[k]) << "column " << k;
            EXPECT_LE(v, ub[k]) << "column " << k;
          }
          double t = b->cbthreshold[k];
          if (t > -1e100 && z < t - 1e-6) {
            if (b->cbsense[k] == '<') {
              EXPECT_LE(v, b->cbvalue[k]) << "column " << k;
            } else {
              EXPECT_GE(v, b->cbvalue[k]) << "column " << k;
            }
          }
        }
        for (int i = 0; i < g.m; i++)
          if (z < cutoff && ub[g.n + i] == 0) {
            EXPECT_NEAR(g.activity(i, p), g.rhs[i], 1e-9) << "row " << i;
          }
      }
      for (int k = 0; k < g.n; k++) recorded += b->cbthreshold[k] > -1e100;
      for (int i = 0; i < g.m; i++) tightrows += ub[g.n + i] == 0;
      fixed += nfixed;
      models++;
    }
  }
  EXPECT_GT(models, 40);
  EXPECT_GT(fixed, 0);
  EXPECT_GT(recorded, 0);
  EXPECT_GT(tightrows, 0);
}

// By hand: rows x + y <= 2, x + y >= 2, w <= 0, y - z >= -3 over x, y in
// [0, 3], w, z in [0, 1]; min x + z puts x, w and z at their lower bounds.
// x and z can move (y takes up x), w cannot; the first three rows stay
// tight everywhere, the last is never tight. No cutoff: no trials and no
// recorded bounds.
TEST_F(RestartFix, ImpliedEqualitiesFixOnlyWhatCannotMove) {
  SmallMip g;
  g.m = 4;
  g.n = 4;  // x, y, w, z
  g.a = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, -1};
  g.sense = "<><>";
  g.rhs = {2, 2, 0, -3};
  g.obj = {1, 0, 0, 1};
  g.ub = {3, 3, 1, 1};
  setup(g);
  int nfixed = -1;
  ASSERT_EQ(run(1, 1e100, &nfixed), 0);
  EXPECT_EQ(nfixed, 4);
  EXPECT_EQ(lb, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ub, (std::vector<double>{3, 3, 0, 1, 0, 0, 0, 1e30}));
  for (int k = 0; k < g.n; k++) EXPECT_EQ(w->bounds->cbthreshold[k], -1e100);
}

// min -x - y with y <= x - 1.5, x integer in [0, 2], y in [0, 1]: x sits
// at its upper bound and x <= 1 is infeasible, so x is fixed at 2 by
// the trial whatever the cutoff below 5e99; from 5e99 on nothing is tried.
TEST_F(RestartFix, InfeasibleTrialAtTheUpperBoundFixes) {
  SmallMip g;
  g.m = 1;
  g.n = 2;
  g.a = {-1, 1};
  g.sense = "<";
  g.rhs = {-1.5};
  g.obj = {-1, -1};
  g.ub = {2, 1};
  for (double cutoff : {1e99, 5e99}) {
    SCOPED_TRACE(cutoff);
    setup(g);
    types = "IC";
    int nfixed = -1;
    ASSERT_EQ(run(0, cutoff, &nfixed), 0);
    bool tried = cutoff < 5e99;
    EXPECT_EQ(nfixed, tried ? 1 : 0);
    EXPECT_EQ(lb[0], tried ? 2 : 0);
    EXPECT_EQ(ub[0], 2);
  }
}

// Bad arguments are refused before anything changes.
TEST_F(RestartFix, RefusesBadArguments) {
  SmallMip g = generate(3);
  setup(g);
  std::vector<double> zero(static_cast<size_t>(g.n), 0.0);
  std::string cont(static_cast<size_t>(g.n), 'C');
  TVKmodel *small = load(1, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, zero, g.ub, cont.c_str());
  std::vector<double> lb0 = lb, ub0 = ub;
  int nfixed = 7;
  double nan = std::nan("");
  struct Case {
    const char *what;
    MipWork *mip;
    Model *model;
    const char *types;
    double *lb;
    double cutoff;
    int rc;
  } cases[] = {
      {"no record", nullptr, M(lp), types.c_str(), lb.data(), 1e100, TVK_ERROR_NULL_ARGUMENT},
      {"no model", w, nullptr, types.c_str(), lb.data(), 1e100, TVK_ERROR_NULL_ARGUMENT},
      {"no types", w, M(lp), nullptr, lb.data(), 1e100, TVK_ERROR_NULL_ARGUMENT},
      {"no bounds", w, M(lp), types.c_str(), nullptr, 1e100, TVK_ERROR_NULL_ARGUMENT},
      {"fewer rows than the record", w, M(small), types.c_str(), lb.data(), 1e100, TVK_ERROR_INVALID_ARGUMENT},
      {"cutoff not a number", w, M(lp), types.c_str(), lb.data(), nan, TVK_ERROR_INVALID_ARGUMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(restartsbdispatch(1, c.mip, c.model, c.types, c.lb, ub.data(), &nfixed, &counter, c.cutoff, 1e9), c.rc);
    EXPECT_EQ(nfixed, 7);
    EXPECT_EQ(lb, lb0);
    EXPECT_EQ(ub, ub0);
  }
}

// An allocation failure anywhere in the call returns 10001 with the
// settings restored and the model's bounds as installed.
TEST_F(RestartFix, AllocationFailureRestoresTheSettings) {
  TVKenv *fenv = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fenv), 0);
  SmallMip g = generate(5);
  setup(g, fenv);
  Env *e = M(lp)->env;
  Settings before = Settings::of(e);
  std::vector<double> lb0 = lb, ub0 = ub;
  double best = 1e100;
  for (const auto &p : g.points()) best = std::min(best, g.objective(p));
  int failures = 0;
  for (long k = 0;; k++) {
    lb = lb0;
    ub = ub0;
    failingalloc::countdown = k;
    int nfixed = 0;
    int rc = run(1, best + 1.5, &nfixed);
    bool reached = failingalloc::disarm();
    EXPECT_TRUE(Settings::of(e) == before) << k;
    if (!reached) {
      EXPECT_EQ(rc, 0);
      break;
    }
    // A failure the solver works around may leave the call successful.
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << k << " " << rc;
    failures += rc == TVK_ERROR_OUT_OF_MEMORY;
    EXPECT_EQ(modelbounds("LB", g.n), std::vector<double>(lb0.begin(), lb0.begin() + g.n)) << k;
    EXPECT_EQ(modelbounds("UB", g.n), std::vector<double>(ub0.begin(), ub0.begin() + g.n)) << k;
  }
  EXPECT_GT(failures, 0);
  TVKfreemodel(lp);
  owned.pop_back();
  TVKfreeenv(fenv);
}
