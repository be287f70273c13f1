// Light probing on the binaries of the MIP working model: the reductions
// worked out by hand (fixings, common bounds, tighter coefficients,
// substituted followers, a contradiction), the objective cutoff and the
// work budget; and on random small integer programs, that every feasible
// point of the model stays feasible in the probed working model and that
// the optimum found by enumeration does not move.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mipdata.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/vtime.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct Probe0 : PrepTest {
  WorkCounter counter{};
  // The MIP working model with its activities, charged to counter.
  PresolveModel *mip(TVKmodel *h) {
    workcounterinit(&counter, 0);
    PresolveModel *pm = build(h, 1, &counter);
    if (pm) prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
  // The substitution record of column k, null when there is none.
  static const RedSubst *substof(const PresolveModel *pm, int k) {
    for (const ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == RED_SUBST && static_cast<const RedSubst *>(r->payload)->col == k)
        return static_cast<const RedSubst *>(r->payload);
    return nullptr;
  }
};

// ---- Reductions worked out by hand ----------------------------------------------------

struct HandCase {
  const char *name;
  int m, n;
  std::vector<double> a;
  const char *sense;
  std::vector<double> rhs, lb, ub;
  const char *vtype;
  std::function<void(const PresolveModel *)> expect;
};

TEST_F(Probe0, HandModelsGiveTheirReductions) {
  const std::vector<HandCase> cases = {
      {"a packing pair implies nothing", 1, 2, {1, 1}, "<", {1}, {0, 0}, {1, 1}, "BB",
       [](const PresolveModel *pm) {
         for (int j : {0, 1}) {
           EXPECT_EQ(pm->colcnt[j], 1);
           EXPECT_EQ(pm->lb[j], 0.0);
           EXPECT_EQ(pm->ub[j], 1.0);
         }
         EXPECT_EQ(pm->ncoefmod, 0);
         EXPECT_EQ(pm->nbndtight, 0);
       }},
      {"the partner of x + y = 1 becomes 1 - x", 1, 2, {1, 1}, "=", {1}, {0, 0}, {1, 1}, "BB",
       [](const PresolveModel *pm) {
         int gone = pm->colcnt[0] == -3 ? 0 : 1, kept = 1 - gone;
         ASSERT_EQ(pm->colcnt[gone], -3);
         EXPECT_GE(pm->colcnt[kept], 0);
         const RedSubst *s = substof(pm, gone);
         ASSERT_NE(s, nullptr);
         ASSERT_EQ(s->cnt, 1);
         EXPECT_EQ(s->cols[0], kept);
         EXPECT_DOUBLE_EQ(s->vals[0], -1.0);
         EXPECT_DOUBLE_EQ(s->constant, 1.0);
       }},
      {"3x + y <= 4 with y <= 2 becomes x + y <= 2", 1, 2, {3, 1}, "<", {4}, {0, 0}, {1, 2}, "BC",
       [](const PresolveModel *pm) {
         EXPECT_EQ(linkedrow(pm, 0), (Line{{0, 1.0}, {1, 1.0}}));
         EXPECT_DOUBLE_EQ(pm->rhs[0], 2.0);
         EXPECT_EQ(pm->ncoefmod, 1);
         EXPECT_DOUBLE_EQ(pm->maxrel[0], 1.0);  // 1 + 2 - 2
         EXPECT_DOUBLE_EQ(pm->minrel[0], -2.0);
       }},
      {"x = 0 leaves x + y >= 1.5 unmet", 1, 2, {1, 1}, ">", {1.5}, {0, 0}, {1, 1}, "BC",
       [](const PresolveModel *pm) {
         EXPECT_EQ(pm->colcnt[0], -2);
         EXPECT_EQ(pm->lb[0], 1.0);
         EXPECT_EQ(pm->ub[0], 1.0);
       }},
      {"y - 2x >= 2 gives y >= 2 for both values of x", 1, 2, {-2, 1}, ">", {2}, {0, 0}, {1, 10}, "BC",
       [](const PresolveModel *pm) {
         EXPECT_EQ(pm->colcnt[0], 1);
         EXPECT_DOUBLE_EQ(pm->lb[1], 2.0);
         EXPECT_EQ(pm->nbndtight, 1);
       }},
      {"2y <= 1 + 4x rounds y below 1 and 3, then tightens x", 1, 2, {-4, 2}, "<", {1}, {0, 0}, {1, 3}, "BI",
       [](const PresolveModel *pm) {
         EXPECT_DOUBLE_EQ(pm->ub[1], 2.0);
         EXPECT_EQ(linkedrow(pm, 0), (Line{{0, -5.0}, {1, 2.0}}));
         EXPECT_DOUBLE_EQ(pm->rhs[0], 0.0);
       }},
      {"y <= 3x and y >= 3x make y = 3x", 2, 2, {-3, 1, -3, 1}, "<>", {0, 0}, {0, 0}, {1, 3}, "BI",
       [](const PresolveModel *pm) {
         ASSERT_EQ(pm->colcnt[1], -3);
         const RedSubst *s = substof(pm, 1);
         ASSERT_NE(s, nullptr);
         ASSERT_EQ(s->cnt, 1);
         EXPECT_EQ(s->cols[0], 0);
         EXPECT_DOUBLE_EQ(s->vals[0], 3.0);
         EXPECT_DOUBLE_EQ(s->constant, 0.0);
       }},
  };
  for (const HandCase &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(c.m, c.n, c.a, c.sense, c.rhs, {}, c.lb, c.ub, c.vtype);
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepprobe0(pm, E(h), nullptr, 1), 0);
    c.expect(pm);
  }
}

