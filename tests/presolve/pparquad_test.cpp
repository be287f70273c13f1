// Parallel quadratic constraints of the linked working model: the keys and
// comparisons that put constraints into classes, the merge of two whole
// parallel constraints, and the sharing of a common quadratic part through
// a new column or an equation. Every reduction is checked on sample points:
// a point satisfies the constraints after the call just when it satisfied
// them before (with the new columns at the value their definition gives).
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "prepfixture.h"
#include "presolve/preppar.h"
#include "presolve/prepstruct.h"

namespace {

using tvk::PresolveModel;

struct Qc {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

double valueof(const Qc &q, const std::vector<double> &x) {
  double v = 0;
  for (auto [j, a] : q.lin) v += a * x[j];
  for (auto [i, j, a] : q.quad) v += a * x[i] * x[j];
  return v;
}

bool holds(double v, char sense, double rhs, double tol) {
  if (sense == '<') return v <= rhs + tol;
  if (sense == '>') return v >= rhs - tol;
  return std::fabs(v - rhs) <= tol;
}

bool allhold(const std::vector<Qc> &qs, const std::vector<double> &x, double tol) {
  for (const Qc &q : qs)
    if (!holds(valueof(q, x), q.sense, q.rhs, tol)) return false;
  return true;
}

// Quadratic constraint k of the store as it stands.
Qc stored(const PresolveModel *pm, int k) {
  Qc q{{}, {}, pm->qcsense[k], pm->qcrhs[k]};
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) q.lin.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) q.quad.emplace_back(pm->qcqrow[p], pm->qcqcol[p], pm->qcqval[p]);
  return q;
}

bool same(const Qc &a, const Qc &b) {
  return a.lin == b.lin && a.quad == b.quad && a.sense == b.sense && a.rhs == b.rhs;
}

std::vector<Qc> store(const PresolveModel *pm) {
  std::vector<Qc> all;
  for (int k = 0; k < pm->nqc; k++) all.push_back(stored(pm, k));
  return all;
}

// Every point of the grid {-2, -1.5, ..., 2}^n; with solve >= 0 that
// column is then set so that the first equation of the list holds, where
// it has coefficient 1 there and no quadratic term.
std::vector<std::vector<double>> samples(int n, const std::vector<Qc> &qs, int solve) {
  std::vector<std::vector<double>> out;
  std::vector<int> at(n, 0);
  const int steps = n > 4 ? 5 : 9;
  for (;;) {
    std::vector<double> x(n);
    for (int j = 0; j < n; j++) x[j] = -2.0 + 4.0 * at[j] / (steps - 1);
    if (solve >= 0)
      for (const Qc &q : qs)
        if (q.sense == '=') {
          x[solve] = 0.0;
          x[solve] = q.rhs - valueof(q, x);
          break;
        }
    out.push_back(x);
    int j = 0;
    while (j < n && ++at[j] == steps) at[j++] = 0;
    if (j == n) break;
  }
  return out;
}

struct ParQuad : PrepTest {
  tvk::Env *penv = nullptr;

  // A working model (MIP build) over n free columns with one loose row
  // and the given quadratic constraints.
  PresolveModel *model(int n, const std::vector<Qc> &qs) {
    std::vector<double> row(n, 0.0), lb(n, -1e30), ub(n, 1e30);
    row[0] = 1;
    TVKmodel *h = load(1, n, row, "<", {1e6}, {}, lb, ub);
    for (const Qc &q : qs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, a] : q.lin) {
        li.push_back(j);
        lv.push_back(a);
      }
      for (auto [i, j, a] : q.quad) {
        qr.push_back(i);
        qc.push_back(j);
        qv.push_back(a);
      }
      EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    PresolveModel *pm = build(h, 1);
    EXPECT_EQ(pm->nqc, static_cast<int>(qs.size()));
    return pm;
  }
  tvk::ParContext context(PresolveModel *pm, int mode) {
    return {pm, penv, mode, pm->accum, nullptr, nullptr, nullptr, 0, nullptr};
  }
};

