// GUB probing on the MIP working model: small models worked out by hand
// (nothing to probe, a contradiction, lifting by a block of literals or by
// one literal, lifting without new nonzeros, probing with GUB rows off),
// and on random small integer programs, that every feasible point keeps
// meeting the probed working model and its conflict pairs, that the optimum
// does not move, and that whole solves agree with enumeration.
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
#include "presolve/probebuild.h"
#include "presolve/probectx.h"
#include "presolve/redlog.h"
#include "runtime/vtime.h"

namespace {

using namespace tvk;

struct GubProbe : PrepTest {
  WorkCounter counter{};
  // The MIP working model with its activities and a clique table.
  PresolveModel *mip(TVKmodel *h) {
    workcounterinit(&counter, 0);
    PresolveModel *pm = build(h, 1, &counter);
    if (!pm) return nullptr;
    prepcomputeactivity(pm, E(h), 0, nullptr);
    if (!pm->cliquetable) {
      EXPECT_EQ(createprepcliquetable(E(h), &pm->cliquetable), 0);
    }
    return pm;
  }
  // The calls the presolve driver makes: the light one and the full one.
  static int probe(TVKmodel *h, PresolveModel *pm, int full, int liftgrow, int level = 2) {
    return full ? prepgubprobe(M(h), nullptr, pm, E(h), nullptr, level, 1, 1, liftgrow, 1)
                : prepgubprobe(M(h), nullptr, pm, E(h), nullptr, level, 0, 0, 0, 0);
  }
  static const RedSubst *substof(const PresolveModel *pm, int k) {
    for (const ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == RED_SUBST && static_cast<const RedSubst *>(r->payload)->col == k)
        return static_cast<const RedSubst *>(r->payload);
    return nullptr;
  }
  // The coefficient of column j in row r, 0 when absent.
  static double coef(const PresolveModel *pm, int r, int j) {
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col == j) return z->value;
    return 0.0;
  }
};

// ---- Models worked out by hand ---------------------------------------------------------

// Columns x1, x2, y1, y2, w1 .. w4 (binaries). Row 2 (2 y1 + 2 y2 <= 3)
// keeps a slack of 1 whenever x1 or x2 is 1 (x1 forces y1 to 0, x2 forces
// y2); two followers each make the 0 branches of x1 and x2 change columns,
// so that the two literals together outscore every single one.
constexpr int LIFTROW = 2;
std::vector<double> liftrows(bool withpair) {
  std::vector<double> a = {
      1, 0, 1, 0, 0, 0, 0, 0,  // x1 + y1 <= 1
      0, 1, 0, 1, 0, 0, 0, 0,  // x2 + y2 <= 1
      0, 0, 2, 2, 0, 0, 0, 0,  // 2 y1 + 2 y2 <= 3
      1, 0, 0, 0, 1, 0, 0, 0,  // x1 + w1 >= 1
      1, 0, 0, 0, 0, 0, 1, 0,  // x1 + w3 >= 1
      0, 1, 0, 0, 0, 1, 0, 0,  // x2 + w2 >= 1
      0, 1, 0, 0, 0, 0, 0, 1,  // x2 + w4 >= 1
  };
  if (withpair) a.insert(a.end(), {1, 1, 0, 0, 0, 0, 0, 0});  // x1 + x2 <= 1
  return a;
}

struct HandCase {
  const char *name;
  int m, n;
  std::vector<double> a;
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  std::string vtype;
  int full, liftgrow, gubparam;
  int expectrc;
  std::function<void(const PresolveModel *)> expect;
};