TEST_F(Probe0, AColumnWithNeitherValuePossibleProvesTheModelInfeasible) {
  // x + y >= 1.5 fails at x = 0 and x + y <= 0.5 at x = 1.
  TVKmodel *h = load(2, 2, {1, 1, 1, 1}, "><", {1.5, 0.5}, {}, {0, 0}, {1, 1}, "BC");
  PresolveModel *pm = mip(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(prepprobe0(pm, E(h), nullptr, 1), TVK_INFEASIBLE);
  EXPECT_EQ(pm->verdict[0], 0);
}

TEST_F(Probe0, TheCutoffFixesOnlyWhenDualReductionsAndACutoffAllowIt) {
  // min 10x - y over y >= x: x = 1 costs at least 9, more than a cutoff
  // of 8.5 (y raised with x lowers no bound on the objective).
  struct Case {
    double cutoff;
    int dual;
    bool fixed;
  } cases[] = {{8.5, 1, true}, {8.5, 0, false}, {INF, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cutoff << " " << c.dual);
    TVKmodel *h = load(1, 2, {-1, 1}, ">", {0}, {10, -1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", c.dual), 0);
    if (c.cutoff < INF) {
      ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "Cutoff", c.cutoff), 0);
    }
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepprobe0(pm, E(h), nullptr, 1), 0);
    if (c.fixed) {
      EXPECT_EQ(pm->colcnt[0], -2);
      EXPECT_EQ(pm->ub[0], 0.0);
    } else {
      EXPECT_EQ(pm->colcnt[0], 1);
      EXPECT_EQ(pm->ub[0], 1.0);
    }
  }
}

TEST_F(Probe0, ASpentBudgetStopsAfterTheFirstCandidate) {
  // Three blocks x_i + y_i >= 1.5, each fixing its binary at 1.
  std::vector<double> a(3 * 6, 0.0);
  for (int i = 0; i < 3; i++) a[i * 6 + 2 * i] = a[i * 6 + 2 * i + 1] = 1;
  struct Case {
    double budget;
    int fixed;
  } cases[] = {{-1.0, 1}, {0.0, 3}, {1e12, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.budget);
    TVKmodel *h = load(3, 6, a, ">>>", {1.5, 1.5, 1.5}, {}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, "BCBCBC");
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    WorkTimer timer;
    worktimerinit(&timer, 0);
    worktimersetbudget(&timer, c.budget);
    worktimerstart(&timer, &counter);
    ASSERT_EQ(prepprobe0(pm, E(h), &timer, 1), 0);
    int fixed = 0;
    for (int j = 0; j < 6; j += 2) fixed += pm->colcnt[j] == -2 && pm->lb[j] == 1.0;
    EXPECT_EQ(fixed, c.fixed);
  }
}

// ---- Random small integer programs -----------------------------------------------------

// Binaries and a few small general integers in rows built to give the
// probing something to find: knapsacks, variable upper bounds, columns
// tied to a binary, choice equalities, covers and mixed rows.
struct RandomProgram {
  int n, m = 0;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs, obj, lb, ub;
  std::string sense, vtype;
};

