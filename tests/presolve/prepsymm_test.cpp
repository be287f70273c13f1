// The symmetry reductions of the presolve: aggregation of interchangeable
// columns and rows (on models made of one block placed twice side by side,
// directly on the working model and through whole presolve runs and
// solves, with the crush of a start), the presolve stop request inside the
// class refinement, and the complementing and splitting of binary columns
// (hand cases and, by enumeration, random models with complemented copies).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "mipdata.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/prepsymm.h"
#include "presolve/redlog.h"
#include "symmetry/refine.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// A block of small integer columns and '<' rows with distinct costs and
// sides, and the model that holds it copies times side by side: column j
// of copy c is c n + j, row i of copy c is c m + i.
struct Block {
  int n = 0, m = 0;
  std::vector<double> a, rhs, obj, ub;  // a row-major m x n
  std::string vtype;
};

Block randomblock(unsigned seed, int n, int m, char type) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(1, 6), cost(1, 40), flip(0, 3);
  Block b{n, m, {}, {}, {}, {}, std::string(static_cast<size_t>(n), type)};
  b.a.assign(static_cast<size_t>(n) * m, 0.0);
  for (int i = 0; i < m; i++) {
    double sum = 0;
    for (int j = 0; j < n; j++) {
      double v = coef(g) * (flip(g) == 0 ? -1.0 : 1.0);
      b.a[static_cast<size_t>(i) * n + j] = v;
      sum += std::max(v, 0.0);
    }
    b.rhs.push_back(std::floor(0.6 * sum) + 0.25 * i);
  }
  for (int j = 0; j < n; j++) {
    b.obj.push_back(-(cost(g) + 0.01 * j));
    b.ub.push_back(type == 'B' ? 1.0 : 3.0);
  }
  return b;
}

struct Copies {
  int n, m;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
};

Copies place(const Block &b, int copies) {
  Copies c{b.n * copies, b.m * copies, {}, {}, {}, {}, {}, "", ""};
  c.a.assign(static_cast<size_t>(c.n) * c.m, 0.0);
  for (int k = 0; k < copies; k++) {
    for (int i = 0; i < b.m; i++) {
      for (int j = 0; j < b.n; j++)
        c.a[static_cast<size_t>(k * b.m + i) * c.n + k * b.n + j] = b.a[static_cast<size_t>(i) * b.n + j];
      c.rhs.push_back(b.rhs[i]);
      c.sense.push_back('<');
    }
    for (int j = 0; j < b.n; j++) {
      c.obj.push_back(b.obj[j]);
      c.lb.push_back(0.0);
      c.ub.push_back(b.ub[j]);
      c.vtype.push_back(b.vtype[j]);
    }
  }
  return c;
}

std::vector<const RedSymmAgg *> symmrecords(const ReductionRec *head) {
  std::vector<const RedSymmAgg *> out;
  for (const ReductionRec *r = head; r; r = r->next)
    if (r->type == RED_SYMMAGG) out.push_back(static_cast<const RedSymmAgg *>(r->payload));
  std::reverse(out.begin(), out.end());
  return out;
}

struct Symm : PrepTest {
  TVKmodel *loadcopies(const Copies &c, bool integer) {
    return load(c.m, c.n, c.a, c.sense.c_str(), c.rhs, c.obj, c.lb, c.ub, integer ? c.vtype.c_str() : nullptr);
  }
};