TEST_F(GubProbe, HandModelsGiveTheirReductions) {
  std::vector<HandCase> cases = {
      {"general integers only: nothing to probe, nothing changes",
       2, 3, {1, 2, 1, 3, -1, 1}, "<<", {4, 5}, {-1, -1, -1}, {0, 0, 0}, {3, 3, 3}, "III", 1, 1, -1, 0,
       [](const PresolveModel *pm) {
         EXPECT_EQ(pm->nbndtight, 0);
         EXPECT_EQ(pm->ncoefmod, 0);
         EXPECT_EQ(pm->nmadeeq, 0);
         for (int j = 0; j < 3; j++) EXPECT_GE(pm->colcnt[j], 0);
       }},
      {"x = 1 forces y to 0 and to 1, x = 0 forces z below 0: infeasible",
       3, 3, {1, 1, 0, 1, -1, 0, -1, 0, 1}, "<<<", {1, 0, -1}, {}, {0, 0, 0}, {1, 1, 1}, "BBB", 0, 0, -1, 3,
       [](const PresolveModel *pm) {
         EXPECT_GE(pm->verdict[0], 0);
         EXPECT_LT(pm->verdict[0], 3);
       }},
      {"x = 1 contradicts itself: x fixed at 0 even with GUB rows off",
       3, 3, {1, 1, 0, 1, -1, 0, 0, 1, 1}, "<<<", {1, 0, 1}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", 0, 0, 0, 0,
       [](const PresolveModel *pm) {
         EXPECT_TRUE(pm->colcnt[0] == -2 || pm->ub[0] == 0.0) << pm->colcnt[0] << " " << pm->ub[0];
         if (pm->colcnt[0] == -2) {
           EXPECT_EQ(pm->lb[0], 0.0);
         }
       }},
      {"x1 and x2 in one block: the block lifts both into the row",
       8, 8, liftrows(true), "<<<>>>><", {1, 1, 3, 1, 1, 1, 1, 1}, {}, {}, std::vector<double>(8, 1.0), "BBBBBBBB", 1, 1, -1,
       0,
       [](const PresolveModel *pm) {
         EXPECT_GT(coef(pm, LIFTROW, 0), 0.0);
         EXPECT_GT(coef(pm, LIFTROW, 1), 0.0);
       }},
      {"x1 and x2 in no common block: never both lifted into the row",
       7, 8, liftrows(false), "<<<>>>>", {1, 1, 3, 1, 1, 1, 1}, {}, {}, std::vector<double>(8, 1.0), "BBBBBBBB", 1, 1, -1, 0,
       [](const PresolveModel *pm) {
         EXPECT_FALSE(coef(pm, LIFTROW, 0) != 0.0 && coef(pm, LIFTROW, 1) != 0.0);
         EXPECT_GT(pm->ncoefmod, 0);
       }},
      {"without new nonzeros the row keeps its columns",
       8, 8, liftrows(true), "<<<>>>><", {1, 1, 3, 1, 1, 1, 1, 1}, {}, {}, std::vector<double>(8, 1.0), "BBBBBBBB", 1, 0, -1,
       0,
       [](const PresolveModel *pm) {
         EXPECT_EQ(coef(pm, LIFTROW, 0), 0.0);
         EXPECT_EQ(coef(pm, LIFTROW, 1), 0.0);
         for (int j : {4, 5, 6, 7}) EXPECT_EQ(coef(pm, LIFTROW, j), 0.0);
       }},
  };
  for (const HandCase &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(c.m, c.n, c.a, c.sense.c_str(), c.rhs, c.obj, c.lb, c.ub, c.vtype.c_str());
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PREGUBPROBE", c.gubparam), 0);
    PresolveModel *pm = mip(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(probe(h, pm, c.full, c.liftgrow, c.full ? 3 : 2), c.expectrc);
    c.expect(pm);
  }
}

TEST_F(GubProbe, EveryGubRowOfTheBuildKnowsItsEndColumns) {
  // Three packing rows give blocks {a_k, b_k} that three other rows hold
  // beside columns of their own, so the build takes these rows in over GUB
  // rows; each GUB row's pair of end columns must be the one its own bounds
  // give (the build once wrote them past the row's pair, out of the array
  // for the later rows).
  std::vector<double> a(6 * 15, 0.0);
  for (int k = 0; k < 3; k++) {
    int c0 = 5 * k;
    a[k * 15 + c0] = a[k * 15 + c0 + 1] = 1;
    a[(3 + k) * 15 + c0] = a[(3 + k) * 15 + c0 + 1] = -1;
    for (int t = 2; t < 5; t++) a[(3 + k) * 15 + c0 + t] = 1;
  }
  TVKmodel *h = load(6, 15, a, "<<<<<<", {1, 1, 1, 1, 1, 1}, std::vector<double>(15, -1.0), {},
                     std::vector<double>(15, 1.0), std::string(15, 'B').c_str());
  PresolveModel *pm = mip(h);
  ASSERT_NE(pm, nullptr);
  ProbeBuild b{};
  ASSERT_EQ(buildprobecontext(E(h), M(h), pm, 3, 1, 0, 0, &b), 0);
  const ProbeContext *c = b.ctx;
  ASSERT_NE(c, nullptr);
  int ngub = c->nrowsall - c->nrows;
  ASSERT_GE(ngub, 2);
  std::vector<int> ends(2 * static_cast<size_t>(ngub), -7);
  for (int g = 0; g < ngub; g++) {
    double lo = 0, hi = 0;
    int first = 0, last = 0;
    probegubbounds(c, c->nrows + g, c->lb, c->ub, ends.data(), &lo, &hi, &first, &last, nullptr);
    EXPECT_EQ(c->gubends[2 * g], ends[2 * g]) << g;
    EXPECT_EQ(c->gubends[2 * g + 1], ends[2 * g + 1]) << g;
    EXPECT_GE(ends[2 * g], 0) << g;
  }
  freeprobebuild(E(h), &b);
}

// ---- Random small integer programs -----------------------------------------------------

// Binaries with a general integer or two, in rows that give probing and
// lifting something to find: choices of one, packings, knapsacks, variable
// upper bounds, columns tied to a binary, implications and mixed rows.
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
  p.n = pick(6, 9);
  int ngen = pick(0, 2), nb = p.n - ngen;
  for (int j = 0; j < p.n; j++) {
    bool general = j >= nb;
    p.vtype.push_back(general ? 'I' : 'B');
    p.lb.push_back(general ? pick(-1, 0) : 0);
    p.ub.push_back(general ? p.lb[j] + pick(1, 3) : 1);
    p.obj.push_back(pick(-6, 4));
  }
  auto row = [&](std::vector<double> r, char s, double b) {
    p.rows.push_back(std::move(r));
    p.sense.push_back(s);
    p.rhs.push_back(b);
    p.m++;
  };
  int nrows = pick(3, 6);
  for (int i = 0; i < nrows; i++) {
    std::vector<double> r(p.n, 0.0);
    int x = pick(0, nb - 1), x2 = (x + 1 + pick(0, nb - 2)) % nb, y = ngen ? nb + pick(0, ngen - 1) : -1;
    switch (pick(0, 6)) {
      case 0:  // a choice of one, or a packing
        for (int j = 0; j < nb; j++)
          if (j == x || j == x2 || pick(0, 3) == 0) r[j] = 1;
        row(r, pick(0, 1) ? '=' : '<', 1);
        break;
      case 1: {  // knapsack
        double sum = 0;
        for (int j = 0; j < nb; j++)
          if (pick(0, 2)) sum += r[j] = pick(1, 6);
        row(r, '<', std::floor(sum / 2) + pick(0, 2));
        break;
      }
      case 2:  // implication or conflict
        r[x] = 1, r[x2] = pick(0, 1) ? -1 : 1;
        row(r, '<', r[x2] > 0 ? 1 : 0);
        break;
      case 3:  // variable upper bound
        if (y < 0) {
          r[x] = r[x2] = 2, r[(x2 + 1) % nb] = 2;
          row(r, '<', 3);
          break;
        }
        r[y] = 1, r[x] = -(p.ub[y] + pick(0, 1));
        row(r, '<', p.lb[y] > 0 ? p.lb[y] : 0);
        break;
      case 4:  // a column that follows a binary
        if (y < 0) {
          r[x] = 1, r[x2] = 1;
          row(r, '>', 1);
          break;
        }
        r[y] = 1, r[x] = -(p.ub[y] - p.lb[y]);
        row(r, '=', p.lb[y]);
        break;
      case 5:  // cover with a complement
        r[x] = r[x2] = 1, r[(x2 + 1) % nb] = -1;
        row(r, '>', 0);
        break;
      default:  // mixed
        for (int j = 0; j < p.n; j++)
          if (pick(0, 2) == 0) r[j] = pick(-3, 3);
        row(r, "<>="[pick(0, 2)], pick(-2, 3));
    }
  }
  return p;
}

