// Independent parts of the MIP working model solved apart: small models
// of a few parts whose optima are enumerated, and block-diagonal unions of
// models of the shared MIP set solved end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mipdata.h"
#include "presolve/prepcomp.h"
#include "prepfixture.h"

namespace {

// A part: dense rows over its own columns, binary columns with costs.
struct Part {
  int m, n;
  std::vector<double> a;
  std::string sense;
  std::vector<double> rhs, obj;
};

// The parts side by side, plus `loose` columns in no row.
struct Layout {
  std::vector<Part> parts;
  int loose = 0;
  int cols() const {
    int n = loose;
    for (const Part &p : parts) n += p.n;
    return n;
  }
};

// Brute-force optimum of a part over its binary points (1e100 when none is
// feasible).
double partoptimum(const Part &p) {
  double best = 1e100;
  for (int mask = 0; mask < (1 << p.n); mask++) {
    bool ok = true;
    double v = 0;
    for (int j = 0; j < p.n; j++) v += p.obj[j] * ((mask >> j) & 1);
    for (int i = 0; i < p.m && ok; i++) {
      double act = 0;
      for (int j = 0; j < p.n; j++) act += p.a[i * p.n + j] * ((mask >> j) & 1);
      ok = p.sense[i] == '<' ? act <= p.rhs[i] + 1e-9 : p.sense[i] == '>' ? act >= p.rhs[i] - 1e-9
                                                                          : std::fabs(act - p.rhs[i]) < 1e-9;
    }
    if (ok) best = std::min(best, v);
  }
  return best;
}

// Knapsack-like part of n binaries: maximise value under one weight row
// and one cover row.
Part knapsack(int n, int seed) {
  Part p{2, n, {}, "<>", {}, {}};
  std::vector<double> w, c;
  for (int j = 0; j < n; j++) {
    w.push_back(3 + (j * 7 + seed * 5) % 9);
    c.push_back(-(2 + (j * 5 + seed * 3) % 11));
  }
  p.a = w;
  for (int j = 0; j < n; j++) p.a.push_back(1.0);
  p.rhs = {std::floor(0.6 * [&] { double s = 0; for (double v : w) s += v; return s; }()), 2.0};
  p.obj = c;
  return p;
}

// No binary point satisfies it.
Part infeasiblepart() { return Part{2, 2, {1, 1, 1, 1}, "<>", {1, 2}, {1, 1}}; }

struct PrepComponents : PrepTest {
  TVKmodel *place(const Layout &l) {
    int n = l.cols(), m = 0;
    for (const Part &p : l.parts) m += p.m;
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0), rhs, obj;
    std::string sense;
    int r = 0, c = 0;
    for (const Part &p : l.parts) {
      for (int i = 0; i < p.m; i++)
        for (int j = 0; j < p.n; j++) a[static_cast<size_t>(r + i) * n + c + j] = p.a[i * p.n + j];
      sense += p.sense;
      rhs.insert(rhs.end(), p.rhs.begin(), p.rhs.end());
      obj.insert(obj.end(), p.obj.begin(), p.obj.end());
      r += p.m;
      c += p.n;
    }
    for (int j = 0; j < l.loose; j++) obj.push_back(1.0);
    std::string vtype(n, 'B');
    return load(m, n, a, sense.c_str(), rhs, obj, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                vtype.c_str());
  }
  // First column of each part.
  static std::vector<int> firsts(const Layout &l) {
    std::vector<int> f;
    int c = 0;
    for (const Part &p : l.parts) {
      f.push_back(c);
      c += p.n;
    }
    return f;
  }
  int run(tvk::PresolveModel *pm, tvk::Env *e, int *fixed) {
    tvk::WorkTimer t{};
    tvk::worktimerinit(&t, 0);
    return tvk::prepcomponents(pm, e, &t, fixed);
  }
};