TEST_F(Symm, TwoCopiesOfABlockCollapseIntoOne) {
  struct Case {
    const char *name;
    char type;  // 'C' continuous (an LP build), else the block's integer type
    int aggregate;
  } cases[] = {{"continuous", 'C', 1}, {"general integer", 'I', 1}, {"binary", 'B', 1}, {"report only", 'I', 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Block b = randomblock(7, 4, 3, c.type);
    bool integer = c.type != 'C';
    TVKmodel *h = loadcopies(place(b, 2), integer);
    PresolveModel *pm = linkedwork(h, integer ? 1 : 0);
    ASSERT_NE(pm, nullptr);
    std::vector<Line> rows0, cols0;
    for (int i = 0; i < pm->nrows; i++) rows0.push_back(linkedrow(pm, i));
    for (int j = 0; j < pm->ncols; j++) cols0.push_back(linkedcol(pm, j));
    std::vector<double> obj0(pm->obj, pm->obj + pm->ncols);
    int outcome = -9;
    ASSERT_EQ(prepsymmaggregate(E(h), pm, 20000, c.aggregate, &outcome, 1.01, 1e100), 0);
    EXPECT_GE(outcome, SYMM_VERIFIED);
    std::vector<const RedSymmAgg *> recs = symmrecords(pm->loghead);
    if (!c.aggregate) {
      EXPECT_TRUE(recs.empty());
      EXPECT_EQ(pm->nrowsdel + pm->ncolsdel, 0);
      for (int i = 0; i < pm->nrows; i++) EXPECT_EQ(linkedrow(pm, i), rows0[i]);
      for (int j = 0; j < pm->ncols; j++) EXPECT_EQ(pm->obj[j], obj0[j]);
      continue;
    }
    // One record per column class {j, j + n}, the representative first.
    ASSERT_EQ(static_cast<int>(recs.size()), b.n);
    for (int j = 0; j < b.n; j++) {
      ASSERT_EQ(recs[j]->cnt, 2);
      EXPECT_EQ(recs[j]->col, j);
      EXPECT_EQ(recs[j]->cols[0], j);
      EXPECT_EQ(recs[j]->cols[1], j + b.n);
    }
    // The first copy stays with doubled costs; the second is gone.
    EXPECT_EQ(pm->nrowsdel, b.m);
    EXPECT_EQ(pm->ncolsdel, b.n);
    for (int i = 0; i < b.m; i++) {
      EXPECT_GE(pm->rowcnt[i], 0);
      EXPECT_EQ(linkedrow(pm, i), rows0[i]);
      EXPECT_LT(pm->rowcnt[b.m + i], 0);
    }
    for (int j = 0; j < b.n; j++) {
      EXPECT_EQ(linkedcol(pm, j), cols0[j]);
      EXPECT_DOUBLE_EQ(pm->obj[j], 2 * b.obj[j]);
      EXPECT_LT(pm->colcnt[b.n + j], 0);
    }
  }
}

TEST_F(Symm, ModelsWithoutInterchangeableBlocksAreLeftAlone) {
  // A flag on every column (here branch priority) takes them all out of
  // the symmetry; a block beside a slightly different copy has none; and
  // two fixed-charge arcs serving one demand (x_a <= 4 y_a, x_b <= 4 y_b,
  // x_a + x_b >= 3, cost y_a + y_b) must not be merged: y_a = y_b would
  // open both arcs and double the optimum.
  for (int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    TVKmodel *h = nullptr;
    if (variant < 2) {
      Block b = randomblock(11, 4, 3, 'I');
      Copies c = place(b, 2);
      if (variant == 1) c.rhs[b.m] += 1;
      h = loadcopies(c, true);
    } else {
      h = load(3, 4, {-4, 0, 1, 0, 0, -4, 0, 1, 0, 0, 1, 1}, "<<>", {0, 0, 3}, {1, 1, 0, 0}, {}, {1, 1, 1e30, 1e30},
               "BBCC");
    }
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    if (variant == 0)
      for (int j = 0; j < pm->ncols; j++) pm->colflags[j] |= PCF_PRIORITY;
    int outcome = -9;
    ASSERT_EQ(prepsymmaggregate(E(h), pm, 20000, 1, &outcome, 1.01, 1e100), 0);
    EXPECT_LT(outcome, SYMM_VERIFIED);
    EXPECT_TRUE(symmrecords(pm->loghead).empty());
    EXPECT_EQ(pm->nrowsdel + pm->ncolsdel, 0);
  }
}

TEST_F(Symm, APresolveStopRequestEndsTheRefinementWithoutSymmetry) {
  // The presolve work limit passed: its stop test sets the step limit to
  // -1, and the refinement ends at its first poll with outcome 0.
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    TVKmodel *h = loadcopies(place(randomblock(3, 4, 3, 'I'), 2), true);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    if (stop) pm->worklimit = -1.0;
    int steplimit = pm->steplimit;
    int outcome = -9;
    ASSERT_EQ(prepsymmaggregate(E(h), pm, 20000, 1, &outcome, 1.01, 1e100), 0);
    EXPECT_EQ(outcome == SYMM_NONE, stop);
    EXPECT_EQ(pm->steplimit, stop ? -1 : steplimit);
    EXPECT_EQ(pm->nrowsdel == 0, stop);
  }
}