struct GubProbeEnumerate : GubProbe {
  TVKmodel *loadprogram(const RandomProgram &p) {
    std::vector<double> a;
    for (const auto &r : p.rows) a.insert(a.end(), r.begin(), r.end());
    return load(p.m, p.n, a, p.sense.c_str(), p.rhs, p.obj, p.lb, p.ub, p.vtype.c_str());
  }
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
  // Whether the point meets the working model: bounds, fixed values,
  // substitutions, the rows as they now stand and the conflict pairs.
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
    auto truelit = [&](int32_t l) { return l >= 0 ? x[l] > 0.5 : x[~l] < 0.5; };
    const PresolveCliqueTable *t = pm->cliquetable;
    for (int32_t l = 0; l < 2 * t->ncolsbuilt; l++) {
      int32_t a = l % 2 == 0 ? l / 2 : ~(l / 2);
      if (!truelit(a)) continue;
      for (int64_t p = t->litstart[l]; p < t->litstart[l + 1]; p++)
        if (truelit(t->litadj[p])) return false;
    }
    for (int64_t p = 0; p < t->npending; p++)
      if (truelit(t->pendfirst[p]) && truelit(t->pendsecond[p])) return false;
    return true;
  }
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

TEST_F(GubProbeEnumerate, FeasiblePointsAndTheOptimumSurvive) {
  // Both calls of the driver, the full one with and without new nonzeros
  // and at the levels that switch the GUB rows on.
  struct Variant {
    int full, liftgrow, level;
  };
  const Variant variants[] = {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}};
  int substitutions = 0, fixings = 0, bounds = 0, coefs = 0, eqs = 0, pairs = 0;
  for (const Variant &v : variants)
    for (unsigned seed = 1; seed <= 120; seed++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " full " << v.full << " grow " << v.liftgrow
                                      << " level " << v.level);
      RandomProgram p = randomprogram(seed);
      TVKmodel *h = loadprogram(p);
      tvktest::ModelData d = tvktest::modeldata(h);
      tvktest::Enumerated orig = tvktest::enumerate(d);
      ASSERT_TRUE(orig.enumerable);
      PresolveModel *pm = mip(h);
      ASSERT_NE(pm, nullptr);
      int64_t nnz0 = 0;
      for (int r = 0; r < pm->nrows; r++) nnz0 += std::max(pm->rowcnt[r], 0);
      int tightened = pm->nbndtight, modified = pm->ncoefmod, madeeq = pm->nmadeeq;
      int rc = probe(h, pm, v.full, v.liftgrow, v.level);
      if (rc == TVK_INFEASIBLE) {
        EXPECT_FALSE(orig.feasible);
        continue;
      }
      ASSERT_EQ(rc, 0);
      int64_t nnz1 = 0;
      for (int r = 0; r < pm->nrows; r++) nnz1 += std::max(pm->rowcnt[r], 0);
      for (int j = 0; j < pm->ncols; j++) {
        substitutions += pm->colcnt[j] == -3;
        fixings += pm->colcnt[j] == -2;
      }
      if (!v.liftgrow && substitutions == 0) {
        EXPECT_LE(nnz1, nnz0);
      }
      coefs += pm->ncoefmod - modified;
      bounds += pm->nbndtight - tightened;
      eqs += pm->nmadeeq - madeeq;
      pairs += pm->cliquetable->litstart ? int(pm->cliquetable->litstart[2 * pm->cliquetable->ncolsbuilt]) : 0;
      for (const std::vector<double> &x : feasiblepoints(d)) EXPECT_TRUE(holds(pm, x));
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
  EXPECT_GT(substitutions, 0);
  EXPECT_GT(fixings, 0);
  EXPECT_GT(bounds, 0);
  EXPECT_GT(coefs, 0);
  EXPECT_GT(eqs, 0);
  EXPECT_GT(pairs, 0);
}

TEST_F(GubProbeEnumerate, SolvesWithTheDefaultsMatchPresolveOffAndEnumeration) {
  for (unsigned seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    RandomProgram p = randomprogram(seed);
    tvktest::Enumerated orig;
    for (int presolve : {-1, 0}) {
      TVKmodel *h = loadprogram(p);
      tvktest::ModelData d = tvktest::modeldata(h);
      if (presolve == -1) orig = tvktest::enumerate(d);
      if (presolve == 0) {
        ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
      }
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
}

}  // namespace