RandomProgram randomprogram(unsigned seed) {
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  RandomProgram p;
  p.n = pick(6, 8);
  for (int j = 0; j < p.n; j++) {
    bool general = j >= p.n - 2;
    p.vtype.push_back(general ? 'I' : 'B');
    p.lb.push_back(general ? pick(-1, 0) : 0);
    p.ub.push_back(general ? p.lb[j] + pick(1, 3) : 1);
    p.obj.push_back(pick(-5, 5));
  }
  int nb = p.n - 2, y = p.n - 2 + pick(0, 1);
  auto row = [&](std::vector<double> r, char s, double b) {
    p.rows.push_back(std::move(r));
    p.sense.push_back(s);
    p.rhs.push_back(b);
    p.m++;
  };
  int nrows = pick(3, 5);
  for (int i = 0; i < nrows; i++) {
    std::vector<double> r(p.n, 0.0);
    int kind = pick(0, 5), x = pick(0, nb - 1), x2 = (x + 1 + pick(0, nb - 2)) % nb;
    switch (kind) {
      case 0: {  // knapsack with a large coefficient
        double sum = 0;
        for (int j = 0; j < nb; j++)
          if (pick(0, 2)) sum += r[j] = pick(1, 6);
        row(r, '<', std::floor(sum / 2) + pick(0, 2));
        break;
      }
      case 1:  // y <= u x, u possibly above y's bound
        r[y] = 1, r[x] = -(p.ub[y] + pick(0, 2));
        row(r, '<', 0);
        break;
      case 2: {  // y near l for one value of x and near u for the other
        double l = p.lb[y], u = p.ub[y], e0 = pick(0, 2) == 2, e1 = pick(0, 2) == 2;
        bool rising = pick(0, 1);  // y low at x = 0
        r[y] = 1, r[x] = rising ? -(u - l - e0) : u - l - e1;
        row(r, '<', rising ? l + e0 : u);
        r[x] = rising ? -(u - l - e1) : u - l - e0;
        row(r, '>', rising ? l : u - e0);
        break;
      }
      case 3:  // choice of one
        r[x] = r[x2] = 1;
        if (pick(0, 1)) r[(x2 + 1) % nb] = 1;
        row(r, '=', 1);
        break;
      case 4:  // cover
        r[x] = r[x2] = 1, r[y] = pick(-1, 1);
        row(r, '>', 1);
        break;
      default:  // mixed
        for (int j = 0; j < p.n; j++)
          if (pick(0, 2) == 0) r[j] = pick(-3, 3);
        row(r, "<>="[pick(0, 2)], pick(-2, 3));
    }
  }
  return p;
}

struct Probe0Enumerate : Probe0 {
  TVKmodel *loadprogram(const RandomProgram &p) {
    std::vector<double> a;
    for (const auto &r : p.rows) a.insert(a.end(), r.begin(), r.end());
    return load(p.m, p.n, a, p.sense.c_str(), p.rhs, p.obj, p.lb, p.ub, p.vtype.c_str());
  }
  // Every integer point of the model's box that meets its rows.
  static std::vector<std::vector<double>> feasiblepoints(const tvktest::ModelData &d) {
    std::vector<std::vector<double>> out;
    std::vector<double> x(d.lb);
    for (;;) {
      if (tvktest::violation(d, x) <= 1e-9) out.push_back(x);
      int j = 0;
      while (j < d.n && x[j] >= d.ub[j]) x[j] = d.lb[j], j++;
      if (j == d.n) return out;
      x[j] += 1;
    }
  }
  // Whether the point of the model's columns meets the working model:
  // bounds, fixed values, substitutions and the rows as they now stand.
  static bool holds(const PresolveModel *pm, const std::vector<double> &x) {
    for (int j = 0; j < pm->ncols; j++) {
      if (pm->colcnt[j] >= 0 && (x[j] < pm->lb[j] - 1e-9 || x[j] > pm->ub[j] + 1e-9)) return false;
      if (pm->colcnt[j] == -2 && std::fabs(x[j] - pm->lb[j]) > 1e-9) return false;
      if (pm->colcnt[j] == -3) {
        const RedSubst *s = substof(pm, j);
        double v = s ? s->constant : NAN;
        for (int t = 0; s && t < s->cnt; t++) v += s->vals[t] * x[s->cols[t]];
        if (!(std::fabs(v - x[j]) <= 1e-9)) return false;
      }
    }
    for (int r = 0; r < pm->nrows; r++) {
      if (pm->rowcnt[r] < 0) continue;
      double act = 0;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0) act += z->value * x[z->col];
      if (act > pm->rhs[r] + 1e-9 || (pm->sense[r] == '=' && act < pm->rhs[r] - 1e-9)) return false;
    }
    return true;
  }
  // The presolved model of the probed working model, enumerated.
  tvktest::Enumerated presolvedoptimum(TVKmodel *h, PresolveModel **pm) {
    Model *m = M(h);
    EXPECT_EQ(buildpresolvedmodel(m, *pm, nullptr), 0);
    std::erase(built, *pm);
    freepresolvemodel(E(h), pm);
    if (!m->presolved) {
      tvktest::Enumerated e;
      e.feasible = true;
      e.obj = presolveobjconst(E(h), m->presolverec);
      return e;
    }
    return tvktest::enumerate(tvktest::modeldata(reinterpret_cast<TVKmodel *>(m->presolved)));
  }
};