// Whole runs on the copies: the presolve driver merges them, a start
// crushes to the class averages, and the optimum is that of the block
// (found by enumeration) times the copies, with presolve or without.
struct SymmRun : Symm {
  WorkCounter counter{};
  void SetUp() override {
    Symm::SetUp();
    workcounterinit(&counter, 0);
  }
};

TEST_F(SymmRun, PresolveMergesTheCopiesAndAStartCrushesToTheClassAverage) {
  Block b = randomblock(5, 4, 3, 'I');
  Copies c = place(b, 2);
  TVKmodel *h = loadcopies(c, true);
  int status = -1;
  ASSERT_EQ(presolvemip(M(h), 1, nullptr, &counter, &status), 0);
  ASSERT_EQ(status, 0);
  Model *m = M(h);
  ASSERT_NE(m->presolved, nullptr);
  PresolveRec *rec = m->presolverec;
  std::vector<const RedSymmAgg *> recs = symmrecords(rec->head);
  tvktest::ModelData d = tvktest::modeldata(reinterpret_cast<TVKmodel *>(m->presolved));
  // The two copies presolve to the size of one copy alone, with one record
  // per column class.
  TVKmodel *alone = loadcopies(place(b, 1), true);
  int status1 = -1;
  ASSERT_EQ(presolvemip(M(alone), 1, nullptr, &counter, &status1), 0);
  ASSERT_EQ(status1, 0);
  ASSERT_NE(M(alone)->presolved, nullptr);
  tvktest::ModelData d1 = tvktest::modeldata(reinterpret_cast<TVKmodel *>(M(alone)->presolved));
  ASSERT_GT(d1.n, 0);
  EXPECT_EQ(d.m, d1.m);
  EXPECT_EQ(d.n, d1.n);
  ASSERT_EQ(static_cast<int>(recs.size()), d.n);
  // Two different feasible points of the block, one in each copy: its
  // optimum and 0.
  tvktest::Enumerated e = tvktest::enumerate(tvktest::modeldata(loadcopies(place(b, 1), true)));
  ASSERT_TRUE(e.feasible);
  std::vector<double> x(c.n, 0.0);
  std::copy(e.x.begin(), e.x.end(), x.begin());
  ASSERT_LE(tvktest::violation(tvktest::modeldata(h), x), 1e-9);
  std::vector<double> y(static_cast<size_t>(d.n) + 1, -7.0);
  int incomplete = -1;
  ASSERT_EQ(crushsol(E(h), rec, nullptr, m->presolved, x.data(), y.data(), &incomplete, -4, nullptr), 0);
  EXPECT_EQ(incomplete, 0);
  for (const RedSymmAgg *r : recs) {
    int k = rec->colmap[r->col];
    ASSERT_GE(k, 0);
    EXPECT_DOUBLE_EQ(y[k], 0.5 * (x[r->cols[0]] + x[r->cols[1]])) << r->col;
  }
}