// Classes as the engine forms them from the operations of a mode: the
// candidates (constraints with quadratic terms) whose pattern keys agree
// within 1e-13 and normalised keys within 1e-10, split by the comparison.
// The keys of members of one class must agree, whatever their scale.
struct Classes {
  std::vector<int32_t> cand, end;
  std::vector<double> scale;
  tvk::ParClasses view() { return {cand.data(), scale.data(), end.data(), static_cast<int>(end.size())}; }
};

Classes classify(tvk::ParContext *c, const tvk::ParOps *ops) {
  PresolveModel *pm = c->pm;
  std::vector<int32_t> items;
  for (int k = 0; k < pm->nqc; k++)
    if (ops->live(pm, k)) items.push_back(k);
  int n = static_cast<int>(items.size());
  std::vector<double> hash(n), key(n), scale(n);
  ops->hash(c, items.data(), n, hash.data());
  ops->key(c, items.data(), n, key.data(), scale.data());
  std::vector<int> cls(n, -1);
  Classes out;
  for (int t = 0; t < n; t++) {
    if (cls[t] >= 0) continue;
    cls[t] = t;
    out.cand.push_back(items[t]);
    out.scale.push_back(scale[t]);
    for (int u = t + 1; u < n; u++) {
      if (cls[u] >= 0) continue;
      if (ops->compare(c, items[t], items[u], scale[t], scale[u]) != 0) continue;
      EXPECT_NEAR(hash[t], hash[u], 1e-13) << items[t] << " " << items[u];
      EXPECT_NEAR(key[t], key[u], 1e-10) << items[t] << " " << items[u];
      cls[u] = t;
      out.cand.push_back(items[u]);
      out.scale.push_back(scale[u]);
    }
    out.end.push_back(static_cast<int32_t>(out.cand.size()));
  }
  return out;
}

int X = 0, Y = 1, Z = 2, W = 3;

// ---- Keys and comparisons ------------------------------------------------