TEST_F(Probe0Enumerate, FeasiblePointsAndTheOptimumSurvive) {
  // Without a cutoff every feasible point must stay; with a cutoff half a
  // unit above the (integer) optimum, every point within it.
  int fixings = 0, substitutions = 0, coefs = 0, bounds = 0;
  for (bool withcutoff : {false, true})
    for (unsigned seed = 1; seed <= 150; seed++) {
      SCOPED_TRACE(testing::Message() << seed << (withcutoff ? " cutoff" : ""));
      RandomProgram p = randomprogram(seed);
      TVKmodel *h = loadprogram(p);
      tvktest::ModelData d = tvktest::modeldata(h);
      tvktest::Enumerated orig = tvktest::enumerate(d);
      ASSERT_TRUE(orig.enumerable);
      if (withcutoff && !orig.feasible) continue;
      double cutoff = withcutoff ? orig.obj + 0.5 : INF;
      if (withcutoff) {
        ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "Cutoff", cutoff), 0);
      }
      PresolveModel *pm = mip(h);
      ASSERT_NE(pm, nullptr);
      int tightened = pm->nbndtight, modified = pm->ncoefmod;
      int rc = prepprobe0(pm, E(h), nullptr, 1);
      if (rc == TVK_INFEASIBLE) {
        EXPECT_FALSE(orig.feasible);
        continue;
      }
      ASSERT_EQ(rc, 0);
      for (int j = 0; j < pm->ncols; j++) {
        substitutions += pm->colcnt[j] == -3;
        fixings += pm->colcnt[j] == -2;
      }
      coefs += pm->ncoefmod - modified;
      bounds += pm->nbndtight - tightened;
      for (const std::vector<double> &x : feasiblepoints(d))
        if (tvktest::objectiveat(d, x) <= cutoff) {
          EXPECT_TRUE(holds(pm, x));
        }
      if (HasFailure()) return;
      tvktest::Enumerated after = presolvedoptimum(h, &pm);
      ASSERT_TRUE(after.enumerable);
      EXPECT_EQ(after.feasible, orig.feasible);
      if (orig.feasible && after.feasible) {
        EXPECT_NEAR(after.obj, orig.obj, 1e-9);
      }
      if (HasFailure()) return;
    }
  // The programs exercise every kind of reduction.
  EXPECT_GT(fixings, 0);
  EXPECT_GT(substitutions, 0);
  EXPECT_GT(coefs, 0);
  EXPECT_GT(bounds, 0);
}

TEST_F(Probe0Enumerate, SolvesWithTheDefaultsMatchEnumeration) {
  // The whole solve with presolve as the user gets it: the optimum of the
  // enumeration, and a point that meets the model as given.
  for (unsigned seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    TVKmodel *h = loadprogram(randomprogram(seed));
    tvktest::ModelData d = tvktest::modeldata(h);
    tvktest::Enumerated orig = tvktest::enumerate(d);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    if (!orig.feasible) {
      EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << status;
      continue;
    }
    ASSERT_EQ(status, TVK_OPTIMAL);
    double obj = 0;
    std::vector<double> x(static_cast<size_t>(d.n));
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, d.n, x.data()), 0);
    EXPECT_NEAR(obj, orig.obj, 1e-6);
    EXPECT_LE(tvktest::violation(d, x), 1e-6);
  }
}

}  // namespace