TEST_F(SymmRun, TheOptimumOfTheCopiesIsTheBlocksTimesTheCopies) {
  struct Case {
    unsigned seed;
    char type;
    int copies;
  } cases[] = {{5, 'I', 2}, {9, 'I', 3}, {13, 'B', 2}, {21, 'I', 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.seed);
    Block b = randomblock(k.seed, 4, 3, k.type);
    TVKmodel *one = loadcopies(place(b, 1), true);
    tvktest::Enumerated e = tvktest::enumerate(tvktest::modeldata(one));
    ASSERT_TRUE(e.feasible);
    Copies c = place(b, k.copies);
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE(presolve);
      TVKmodel *h = loadcopies(c, true);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", presolve), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int st = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
      ASSERT_EQ(st, TVK_OPTIMAL);
      double z = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
      // optimal within the default relative gap, and never below the optimum
      const double opt = k.copies * e.obj;
      EXPECT_GE(z, opt - 1e-6);
      EXPECT_LE(z, opt + 1e-4 * std::fabs(opt) + 1e-6);
      std::vector<double> x(c.n);
      ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, c.n, x.data()), 0);
      EXPECT_LE(tvktest::violation(tvktest::modeldata(h), x), 1e-6);
      EXPECT_NEAR(tvktest::objectiveat(tvktest::modeldata(h), x), z, 1e-6);
    }
  }
}

// ---- Complementing and splitting binaries ---------------------------------

// The live part of a linked working model as model data: its columns
// (removed ones fixed at 0) and its live rows.
tvktest::ModelData workdata(const PresolveModel *pm) {
  tvktest::ModelData d;
  d.n = pm->ncols;
  d.objcon = pm->objconst;
  std::vector<int> rowat(pm->nrows, -1);
  for (int i = 0; i < pm->nrows; i++)
    if (pm->rowcnt[i] >= 0) {
      rowat[i] = d.m++;
      d.rhs.push_back(pm->rhs[i]);
      d.rsense.push_back(pm->sense[i]);
    }
  for (int j = 0; j < d.n; j++) {
    bool gone = pm->colcnt[j] < 0;
    d.obj.push_back(gone ? 0.0 : pm->obj[j]);
    d.lb.push_back(gone ? 0.0 : pm->lb[j]);
    d.ub.push_back(gone ? 0.0 : pm->ub[j]);
    d.vtype.push_back(pm->coltype ? pm->coltype[j] : 'C');
    d.beg.push_back(static_cast<int>(d.ind.size()));
    if (gone) continue;
    for (auto [r, v] : linkedcol(pm, j))
      if (rowat[r] >= 0) {
        d.ind.push_back(rowat[r]);
        d.val.push_back(v);
      }
  }
  d.beg.push_back(static_cast<int>(d.ind.size()));
  return d;
}

std::vector<const RedColXform *> xforms(const ReductionRec *head) {
  std::vector<const RedColXform *> out;
  for (const ReductionRec *r = head; r; r = r->next)
    if (r->type == RED_COLXFORM) out.push_back(static_cast<const RedColXform *>(r->payload));
  return out;
}

TEST_F(Symm, AColumnWithNegatedCostAndCoefficientsIsComplemented) {
  // x0 and x1 in two '<' rows, the second with cost and coefficients
  // negated: x1 becomes 1 - x1' and matches x0. A third column keeps
  // the majority on the uncomplemented side.
  TVKmodel *h = load(2, 3, {2, -2, 1, 3, -3, 1}, "<<", {3, 2}, {3, -3, 1}, {}, {1, 1, 1}, "BBB");
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepsymmtrans(E(h), pm), 0);
  std::vector<const RedColXform *> xf = xforms(pm->loghead);
  ASSERT_EQ(xf.size(), 1u);
  EXPECT_EQ(xf[0]->col, 1);
  EXPECT_EQ(xf[0]->shift, 1.0);
  EXPECT_EQ(xf[0]->scale, -1.0);
  EXPECT_EQ(pm->obj[1], 3.0);
  EXPECT_EQ(pm->objconst, -3.0);
  EXPECT_EQ(linkedcol(pm, 1), linkedcol(pm, 0));
  EXPECT_EQ(pm->rhs[0], 5.0);
  EXPECT_EQ(pm->rhs[1], 5.0);
  EXPECT_EQ(pm->ncols, 3);
}