TEST_F(ParQuad, ComparisonFindsExactlyTheParallelConstraintsAndPartsAtAnyScale) {
  struct Case {
    const char *name;
    Qc a, b;
    bool whole, part;  // parallel as a whole, quadratic parts parallel
  };
  const std::vector<Case> cases = {
      {"scaled copy", {{}, {{X, X, 1}, {Y, Y, 1}}, '<', 4}, {{}, {{X, X, 2}, {Y, Y, 2}}, '<', 6}, true, true},
      {"negative multiple with linear part",
       {{{X, 1}}, {{X, Y, 1}}, '<', 1},
       {{{X, -3}}, {{X, Y, -3}}, '<', 2},
       true,
       true},
      {"terms given in another order",
       {{{Z, 1}, {X, 2}}, {{Y, Y, 1}, {X, X, 3}}, '<', 1},
       {{{X, 4}, {Z, 2}}, {{X, X, 6}, {Y, Y, 2}}, '<', 1},
       true,
       true},
      {"same quadratic part, linear parts apart",
       {{{X, 1}}, {{X, X, 1}, {Y, Y, 1}}, '<', 1},
       {{{X, 1}}, {{X, X, 2}, {Y, Y, 2}}, '<', 1},
       false,
       true},
      {"same quadratic part, linear columns apart",
       {{{X, 1}}, {{X, Y, 1}}, '<', 1},
       {{{Y, 1}}, {{X, Y, 1}}, '<', 1},
       false,
       true},
      {"one quadratic coefficient apart",
       {{}, {{X, X, 1}, {Y, Y, 2}}, '<', 1},
       {{}, {{X, X, 1}, {Y, Y, 3}}, '<', 1},
       false,
       false},
      {"opposite sign of one term",
       {{}, {{X, X, 1}, {Y, Y, 1}}, '<', 1},
       {{}, {{X, X, 1}, {Y, Y, -1}}, '<', 1},
       false,
       false},
      {"another product", {{}, {{X, Y, 1}}, '<', 1}, {{}, {{X, Z, 1}}, '<', 1}, false, false},
      {"fewer terms", {{}, {{X, X, 1}}, '<', 1}, {{}, {{X, X, 1}, {Y, Y, 1}}, '<', 1}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PresolveModel *pm = model(4, {c.a, c.b});
    ASSERT_EQ(tvk::prepparqcbegin(pm, penv), 0);
    tvk::ParContext ctx = context(pm, 4);
    double fa, fb, pa, pb;
    double kfa = tvk::prepparnormqcfull(pm, 0, &fa), kfb = tvk::prepparnormqcfull(pm, 1, &fb);
    double kpa = tvk::prepparnormqc(pm, 0, &pa), kpb = tvk::prepparnormqc(pm, 1, &pb);
    int whole = tvk::prepparcmpqcfull(&ctx, 0, 1, fa, fb), part = tvk::prepparcmpqc(&ctx, 0, 1, pa, pb);
    EXPECT_EQ(whole == 0, c.whole);
    EXPECT_EQ(part == 0, c.part);
    // A total order: the comparison turns round with its arguments.
    EXPECT_EQ(tvk::prepparcmpqcfull(&ctx, 1, 0, fb, fa), -whole);
    EXPECT_EQ(tvk::prepparcmpqc(&ctx, 1, 0, pb, pa), -part);
    if (c.whole) {
      EXPECT_NEAR(tvk::prepparhashqcfull(pm, 0), tvk::prepparhashqcfull(pm, 1), 1e-13);
      EXPECT_NEAR(kfa, kfb, 1e-10);
      // The scales carry the factor between the two.
      double fac = pm->qcqval[pm->qcqbeg[1]] / pm->qcqval[pm->qcqbeg[0]];
      EXPECT_NEAR(fb / fa, fac, 1e-12);
    }
    if (c.part) {
      EXPECT_NEAR(tvk::prepparhashqc(pm, 0), tvk::prepparhashqc(pm, 1), 1e-13);
      EXPECT_NEAR(kpa, kpb, 1e-10);
    }
    tvk::prepparqcend(pm);
  }
}

// The preparation sorts the terms and marks constraints without quadratic
// terms empty; the end gives them their ends back.
TEST_F(ParQuad, PreparationSortsTermsAndMarksLinearConstraintsForTheCall) {
  PresolveModel *pm = model(4, {{{{Z, 1}, {X, 2}}, {{Y, Z, 1}, {X, Y, 3}, {X, X, 1}}, '<', 1},
                                {{{W, 1}, {Y, 1}}, {}, '<', 2},
                                {{{Y, 1}}, {{Y, Y, 1}}, '<', 2}});
  int qe1 = pm->qcqend[1];
  ASSERT_EQ(tvk::prepparqcbegin(pm, penv), 0);
  EXPECT_EQ(pm->qcqend[1], 0);
  EXPECT_NE(pm->qcqend[0], 0);
  std::vector<std::pair<int, int>> pairs;
  for (int p = pm->qcqbeg[0]; p < pm->qcqend[0]; p++) pairs.emplace_back(pm->qcqrow[p], pm->qcqcol[p]);
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
  for (int k : {0, 1}) EXPECT_TRUE(std::is_sorted(pm->qclinind + pm->qclinbeg[k], pm->qclinind + pm->qclinend[k]));
  EXPECT_FALSE(tvk::linkedqcops(4)->live(pm, 1));
  EXPECT_TRUE(tvk::linkedqcops(5)->live(pm, 2));
  tvk::prepparqcend(pm);
  EXPECT_EQ(pm->qcqend[1], qe1);
  EXPECT_EQ(pm->qcqend[1], pm->qcqbeg[1]);
}

// ---- Whole parallel constraints ----------------------------------------------

TEST_F(ParQuad, MergeOfWholeParallelConstraintsKeepsTheFeasibleSet) {
  struct Case {
    const char *name;
    Qc a, b;
    int rc;
    int removed;      // the constraint removed, -1 none
    char firstsense;  // sense of the first afterwards
  };
  auto circle = [](double c, char s, double r) { return Qc{{}, {{X, X, c}, {Y, Y, c}}, s, r}; };
  const std::vector<Case> cases = {
      {"two upper bounds: the looser goes", circle(1, '<', 4), circle(2, '<', 6), 0, 0, '<'},
      {"two upper bounds the other way", circle(1, '<', 2), circle(2, '<', 6), 0, 1, '<'},
      {"two lower bounds: the looser goes", circle(1, '>', 1), circle(2, '>', 4), 0, 0, '<'},
      {"two equal equations", circle(1, '=', 4), circle(2, '=', 8), 0, 1, '='},
      {"two different equations", circle(1, '=', 4), circle(2, '=', 8.5), 3, -1, '='},
      {"an equation inside an upper bound", circle(1, '=', 2), circle(2, '<', 6), 0, 1, '='},
      {"an upper bound and an equation inside it", circle(2, '<', 6), circle(1, '=', 2), 0, 0, '<'},
      {"an equation beyond an upper bound", circle(1, '=', 4), circle(2, '<', 6), 3, -1, '='},
      {"an equation below a lower bound", circle(1, '=', 1), circle(-2, '<', -4), 3, -1, '='},
      {"a band between two sides", circle(1, '>', 2.5), circle(2, '<', 6), 0, -1, '<'},
      {"a band of width zero", circle(1, '>', 3), circle(2, '<', 6), 0, 1, '='},
      {"sides that cross", circle(1, '>', 4), circle(2, '<', 6), 3, -1, '<'},
      // The kept equation misses the larger multiple by 5e-7 per unit of
      // scale, 5e-4 in its own units: both stay.
      {"an equation nearly on a large multiple of an upper bound", circle(1, '=', 4), circle(1000, '<', 3999.9995),
       0, -1, '='},
      {"an equation nearly on a large multiple of itself", circle(1, '=', 4), circle(1000, '=', 3999.9995), 0, -1,
       '='},
      {"a huge multiple is left alone", Qc{{}, {{X, X, 1}}, '<', 1}, Qc{{}, {{X, X, 1e14}}, '<', 1e14}, 0, -1, '<'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Qc> orig = {c.a, c.b};
    PresolveModel *pm = model(2, orig);
    ASSERT_EQ(tvk::prepparqcbegin(pm, penv), 0);
    tvk::ParContext ctx = context(pm, 4);
    double s0, s1;
    tvk::prepparnormqcfull(pm, 0, &s0);
    tvk::prepparnormqcfull(pm, 1, &s1);
    int deleted = pm->nqcdel;
    int rc = tvk::linkedqcops(4)->reduce(&ctx, 0, 1, s0, s1);
    tvk::prepparqcend(pm);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(pm->qcsense[0], c.firstsense);
    if (rc == 3) {
      EXPECT_EQ(pm->nqcdel, deleted);
      EXPECT_EQ(pm->verdict[0], 0);
      EXPECT_EQ(pm->verdict[2], 1);
      for (int k : {0, 1}) EXPECT_EQ(pm->qcqend[k] - pm->qcqbeg[k], static_cast<int>(orig[k].quad.size()));
      continue;
    }
    EXPECT_EQ(pm->nqcdel, deleted + (c.removed >= 0));
    for (int k : {0, 1}) {
      bool gone = pm->qcqend[k] == pm->qcqbeg[k] && pm->qclinend[k] == pm->qclinbeg[k] && pm->qcrhs[k] == 0.0;
      EXPECT_EQ(gone, k == c.removed) << k;
    }
    // The same points hold before and after (the equation made of a thin
    // band at the band's tolerance).
    std::vector<Qc> now = store(pm);
    for (const auto &x : samples(2, orig, -1)) EXPECT_EQ(allhold(orig, x, 1e-9), allhold(now, x, 1e-9)) << x[0] << " " << x[1];
  }
}

// ---- Shared quadratic parts ------------------------------------------------------

// The three inequalities with parts x y, 2 x y and -x y: the second leads a
// group with the first through a new column z, defined by x y - z <= 0;
// the third has no negative partner and stays.
TEST_F(ParQuad, InequalitiesWithProportionalPartsShareOneColumn) {
  std::vector<Qc> orig = {{{{X, 1}}, {{X, Y, 1}}, '<', 2}, {{{Y, 1}}, {{X, Y, 2}}, '<', 3},
                          {{{X, 1}, {Y, 1}}, {{X, Y, -1}}, '<', 1}};
  PresolveModel *pm = model(2, orig);
  ASSERT_EQ(tvk::prepparqcbegin(pm, penv), 0);
  tvk::ParContext ctx = context(pm, 5);
  Classes cl = classify(&ctx, tvk::linkedqcops(5));
  ASSERT_EQ(cl.end.size(), 1u);
  tvk::ParClasses view = cl.view();
  int changed = -1;
  ASSERT_EQ(tvk::prepparquadshare(&ctx, &view, &changed), 0);
  tvk::prepparqcend(pm);
  EXPECT_EQ(changed, 2);
  ASSERT_EQ(pm->ncols, 3);
  ASSERT_EQ(pm->nqc, 4);
  const int z = 2;
  EXPECT_EQ(pm->colflags[z], tvk::PCF_QCLIN);
  EXPECT_LE(pm->lb[z], -1e30);
  EXPECT_GE(pm->ub[z], 1e30);
  EXPECT_EQ(pm->coltype[z], 'C');
  using Lin = std::vector<std::pair<int, double>>;
  using Quad = std::vector<std::tuple<int, int, double>>;
  Qc d = stored(pm, 3);
  EXPECT_EQ(d.lin, (Lin{{z, -1}}));
  EXPECT_EQ(d.quad, (Quad{{X, Y, 1}}));
  EXPECT_EQ(d.sense, '<');
  EXPECT_EQ(d.rhs, 0.0);
  EXPECT_EQ(stored(pm, 0).lin, (Lin{{X, 1}, {z, 1}}));
  EXPECT_EQ(stored(pm, 1).lin, (Lin{{Y, 1}, {z, 2}}));
  EXPECT_TRUE(stored(pm, 0).quad.empty());
  EXPECT_TRUE(stored(pm, 1).quad.empty());
  EXPECT_EQ(stored(pm, 2).quad, (Quad{{X, Y, -1}}));
  EXPECT_EQ(pm->qcorig[3], -1);
}

// Classes of constraints with proportional quadratic parts, rewritten by
// the sharing; the feasible set in the old columns stays: a point holds
// before just when it holds after with each new column at the value of its
// definition, and where that definition is an inequality, also above it
// only when it held before.
TEST_F(ParQuad, SharingKeepsTheFeasibleSet) {
  struct Case {
    const char *name;
    int n;
    std::vector<Qc> qcs;
    int solve;     // column that makes the first equation hold at a sample
    int changed;   // constraints rewritten
    int newcols;   // group columns added
    int linear;    // a constraint left without quadratic terms, -1 none
  };
  const int A = 2, B = 3, C = 4, D = 5, F = 6, G = 7;
  const std::vector<Case> cases = {
      {"an equation with three linear terms is substituted",
       5,
       {{{{A, 1}, {B, 1}, {C, 1}}, {{X, X, 1}, {X, Y, 2}}, '=', 4}, {{{A, 1}}, {{X, X, -2}, {X, Y, -4}}, '<', 1}},
       C,
       1,
       0,
       1},
      {"a substitution that cancels a linear term",
       4,
       {{{{A, 1}, {B, 2}}, {{X, X, 3}}, '=', 1}, {{{B, 4}, {Y, 1}}, {{X, X, 6}}, '>', 0}},
       A,
       1,
       0,
       1},
      {"an equation with six linear terms leads a group",
       8,
       {{{{A, 1}, {B, 1}, {C, 1}, {D, 1}, {F, 1}, {G, 1}}, {{X, Y, 2}}, '=', 1},
        {{{A, 3}}, {{X, Y, -1}}, '<', 0},
        {{{B, 1}}, {{X, Y, 4}}, '<', 2}},
       G,
       3,
       1,
       -1},
      {"positive and negative groups of inequalities",
       3,
       {{{{A, 1}}, {{X, X, 1}, {Y, Y, 1}}, '<', 3},
        {{{A, -1}}, {{X, X, 3}, {Y, Y, 3}}, '<', 9},
        {{{X, 1}}, {{X, X, -1}, {Y, Y, -1}}, '<', -1},
        {{{Y, 2}}, {{X, X, -2}, {Y, Y, -2}}, '<', 0}},
       -1,
       4,
       2,
       -1},
      {"a multiple beyond 10000 is left alone",
       3,
       {{{{A, 1}}, {{X, X, 1}}, '=', 1}, {{{Y, 1}}, {{X, X, 20000}}, '<', 3}},
       A,
       0,
       0,
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PresolveModel *pm = model(c.n, c.qcs);
    const int nq = pm->nqc;
    ASSERT_EQ(tvk::prepparqcbegin(pm, penv), 0);
    tvk::ParContext ctx = context(pm, 5);
    Classes cl = classify(&ctx, tvk::linkedqcops(5));
    ASSERT_EQ(cl.end.size(), 1u);
    tvk::ParClasses view = cl.view();
    int changed = -1;
    ASSERT_EQ(tvk::prepparquadshare(&ctx, &view, &changed), 0);
    tvk::prepparqcend(pm);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(pm->ncols, c.n + c.newcols);
    EXPECT_EQ(pm->nqc, nq + c.newcols);
    if (c.linear >= 0) {
      EXPECT_EQ(pm->qcqend[c.linear], pm->qcqbeg[c.linear]);
    }
    std::vector<Qc> now = store(pm);
    // Each group column's definition: -1 z plus a quadratic part.
    auto extend = [&](std::vector<double> x, double above) {
      x.resize(pm->ncols, 0.0);
      for (int k = nq; k < pm->nqc; k++) {
        int z = now[k].lin[0].first;
        Qc part = now[k];
        part.lin.clear();
        x[z] = valueof(part, x) + (now[k].sense == '<' ? above : 0.0);
      }
      return x;
    };
    for (const auto &x : samples(c.n, c.qcs, c.solve)) {
      bool before = allhold(c.qcs, x, 1e-9);
      EXPECT_EQ(before, allhold(now, extend(x, 0.0), 1e-9));
      if (!before) {
        EXPECT_FALSE(allhold(now, extend(x, 0.75), 1e-9));
      }
    }
  }
}

// A refused allocation at any point of the sharing leaves the store and
// the columns as they were; with enough memory the same call succeeds.
TEST_F(ParQuad, SharingThatRunsOutOfMemoryLeavesTheStoreAsItWas) {
  std::vector<Qc> orig = {{{{X, 1}}, {{X, Y, 1}}, '<', 2}, {{{Y, 1}}, {{X, Y, 2}}, '<', 3}};
  int refusals = 0;
  for (double room = 0;; room += 24) {
    SCOPED_TRACE(room);
    PresolveModel *pm = model(2, orig);
    // No spare room: the new column and constraint must grow the arrays.
    pm->colcap = pm->ncols;
    pm->qccap = pm->nqc;
    ASSERT_EQ(tvk::prepparqcbegin(pm, penv), 0);
    tvk::ParContext ctx = context(pm, 5);
    Classes cl = classify(&ctx, tvk::linkedqcops(5));
    tvk::ParClasses view = cl.view();
    std::vector<Qc> before = store(pm);
    int ncols = pm->ncols, nqc = pm->nqc;
    tvk::flushmemdelta(penv, tvk::getthreaddata(penv));
    double limit = penv->MemLimit;
    penv->MemLimit = (static_cast<double>(penv->master->memused.load()) + room) / 1e9;
    int changed = -1;
    int rc = tvk::prepparquadshare(&ctx, &view, &changed);
    penv->MemLimit = limit;
    if (rc == 0) {
      EXPECT_EQ(changed, 2);
      EXPECT_EQ(pm->nqc, nqc + 1);
      break;
    }
    refusals++;
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(pm->ncols, ncols);
    ASSERT_EQ(pm->nqc, nqc);
    for (int k = 0; k < nqc; k++) EXPECT_TRUE(same(before[k], stored(pm, k))) << k;
    tvk::prepparqcend(pm);
    ASSERT_LT(room, 1e6);
  }
  EXPECT_GT(refusals, 0);
}

// ---- Through the engine ----------------------------------------------------------

// Seven multiples of one inequality (the sweep with a reference), two of
// another with equal multiples and a linear constraint: the tightest of
// each class stays, the rest goes, the linear one keeps its end.
TEST_F(ParQuad, EngineKeepsTheTightestOfEachClassOfWholeMultiples) {
  std::vector<Qc> orig;
  const double factor[] = {1, 3, -2, 0.5, 7, 2, 4}, side[] = {4, 9, -3, 1.75, 30, 9, 15};
  for (int t = 0; t < 7; t++) {
    double f = factor[t];
    orig.push_back({{{X, f}}, {{X, X, f}, {Y, Y, f}}, f > 0 ? '<' : '>', side[t]});
  }
  orig.push_back({{}, {{X, Y, 1}}, '<', 1});
  orig.push_back({{}, {{X, Y, 2}}, '<', 3});
  orig.push_back({{{X, 1}, {Y, 1}}, {}, '<', 3});
  PresolveModel *pm = model(2, orig);
  ASSERT_EQ(tvk::prepparallel(pm, penv, nullptr, 4, 0, 0), 0);
  // Per unit: the sides are 4, 3, 1.5, 3.5, 30/7, 4.5, 3.75.
  std::vector<int> kept;
  for (int k = 0; k < pm->nqc; k++)
    if (pm->qcqend[k] > pm->qcqbeg[k] || pm->qclinend[k] > pm->qclinbeg[k]) kept.push_back(k);
  EXPECT_EQ(kept, (std::vector<int>{2, 7, 9}));
  EXPECT_EQ(pm->nqcdel, 7);
  std::vector<Qc> now = store(pm);
  for (const auto &x : samples(2, orig, -1)) EXPECT_EQ(allhold(orig, x, 1e-9), allhold(now, x, 1e-9));
}

TEST_F(ParQuad, EngineFindsTwoEquationsOfOneShapeWithDifferentSidesInfeasible) {
  PresolveModel *pm = model(2, {{{}, {{X, X, 1}, {Y, Y, 1}}, '=', 4}, {{}, {{X, X, 2}, {Y, Y, 2}}, '=', 8.5}});
  EXPECT_EQ(tvk::prepparallel(pm, penv, nullptr, 4, 0, 0), 3);
  EXPECT_EQ(pm->qcqend[0] - pm->qcqbeg[0], 2);
  EXPECT_EQ(pm->qcqend[1] - pm->qcqbeg[1], 2);
}

// The engine's classes of quadratic parts go to the sharing; whatever the
// quadratic presolve that follows makes of them, the rewrite is in place.
TEST_F(ParQuad, EngineHandsClassesOfQuadraticPartsToTheSharing) {
  std::vector<Qc> orig = {{{{X, 1}}, {{X, Y, 1}}, '<', 2}, {{{Y, 1}}, {{X, Y, 2}}, '<', 3},
                          {{{X, 1}, {Y, 1}}, {{X, Y, -1}}, '<', 1}, {{{X, 1}}, {{X, X, 1}}, '<', 1},
                          {{{Y, 1}}, {}, '<', 5}};
  PresolveModel *pm = model(2, orig);
  tvk::prepparallel(pm, penv, nullptr, 5, 0, 0);
  ASSERT_EQ(pm->ncols, 3);
  // The sweep settles x + x^2 <= 1 into the bounds of x, between the roots
  // (-1 -+ sqrt 5) / 2, and y <= 5 into the upper bound of y, and drops
  // both from the list; the first two constraints, linear in x, y and the
  // shared column, move to the linear rows.
  ASSERT_EQ(pm->nqc, 2);
  EXPECT_NEAR(pm->lb[X], (-1 - std::sqrt(5.0)) / 2, 1e-12);
  EXPECT_NEAR(pm->ub[X], (-1 + std::sqrt(5.0)) / 2, 1e-12);
  EXPECT_EQ(pm->ub[Y], 5);
  const int from[] = {2, -1};
  for (int k = 0; k < 2; k++) EXPECT_EQ(pm->qcorig[k], from[k]) << k;
  std::vector<Qc> now = store(pm);
  EXPECT_TRUE(same(now[0], orig[2]));
  for (int r = 0; r < pm->nrows; r++)
    if (pm->rowcnt[r] >= 0) {
      Qc row{{}, {}, pm->sense[r], pm->rhs[r]};
      for (auto [j, a] : rowof(pm, r)) row.lin.emplace_back(j, a);
      now.push_back(row);
    }
  for (const auto &x : samples(2, orig, -1)) {
    std::vector<double> xz = {x[0], x[1], x[0] * x[1]};
    bool inbox = x[0] >= pm->lb[X] && x[0] <= pm->ub[X] && x[1] <= pm->ub[Y];
    EXPECT_EQ(allhold(orig, x, 1e-9), inbox && allhold(now, xz, 1e-9));
  }
}

}  // namespace