// Parts solved, and the columns that stay, for models whose parts differ
// in size: every part but the largest is fixed at an optimum of its own,
// the largest and the loose column stay; equal parts leave the last; a
// connected model is left alone.
TEST_F(PrepComponents, FixesEveryPartButTheLast) {
  struct Case {
    const char *name;
    Layout layout;
    std::vector<bool> solved;  // per part
  };
  std::vector<Case> cases = {
      {"three sizes and a loose column", {{knapsack(3, 1), knapsack(8, 2), knapsack(5, 3)}, 1}, {true, false, true}},
      {"two equal parts", {{knapsack(6, 4), knapsack(6, 4)}, 0}, {true, false}},
      {"one part", {{knapsack(7, 5)}, 2}, {false}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TVKmodel *h = place(k.layout);
    tvk::PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    int rows0 = pm->nrowsdel, fixed = -1, expectfixed = 0, expectrows = 0;
    ASSERT_EQ(run(pm, E(h), &fixed), 0);
    std::vector<int> f = firsts(k.layout);
    for (size_t p = 0; p < k.layout.parts.size(); p++) {
      const Part &part = k.layout.parts[p];
      double value = 0;
      for (int j = f[p]; j < f[p] + part.n; j++) {
        EXPECT_EQ(pm->ub[j] == pm->lb[j] && pm->colcnt[j] < 0, k.solved[p]) << "column " << j;
        value += part.obj[j - f[p]] * pm->lb[j];
      }
      for (int i = 0; i < part.m; i++) EXPECT_EQ(pm->rowcnt[2 * p + i] < 0, k.solved[p]);
      if (k.solved[p]) {
        EXPECT_NEAR(value, partoptimum(part), 1e-9) << "part " << p;
        expectfixed += part.n;
        expectrows += part.m;
      }
    }
    for (int j = k.layout.cols() - k.layout.loose; j < k.layout.cols(); j++) {
      EXPECT_GE(pm->colcnt[j], 0);
      EXPECT_EQ(pm->ub[j], 1.0);
    }
    EXPECT_EQ(fixed, expectfixed);
    EXPECT_EQ(pm->nrowsdel - rows0, expectrows);
  }
}

// A part that cannot be solved (no feasible point, or a scenario column)
// stays unchanged; the default switch ends the step there, 1 goes on with
// the next part.
TEST_F(PrepComponents, UnsolvedPartStopsOrIsSkipped) {
  struct Case {
    const char *name;
    bool scenario;
    int mode;
    bool middlesolved;
  };
  for (const Case &k : std::vector<Case>{{"infeasible, default", false, -1, false},
                                         {"infeasible, go on", false, 1, true},
                                         {"scenario column, default", true, -1, false},
                                         {"scenario column, go on", true, 1, true}}) {
    SCOPED_TRACE(k.name);
    Layout l{{k.scenario ? knapsack(2, 9) : infeasiblepart(), knapsack(4, 6), knapsack(9, 7)}, 0};
    TVKmodel *h = place(l);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRECONNECTED", k.mode), 0);
    tvk::PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    if (k.scenario) pm->colflags[1] |= tvk::PCF_MARKED;
    int fixed = -1;
    ASSERT_EQ(run(pm, E(h), &fixed), 0);
    for (int j = 0; j < 2; j++) {
      EXPECT_GE(pm->colcnt[j], 0);
      EXPECT_EQ(pm->lb[j], 0.0);
      EXPECT_EQ(pm->ub[j], 1.0);
    }
    EXPECT_GE(pm->rowcnt[0], 0);
    EXPECT_EQ(fixed, k.middlesolved ? 4 : 0);
    for (int j = 2; j < 6; j++) EXPECT_EQ(pm->colcnt[j] < 0, k.middlesolved);
    for (int j = 6; j < 15; j++) EXPECT_GE(pm->colcnt[j], 0);
  }
}

// An SOS joins its members into one part and is rebuilt in the sub-model:
// the fixed point keeps at most one member at 1 while the row alone would
// take two.
TEST_F(PrepComponents, SosJoinsItsMembersAndHolds) {
  // Part 0: columns 0..2 in an SOS of type 1, column 0 in a row x0 <= 1
  // (the SOS is what ties 1 and 2 to it); part 1 the larger knapsack.
  Layout l{{Part{1, 3, {1, 0, 0}, "<", {1}, {-3, -2, -2}}, knapsack(8, 3)}, 0};
  TVKmodel *h = place(l);
  int type = 1, beg = 0, ind[] = {0, 1, 2};
  double w[] = {3, 1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 3, &type, &beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  int fixed = -1;
  ASSERT_EQ(run(pm, E(h), &fixed), 0);
  EXPECT_EQ(fixed, 3);
  double ones = 0, value = 0;
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(pm->lb[j], pm->ub[j]);
    ones += pm->lb[j];
    value += l.parts[0].obj[j] * pm->lb[j];
  }
  EXPECT_EQ(ones, 1.0);
  EXPECT_EQ(value, -3.0);
  for (int j = 3; j < 11; j++) EXPECT_GE(pm->colcnt[j], 0);
}

// Columns tied only by quadratic objective terms form a part of their own:
// x0^2 + x1^2 - x0 x1 - 3 x0 over integers in [0, 3] has its one minimum
// at (2, 1), which the part is fixed at; the knapsack, last, stays. Where
// the build cannot solve such a model, the sub-solve's error comes back
// unchanged and the part stays as it was.
TEST_F(PrepComponents, QuadraticObjectiveTermsJoinAPart) {
  Layout l{{knapsack(6, 2)}, 2};
  TVKmodel *h = place(l);
  char types[] = {'I', 'I'};
  double ub[] = {3, 3}, obj[] = {-3, 0};
  ASSERT_EQ(TVKsetcharattrarray(h, "VType", 6, 2, types), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "UB", 6, 2, ub), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 6, 2, obj), 0);
  int qr[] = {6, 7, 6}, qc[] = {6, 7, 7};
  double qv[] = {1, 1, -1};
  ASSERT_EQ(TVKaddqpterms(h, 3, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // The same model solved whole, with the step off: can this build solve it?
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRECONNECTED", 0), 0);
  int whole = TVKoptimize(h);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRECONNECTED", -1), 0);
  tvk::PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  int fixed = -1;
  int rc = run(pm, E(h), &fixed);
  for (int j = 0; j < 6; j++) EXPECT_GE(pm->colcnt[j], 0);
  if (whole != 0) {
    EXPECT_EQ(rc, whole);
    EXPECT_EQ(fixed, 0);
    for (int j = 6; j < 8; j++) EXPECT_EQ(pm->lb[j] == 0.0 && pm->ub[j] == 3.0, true);
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(fixed, 2);
  EXPECT_EQ(pm->lb[6], 2.0);
  EXPECT_EQ(pm->ub[6], 2.0);
  EXPECT_EQ(pm->lb[7], 1.0);
  EXPECT_EQ(pm->ub[7], 1.0);
}

// A sub-solve that runs out of memory ends the step with 17.
TEST_F(PrepComponents, MemoryLimitOfASubSolveEndsTheStep) {
  Layout l{{knapsack(12, 1), knapsack(14, 2)}, 0};
  TVKmodel *h = place(l);
  tvk::PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "SoftMemLimit", 1e-9), 0);
  int fixed = -1;
  EXPECT_EQ(run(pm, E(h), &fixed), TVK_MEM_LIMIT);
  EXPECT_EQ(fixed, 0);
  for (int j = 0; j < 26; j++) EXPECT_GE(pm->colcnt[j], 0);
}