TEST_F(Symm, SelfComplementaryBinariesAreSplitWithTheirComplements) {
  // x - y <= 0 and y - x <= 0: zero costs and one coefficient of each
  // sign, and each literal hashes like its complement.
  TVKmodel *h = load(2, 2, {1, -1, -1, 1}, "<<", {0, 0}, {0, 0}, {}, {1, 1}, "BB");
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepsymmtrans(E(h), pm), 0);
  ASSERT_EQ(pm->ncols, 4);
  ASSERT_EQ(pm->nrows, 4);
  EXPECT_TRUE(xforms(pm->loghead).empty());
  for (int w = 0; w < 2; w++) {
    int v = 2 + w, r = 2 + w;
    EXPECT_EQ(pm->coltype[v], 'B');
    EXPECT_EQ(pm->ub[v], 1.0);
    EXPECT_EQ(pm->sense[r], '=');
    EXPECT_EQ(pm->rhs[r], 1.0);
    EXPECT_EQ(linkedrow(pm, r), (Line{{w, 1.0}, {v, 1.0}}));
    EXPECT_EQ(pm->maxrel[r], 1.0);
    EXPECT_EQ(pm->minrel[r], -1.0);
  }
  // x keeps row 0, its complement x' = 1 - x takes row 1, and alike for y.
  EXPECT_EQ(linkedrow(pm, 0), (Line{{0, 1.0}, {3, 1.0}}));
  EXPECT_EQ(linkedrow(pm, 1), (Line{{1, 1.0}, {2, 1.0}}));
  EXPECT_EQ(pm->rhs[0], 1.0);
  EXPECT_EQ(pm->rhs[1], 1.0);
  // Each new column is defined as the complement of its column, so that a
  // start of the model crushes onto both.
  std::vector<const RedColDef *> defs;
  for (const ReductionRec *r = pm->loghead; r; r = r->next)
    if (r->type == RED_COLDEF) defs.push_back(static_cast<const RedColDef *>(r->payload));
  ASSERT_EQ(defs.size(), 2u);
  for (const RedColDef *d : defs) {
    ASSERT_EQ(d->cnt, 1);
    EXPECT_EQ(d->col, 2 + d->cols[0]);
    EXPECT_EQ(d->vals[0], -1.0);
    EXPECT_EQ(d->constant, 1.0);
  }
}

TEST_F(Symm, QuadraticModelsAndModelsWithoutCandidatesStayUnchanged) {
  struct Case {
    const char *name;
    std::vector<double> obj;
    bool quadratic;
  } cases[] = {{"quadratic objective", {3, -3}, true}, {"positive costs only", {3, 2}, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(1, 2, {2, -2}, "<", {3}, c.obj, {}, {1, 1}, "BB");
    if (c.quadratic) {
      int q = 0;
      double v = 1.0;
      ASSERT_EQ(TVKaddqpterms(h, 1, &q, &q, &v), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    Line row = linkedrow(pm, 0);
    ASSERT_EQ(prepsymmtrans(E(h), pm), 0);
    EXPECT_EQ(pm->ncols, 2);
    EXPECT_EQ(linkedrow(pm, 0), row);
    EXPECT_EQ(pm->obj[0], c.obj[0]);
    EXPECT_EQ(pm->obj[1], c.obj[1]);
    EXPECT_TRUE(xforms(pm->loghead).empty());
  }
}

// Random binary models in which some columns have a twin in the same rows
// with cost and coefficients negated (interchangeable with the column once
// complemented), and some have zero cost.
struct Twinned {
  int n = 0, m = 3;
  std::vector<double> a, rhs, obj;  // a row-major m x n
  std::string sense, vtype;
};

Twinned twinned(unsigned seed, int base = 4, int rows = 3) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-4, 4), pick(0, 9);
  Twinned p;
  p.m = rows;
  std::vector<std::vector<double>> cols;
  for (int j = 0; j < base; j++) {
    std::vector<double> col(p.m);
    for (double &v : col) v = coef(g);
    double c = pick(g) < 3 ? 0 : coef(g);
    cols.push_back(col);
    p.obj.push_back(c);
    if (pick(g) < 6) {
      for (double &v : col) v = -v;
      cols.push_back(col);
      p.obj.push_back(-c);
    }
  }
  p.n = static_cast<int>(cols.size());
  p.vtype.assign(static_cast<size_t>(p.n), 'B');
  p.a.assign(static_cast<size_t>(p.n) * p.m, 0.0);
  for (int i = 0; i < p.m; i++) {
    for (int j = 0; j < p.n; j++) p.a[static_cast<size_t>(i) * p.n + j] = cols[j][i];
    p.rhs.push_back(pick(g) % 4 - 1);
    p.sense.push_back(pick(g) < 3 ? '=' : '<');
  }
  return p;
}

// A block of pairs of binaries with costs c and -c (every column in every
// row) beside its complement: each column of the copy is 1 - x of the
// block's, cost and coefficients negated and the sides moved.
Twinned mirroredpairs(unsigned seed, int pairs, int rows) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-4, 4), cost(1, 5), pick(0, 9);
  Twinned p;
  int n0 = 2 * pairs;
  p.n = 2 * n0;
  p.m = 2 * rows;
  p.vtype.assign(static_cast<size_t>(p.n), 'B');
  p.a.assign(static_cast<size_t>(p.n) * p.m, 0.0);
  p.obj.assign(p.n, 0.0);
  for (int k = 0; k < pairs; k++) {
    double c = cost(g);
    p.obj[2 * k] = c;
    p.obj[2 * k + 1] = -c;
  }
  for (int j = 0; j < n0; j++) p.obj[n0 + j] = -p.obj[j];
  p.rhs.assign(p.m, 0.0);
  p.sense.assign(static_cast<size_t>(p.m), '<');
  for (int i = 0; i < rows; i++) {
    double side = pick(g) % 5, moved = side;
    for (int j = 0; j < n0; j++) {
      double v = coef(g);
      if (v == 0) v = 2;
      p.a[static_cast<size_t>(i) * p.n + j] = v;
      p.a[static_cast<size_t>(rows + i) * p.n + n0 + j] = -v;
      moved -= v;
    }
    p.rhs[i] = side;
    p.rhs[rows + i] = moved;
    p.sense[i] = p.sense[rows + i] = pick(g) < 2 ? '=' : '<';
  }
  return p;
}

// Zero-cost pairs x, y held by a x - a y <= s and a y - a x <= s (each
// literal hashes like its complement, so both are split), beside binaries
// with costs in one row of their own.
Twinned splitpairs(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(1, 4), cost(-5, 5), pick(0, 9);
  Twinned p;
  int pairs = 2, others = 3;
  p.n = 2 * pairs + others;
  p.m = 2 * pairs + 1;
  p.vtype.assign(static_cast<size_t>(p.n), 'B');
  p.a.assign(static_cast<size_t>(p.n) * p.m, 0.0);
  p.obj.assign(p.n, 0.0);
  for (int k = 0; k < pairs; k++) {
    double a = coef(g), side = pick(g) % 2;
    for (int r = 0; r < 2; r++) {
      int row = 2 * k + r;
      p.a[static_cast<size_t>(row) * p.n + 2 * k] = r ? -a : a;
      p.a[static_cast<size_t>(row) * p.n + 2 * k + 1] = r ? a : -a;
      p.rhs.push_back(side);
      p.sense.push_back('<');
    }
  }
  for (int j = 2 * pairs; j < p.n; j++) {
    p.obj[j] = cost(g);
    p.a[static_cast<size_t>(2 * pairs) * p.n + j] = coef(g);
  }
  p.rhs.push_back(pick(g) % 5);
  p.sense.push_back('<');
  return p;
}