// ---- End to end on the shared MIP set --------------------------------------

struct BlockModels : PrepComponents {
  TVKmodel *read(const std::string &name) {
    TVKmodel *m = tvktest::readmipinstance(env, name);
    if (m) owned.push_back(m);
    return m;
  }
  // Appends the rows and columns of b to a, block-diagonally.
  static void append(TVKmodel *a, TVKmodel *b) {
    int ma = 0, mb = 0, nb = 0, nz = 0;
    ASSERT_EQ(TVKgetintattr(a, "NumConstrs", &ma), 0);
    ASSERT_EQ(TVKgetintattr(b, "NumConstrs", &mb), 0);
    ASSERT_EQ(TVKgetintattr(b, "NumVars", &nb), 0);
    std::string sense(static_cast<size_t>(mb), '<'), vtype(static_cast<size_t>(nb), 'C');
    std::vector<double> rhs(mb), obj(nb), lb(nb), ub(nb);
    ASSERT_EQ(TVKgetcharattrarray(b, "Sense", 0, mb, sense.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(b, "RHS", 0, mb, rhs.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(b, "VType", 0, nb, vtype.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(b, "Obj", 0, nb, obj.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(b, "LB", 0, nb, lb.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(b, "UB", 0, nb, ub.data()), 0);
    ASSERT_EQ(TVKgetvars(b, &nz, nullptr, nullptr, nullptr, 0, nb), 0);
    std::vector<int> beg(nb + 1), ind(nz);
    std::vector<double> val(nz);
    ASSERT_EQ(TVKgetvars(b, &nz, beg.data(), ind.data(), val.data(), 0, nb), 0);
    for (int &i : ind) i += ma;
    std::vector<int> rowbeg(mb, 0);
    ASSERT_EQ(TVKaddconstrs(a, mb, 0, rowbeg.data(), nullptr, nullptr, sense.data(), rhs.data(), nullptr), 0);
    ASSERT_EQ(TVKaddvars(a, nb, nz, beg.data(), ind.data(), val.data(), obj.data(), lb.data(), ub.data(),
                         vtype.data(), nullptr),
              0);
    ASSERT_EQ(TVKupdatemodel(a), 0);
  }
  static int presolvedcols(TVKmodel *m) {
    TVKmodel *pre = nullptr;
    EXPECT_EQ(TVKpresolvemodel(m, &pre), 0);
    int n = -1;
    if (pre) {
      EXPECT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
      TVKfreemodel(pre);
    }
    return n;
  }
};

// Two models of the set side by side solve to the sum of their optima; the
// presolved union holds no more columns than the larger of the two models
// presolved alone (the other is fixed in presolve), two copies of one model leave
// one copy, and the postsolved point satisfies every row of the union.
TEST_F(BlockModels, UnionSolvesToTheSumWithTheSmallerBlockFixed) {
  struct Case {
    const char *small, *large;
    double optimum;
  };
  for (const Case &k : std::vector<Case>{{"p01", "scp_e40_s60_sd137_sparse", 380}, {"p01", "p01", 526}}) {
    SCOPED_TRACE(std::string(k.small) + " + " + k.large);
    TVKmodel *u = read(k.small), *l = read(k.large), *s = read(k.small);
    if (!u || !l || !s) GTEST_SKIP() << "shared MIP set missing";
    int alone = std::max(presolvedcols(s), presolvedcols(l));
    append(u, l);
    EXPECT_LE(presolvedcols(u), alone);
    ASSERT_EQ(TVKoptimize(u), 0);
    int status = 0;
    double obj = 0;
    ASSERT_EQ(TVKgetintattr(u, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(u, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, k.optimum, 1e-6);
    // The postsolved point holds in the union and has that objective.
    tvktest::ModelData d = tvktest::modeldata(u);
    std::vector<double> x(d.n);
    ASSERT_EQ(TVKgetdblattrarray(u, "X", 0, d.n, x.data()), 0);
    EXPECT_LE(tvktest::violation(d, x), 1e-6);
    EXPECT_NEAR(tvktest::objectiveat(d, x), k.optimum, 1e-6);
  }
}

// Fixing a part at one of its optima is a dual reduction: with the step's
// switch off, with dual reductions off and under PreCrush both blocks stay,
// as many columns as the two models presolved apart.
TEST_F(BlockModels, SwitchesKeepBothBlocks) {
  struct Case {
    const char *param;
    int value;
  };
  for (const Case &k : std::vector<Case>{{"TORV_PAR_PRECONNECTED", 0}, {"DualReductions", 0}, {"PreCrush", 1}}) {
    SCOPED_TRACE(k.param);
    TVKmodel *u = read("p01"), *s = read("p01"), *l = read("scp_e40_s60_sd137_sparse");
    if (!u || !l) GTEST_SKIP() << "shared MIP set missing";
    append(u, l);
    for (TVKmodel *m : {u, s, l}) ASSERT_EQ(TVKsetintparam(TVKgetenv(m), k.param, k.value), 0);
    EXPECT_GE(presolvedcols(u), presolvedcols(s) + presolvedcols(l));
  }
}

// A user callback of the model being presolved hears the polls of the
// sub-solves and can stop them: a stopped sub-solve leaves its part.
TEST_F(BlockModels, ForwardedCallbackStopsTheSubSolve) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    TVKmodel *u = read("p01"), *l = read("scp_e40_s60_sd137_sparse");
    if (!u || !l) GTEST_SKIP() << "shared MIP set missing";
    append(u, l);
    struct Seen {
      TVKmodel *model;
      bool stop;
      int polls = 0;
    } seen{u, stop};
    auto cb = [](TVKmodel *, void *, int where, void *usr) -> int {
      Seen *s = static_cast<Seen *>(usr);
      if (where != TVK_CB_POLLING) return 0;
      s->polls++;
      if (s->stop) TVKterminate(s->model);
      return 0;
    };
    // Registered on the model's environment, the callback is live outside
    // an optimisation too, as it is while presolve runs.
    ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(u), cb, &seen), 0);
    tvk::PresolveModel *pm = linkedwork(u, 1);
    ASSERT_NE(pm, nullptr);
    int fixed = -1;
    ASSERT_EQ(run(pm, E(u), &fixed), 0);
    EXPECT_GT(seen.polls, 0);
    EXPECT_EQ(fixed, stop ? 0 : 210);
    for (int j = 0; j < 210; j++) EXPECT_EQ(pm->colcnt[j] < 0, !stop);
  }
}

}  // namespace