TEST_F(Symm, TheTransformationKeepsTheOptimumAndItsPointsMapBackFeasibly) {
  int changed = 0;
  for (unsigned seed = 1; seed <= 80; seed++) {
    SCOPED_TRACE(seed);
    Twinned p = seed % 3 == 0 ? splitpairs(seed) : seed % 3 == 1 ? twinned(seed) : mirroredpairs(seed, 2, 2);
    TVKmodel *h = load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, {}, std::vector<double>(p.n, 1.0),
                       p.vtype.c_str());
    tvktest::ModelData od = tvktest::modeldata(h);
    tvktest::Enumerated orig = tvktest::enumerate(od);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepsymmtrans(E(h), pm), 0);
    std::vector<const RedColXform *> xf = xforms(pm->loghead);
    changed += !xf.empty() || pm->ncols > p.n;
    tvktest::ModelData td = workdata(pm);
    tvktest::Enumerated after = tvktest::enumerate(td);
    ASSERT_TRUE(after.enumerable);
    ASSERT_EQ(after.feasible, orig.feasible);
    if (!orig.feasible) continue;
    EXPECT_NEAR(after.obj, orig.obj, 1e-9);
    // Back to the model: complemented columns flip, added ones go.
    std::vector<double> x(after.x.begin(), after.x.begin() + p.n);
    for (const RedColXform *r : xf) x[r->col] = r->scale * x[r->col] + r->shift;
    EXPECT_LE(tvktest::violation(od, x), 1e-9);
    EXPECT_NEAR(tvktest::objectiveat(od, x), orig.obj, 1e-9);
    // Every point of the model has its image in the transformed one.
    std::vector<double> y(td.n, 0.0);
    for (int j = 0; j < p.n; j++) y[j] = orig.x[j];
    for (const RedColXform *r : xf) y[r->col] = (orig.x[r->col] - r->shift) / r->scale;
    for (int v = p.n; v < td.n; v++)
      for (auto [row, val] : linkedcol(pm, v))
        if (row >= p.m) {
          for (auto [w, a] : linkedrow(pm, row))
            if (w != v) y[v] = 1.0 - y[w];
        }
    EXPECT_LE(tvktest::violation(td, y), 1e-9);
    EXPECT_NEAR(tvktest::objectiveat(td, y), orig.obj, 1e-9);
    if (HasFailure()) return;
  }
  EXPECT_GT(changed, 40);
}

TEST_F(Symm, ComplementedCopiesSolveToTheSameOptimumWithTheTransformation) {
  for (unsigned seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(seed);
    Twinned p = seed % 2 ? mirroredpairs(seed, 4, 4) : splitpairs(seed);
    double z[2] = {0, 0};
    int st[2] = {0, 0};
    for (int run = 0; run < 2; run++) {
      TVKmodel *h = load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, {}, std::vector<double>(p.n, 1.0),
                         p.vtype.c_str());
      // The transformation runs on request only; the other run has no presolve.
      if (run == 0) ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_SYMMTRANS", 2), 0);
      else ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      ASSERT_EQ(TVKgetintattr(h, "Status", &st[run]), 0);
      if (st[run] != TVK_OPTIMAL) continue;
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z[run]), 0);
      std::vector<double> x(p.n);
      ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, p.n, x.data()), 0);
      EXPECT_LE(tvktest::violation(tvktest::modeldata(h), x), 1e-6);
    }
    EXPECT_EQ(st[0], st[1]);
    EXPECT_NEAR(z[0], z[1], 1e-6);
  }
}

}  // namespace
