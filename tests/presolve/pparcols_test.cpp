// Parallel columns in the linked working model of the MIP build: the
// hash, normalisation and comparison, the pair reduction (dual fixing, the
// unbounded verdict, the three merge kinds and the guards that keep a pair
// apart), the aggregation of a class into one new column whose value a
// crushed start carries, and whole solves of models with parallel columns
// against Presolve 0 and enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "mipdata.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/crush.h"
#include "presolve/prepcliqs.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace {

constexpr double INF = 1e30;

struct ParCols : PrepTest {
  tvk::PresolveModel *pm = nullptr;
  tvk::Env *e = nullptr;
  // The linked working model of a MIP build, activities current.
  tvk::PresolveModel *linked(TVKmodel *h) {
    pm = build(h, 1);
    e = E(h);
    if (pm && pm->compressed) {
      EXPECT_EQ(tvk::preplink(pm, e), 0);
    }
    tvk::prepcomputeactivity(pm, e, 0, nullptr);
    return pm;
  }
  double scale(int j) {
    double s = 0;
    tvk::prepparnormcol(pm, j, &s);
    return s;
  }
  int pair(int a, int b, int mode) { return tvk::preppardocols(pm, e, a, b, mode, scale(a), scale(b)); }
  const tvk::RedMergeCols *lastmerge() const {
    if (!pm->loghead || pm->loghead->type != tvk::RED_MERGECOLS) return nullptr;
    return static_cast<const tvk::RedMergeCols *>(pm->loghead->payload);
  }
};

TEST_F(ParCols, HashAndScaleComeFromTheLiveEntries) {
  // Column 0 has -2 in row 0 and 4 in row 2; column 1 has 3 in row 1 only.
  TVKmodel *h = load(3, 2, {-2, 0, 0, 3, 4, 0}, "<<<", {1, 1, 1});
  linked(h);
  double s = 0;
  EXPECT_DOUBLE_EQ(tvk::prepparhashcol(pm, 0), 1.0 + 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(tvk::prepparnormcol(pm, 0, &s), (2.0 + 4.0 / 3.0) / 4.0);
  EXPECT_EQ(s, -4.0);
  EXPECT_DOUBLE_EQ(tvk::prepparhashcol(pm, 1), 0.5);
  EXPECT_DOUBLE_EQ(tvk::prepparnormcol(pm, 1, &s), 0.5);
  EXPECT_EQ(s, 3.0);
}

struct CmpCase {
  const char *what;
  std::vector<double> a, b;  // the two columns over three rows
  double ub;                 // both columns in [0, ub]
  int want;
};

TEST_F(ParCols, ComparisonOrdersByLengthThenByTheHighestDifferingRow) {
  const CmpCase cases[] = {
      {"shorter first", {1, 1, 0}, {1, 1, 1}, 10, -1},
      {"longer second", {1, 1, 1}, {1, 0, 1}, 10, 1},
      {"multiples", {1, 2, 3}, {2, 4, 6}, 10, 0},
      {"opposite multiples", {1, 2, 3}, {-3, -6, -9}, 10, 0},
      {"smaller in row 1", {1, 2, 3}, {1, 1.5, 3}, 10, 1},
      {"larger in row 1", {1, 1.5, 3}, {1, 2, 3}, 10, -1},
      {"row 2 decides over row 0", {2, 0, 1}, {0.5, 0, 1}, 10, -1},
      // 3e-11 apart: within the tolerance of wide ranges, not of tiny ones.
      {"near, wide ranges", {1, 0, 1 + 3e-11}, {1, 0, 1}, 1, 0},
      {"near, tiny ranges", {1, 0, 1 + 3e-11}, {1, 0, 1}, 1e-6, -1},
  };
  for (const CmpCase &c : cases) {
    std::vector<double> a;
    for (int i = 0; i < 3; i++) a.insert(a.end(), {c.a[i], c.b[i]});
    TVKmodel *h = load(3, 2, a, "<<<", {10, 10, 10}, {}, {0, 0}, {c.ub, c.ub});
    linked(h);
    EXPECT_EQ(tvk::prepparcmpcol(pm, 0, 1, scale(0), scale(1)), c.want) << c.what;
    for (int i = 0; i < pm->nrows; i++) EXPECT_EQ(pm->accum[i], 0.0) << c.what;
  }
}

// Rows over x, y and a third column z in [0, 5]: x and y parallel with y
// = k x in every row; each row as (coefficient of x, of z, sense, side).
struct PairCase {
  const char *what;
  double k;                  // y's column over x's
  std::vector<double> rows;  // per row: a_x, a_z, side
  std::string sense;
  double cx, cy, lx, ux, ly, uy;
  std::string type;  // of x, y, z
  int mode, parallel;
  int rc;
  int gone;             // column removed, -1 none
  int fixed;            // column fixed (-1 none) at value v
  double v;
  int kept;             // merged into; its new bounds and type
  double lo, hi;
  char keptype;
  int kind;
};

TEST_F(ParCols, PairReductionsFollowTheDualCasesAndTheMergeKinds) {
  // Rows that imply no bound of x or y: x + y + z >= 1, 2x + 2y - z <= 20.
  const std::vector<double> loose = {1, 1, 1, 2, -1, 20};
  // x + y + z <= 4 implies x <= 4.
  const std::vector<double> tight = {1, 1, 4};
  const PairCase cases[] = {
      {"equal costs merge into the first", 1, loose, "><", 1, 1, 0, 4, 0, 3, "CCC", 1, 1, 0, 1, -1, 0, 0, 0, 7, 'C', 0},
      {"the dearer is fixed at its bound", 1, tight, "<", 1, 2, 0, 4, 0, 3, "CCC", 1, 1, 0, -1, 1, 0, -1, 0, 0, 0, 0},
      {"with no bound to fix at, unbounded", 1, tight, "<", 1, 2, 0, INF, -INF, 3, "CCC", 1, 1, 5, -1, -1, 0, -1, 0, 0, 0, 0},
      {"integers with a step the smaller range covers", 2, {1, 1, 1, 3, -1, 30}, "><", 1, 2, 0, 1, 0, 3, "IIC", 3, 1,
       0, 1, -1, 0, 0, 0, 7, 'I', 1},
      {"integers whose steps leave gaps stay", 3, {1, 1, 1, 3, -1, 30}, "><", 1, 3, 0, 1, 0, 3, "IIC", 3, 1, 0, -1, -1,
       0, -1, 0, 0, 0, 0},
      {"no integer merge in mode 1", 2, {1, 1, 1, 3, -1, 30}, "><", 1, 2, 0, 1, 0, 3, "IIC", 1, 1, 0, -1, -1, 0, -1, 0,
       0, 0, 0},
      // y = -x: equal raw costs make the merged cost wrong; opposite ones fit.
      {"opposite columns with equal costs stay", -1, loose, "><", 1, 1, 0, 3, 0, 3, "IIC", 3, 1, 0, -1, -1, 0, -1, 0, 0,
       0, 0},
      {"opposite columns with opposite costs merge", -1, loose, "><", 1, -1, 0, 3, 0, 3, "IIC", 3, 1, 0, 1, -1, 0, 0, -3,
       3, 'I', 1},
      {"continuous and integer stay by default", 1, loose, "><", 1, 1, 0, 4, 0, 3, "CIC", 1, 1, 0, -1, -1, 0, -1, 0, 0,
       0, 0},
      {"continuous and integer merge with the parameter at 2", 1, loose, "><", 1, 1, 0, 4, 0, 3, "CIC", 1, 2, 0, 1, -1,
       0, 0, 0, 7, 'C', 2},
      // y = -x/2 continuous keeps x: y + (-2) x, not y + 2 x.
      {"a continuous column of the smaller scale keeps the integer one", -0.5, loose, "><", 2, -1, 0, 3, 0, 4, "ICC", 1,
       2, 0, 0, -1, 0, 1, -6, 4, 'C', 2},
      {"costs apart over wide ranges stay", 1, {1, 1, 1, 2, -1, 200}, "><", 1, 1 + 1e-7, 0, 40, 0, 30, "CCC", 1, 1, 0, -1, -1, 0, -1, 0,
       0, 0, 0},
  };
  for (const PairCase &c : cases) {
    int m = static_cast<int>(c.rows.size()) / 3;
    std::vector<double> a, rhs;
    for (int i = 0; i < m; i++) {
      a.insert(a.end(), {c.rows[3 * i], c.k * c.rows[3 * i], c.rows[3 * i + 1]});
      rhs.push_back(c.rows[3 * i + 2]);
    }
    TVKmodel *h = load(m, 3, a, c.sense.c_str(), rhs, {c.cx, c.cy, 0}, {c.lx, c.ly, 0}, {c.ux, c.uy, 5},
                       c.type.c_str());
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PREPARALLEL", c.parallel), 0);
    linked(h);
    ASSERT_EQ(tvk::createprepcliquetable(e, &pm->cliquetable), 0);
    EXPECT_EQ(pair(0, 1, c.mode), c.rc) << c.what;
    if (c.rc == 5) {
      EXPECT_EQ(pm->verdict[0] + pm->verdict[1], 1) << c.what;
      continue;
    }
    for (int j = 0; j < 2; j++) {
      bool gone = j == c.gone || j == c.fixed;
      EXPECT_EQ(pm->colcnt[j] < 0, gone) << c.what << " column " << j;
    }
    if (c.fixed >= 0) {
      EXPECT_EQ(pm->lb[c.fixed], c.v) << c.what;
      EXPECT_EQ(pm->ub[c.fixed], c.v) << c.what;
    }
    if (c.kept < 0) {
      EXPECT_EQ(lastmerge(), nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(pm->lb[c.kept], c.lo) << c.what;
    EXPECT_EQ(pm->ub[c.kept], c.hi) << c.what;
    EXPECT_EQ(pm->coltype[c.kept], c.keptype) << c.what;
    EXPECT_EQ(pm->obj[c.gone], 0.0) << c.what;
    const tvk::RedMergeCols *r = lastmerge();
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->keep, c.kept) << c.what;
    EXPECT_EQ(r->gone, c.gone) << c.what;
    EXPECT_EQ(r->intmode, c.kind) << c.what;
    // The kept x stands for x + k y, a kept y for y + x / k.
    EXPECT_DOUBLE_EQ(r->alpha, c.kept == 0 ? c.k : 1 / c.k) << c.what;
    // Every row of the removed column lost its entry.
    for (int i = 0; i < pm->nrows; i++) {
      int live = 0;
      for (tvk::PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) live += z->col >= 0;
      EXPECT_EQ(live, pm->rowcnt[i]) << c.what;
    }
  }
}

TEST_F(ParCols, ScalesBeyond1e13StayOutOfPairs) {
  for (double big : {1e13, 2e13}) {
    // The equal-cost pair of the first case with entries of size big.
    TVKmodel *h = load(2, 3, {big, big, 1, big, big, -1}, "><", {1, 20}, {1, 1, 0}, {0, 0, 0}, {4, 3, 5});
    linked(h);
    EXPECT_EQ(pair(0, 1, 1), 0);
    EXPECT_EQ(pm->colcnt[1] < 0, big <= 1e13) << big;
  }
}

TEST_F(ParCols, MergingABinaryMarksItInTheCliqueTable) {
  // Two binaries with one cost: merged into one integer column in [0, 2].
  TVKmodel *h = load(2, 3, {1, 1, 1, 2, 2, -1}, "><", {1, 20}, {1, 1, 0}, {0, 0, 0}, {1, 1, 5}, "BBC");
  linked(h);
  ASSERT_EQ(tvk::createprepcliquetable(e, &pm->cliquetable), 0);
  tvk::PresolveCliqueTable *t = pm->cliquetable;
  ASSERT_EQ(tvk::prepcliqueaddpair(e, pm, t, 0, ~2, 1, nullptr, nullptr), 0);
  ASSERT_EQ(tvk::prepcliquemerge(e, pm, t, 0, nullptr, nullptr), 0);
  ASSERT_EQ(t->litstart[1], 1);
  EXPECT_EQ(pair(0, 1, 1), 0);
  EXPECT_EQ(pm->coltype[0], 'I');
  EXPECT_EQ(pm->ub[0], 2.0);
  ASSERT_GT(t->marklen, 0);
  EXPECT_EQ(t->colmark[0], 1);
  ASSERT_EQ(tvk::prepcliquemerge(e, pm, t, 0, nullptr, nullptr), 0);
  EXPECT_EQ(t->litstart, nullptr);
}

// Three parallel integer columns x0, 2 x0, 3 x0 over `len` rows, the
// pattern 1..len, in [0, 1], [0, 2] and [0, 1].
TVKmodel *triple(ParCols &t, int len) {
  std::vector<double> a;
  for (int i = 0; i < len; i++) a.insert(a.end(), {i + 1.0, 2 * (i + 1.0), 3 * (i + 1.0)});
  std::string sense(static_cast<size_t>(len), '<');
  return t.load(len, 3, a, sense.c_str(), std::vector<double>(static_cast<size_t>(len), 100.0), {1, 3, 2},
                {0, 0, 0}, {1, 2, 1}, "III");
}

tvk::ParClasses oneclass(std::vector<int32_t> &cand, std::vector<double> &sc, std::vector<int32_t> &end,
                         ParCols &t) {
  cand = {0, 1, 2};
  sc = {t.scale(0), t.scale(1), t.scale(2)};
  end = {3};
  return {cand.data(), sc.data(), end.data(), 1};
}

TEST_F(ParCols, AClassOfThreeBecomesOneIntegerColumnAndOneEquation) {
  for (int len : {10, 2}) {
    TVKmodel *h = triple(*this, len);
    linked(h);
    std::vector<int32_t> cand, end;
    std::vector<double> sc;
    tvk::ParClasses cl = oneclass(cand, sc, end, *this);
    tvk::ParContext c{pm, e, 3, pm->accum, nullptr, nullptr, nullptr, 0, nullptr};
    ASSERT_EQ(tvk::prepparcolclasses(&c, &cl), 0);
    if (len == 2) {
      // 2 entries x 2 members - 4 saves nothing.
      EXPECT_EQ(pm->ncols, 3);
      EXPECT_EQ(pm->nrows, 2);
      continue;
    }
    ASSERT_EQ(pm->ncols, 4);
    ASSERT_EQ(pm->nrows, len + 1);
    int y = 3, row = len;
    EXPECT_EQ(pm->coltype[y], 'I');
    EXPECT_EQ(pm->lb[y], 0.0);
    EXPECT_EQ(pm->ub[y], 1 + 4 + 3);
    EXPECT_EQ(pm->colcnt[y], len + 1);
    for (int j = 0; j < 3; j++) EXPECT_EQ(pm->colcnt[j], 1);
    EXPECT_EQ(pm->sense[row], '=');
    EXPECT_EQ(pm->rhs[row], 0.0);
    // y stands for x0 + 2 x1 + 3 x2 in every old row and in the new one.
    double want[4] = {1, 2, 3, -1};
    for (tvk::PresolveNz *z = pm->rowhead[row]; z; z = z->nextinrow) {
      if (z->col >= 0) {
        EXPECT_EQ(z->value, want[z->col]);
      }
    }
    for (int i = 0; i < len; i++) {
      EXPECT_EQ(pm->rowcnt[i], 1);
      for (tvk::PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
        if (z->col < 0) continue;
        EXPECT_EQ(z->col, y);
        EXPECT_EQ(z->value, i + 1.0);
      }
    }
    // A point of the original model crushes completely: y gets its value.
    ASSERT_EQ(tvk::buildpresolvedmodel(M(h), pm, nullptr), 0);
    tvk::PresolveRec *rec = M(h)->presolverec;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(tvk::buildpresolvearrays(e, rec), 0);
    std::vector<double> x = {1, 0, 1}, out(static_cast<size_t>(rec->totalcols) + 1, -7.0);
    int incomplete = -1;
    ASSERT_EQ(tvk::crushsol(e, rec, nullptr, nullptr, x.data(), out.data(), &incomplete, 0, nullptr), 0);
    EXPECT_EQ(incomplete, 0);
    int k = rec->colmap[y];
    ASSERT_GE(k, 0);
    EXPECT_EQ(out[static_cast<size_t>(k)], 4.0);
  }
}

// Small integer programs whose columns come in parallel families: copies
// with factors 1, 2, -1, 3 or 1/2 of a base column, costs proportional or
// not. With default settings the optimum is that of Presolve 0 and of
// enumeration, and the solution satisfies the original model.
struct Family {
  int m, n;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
};

Family family(std::mt19937 &g, bool continuous) {
  Family f;
  f.m = 6;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  std::vector<std::vector<double>> cols;
  const double factors[] = {1, 2, -1, 3, 0.5};
  for (int b = 0; b < 3; b++) {
    // The first base column is dense, so that its family of four saves
    // enough entries to be aggregated.
    std::vector<double> c(6);
    for (double &v : c) v = b == 0 ? (pick(0, 1) ? 1 : -1) * pick(1, 3) : pick(-3, 3);
    c[static_cast<size_t>(b)] = pick(1, 3);
    double cost = pick(-4, 4);
    int copies = b == 0 ? 3 : pick(0, 2);
    cols.push_back(c);
    f.obj.push_back(cost);
    f.lb.push_back(0);
    f.ub.push_back(pick(1, 3));
    f.vtype.push_back(continuous && b == 1 ? 'C' : 'I');
    for (int k = 0; k < copies; k++) {
      double fac = factors[pick(0, 4)];
      if (fac == 0.5 && !continuous) fac = 2;
      std::vector<double> d = c;
      for (double &v : d) v *= fac;
      cols.push_back(d);
      f.obj.push_back(pick(0, 1) ? fac * cost : pick(-4, 4));
      f.lb.push_back(0);
      f.ub.push_back(pick(1, 3));
      f.vtype.push_back(continuous && pick(0, 1) ? 'C' : 'I');
    }
  }
  f.n = static_cast<int>(cols.size());
  for (int i = 0; i < f.m; i++) {
    double at = 0;
    for (int j = 0; j < f.n; j++) {
      f.a.push_back(cols[static_cast<size_t>(j)][static_cast<size_t>(i)]);
      at += cols[static_cast<size_t>(j)][static_cast<size_t>(i)] * std::min(1.0, f.ub[static_cast<size_t>(j)]);
    }
    bool le = pick(0, 1);
    f.sense.push_back(le ? '<' : '>');
    f.rhs.push_back(le ? at + pick(0, 3) : at - pick(0, 3));
  }
  return f;
}

TEST_F(ParCols, ModelsWithParallelColumnsKeepTheirOptimum) {
  std::mt19937 g(20261230);
  struct Setting {
    int presolve, parallel;
  };
  for (int round = 0; round < 60; round++) {
    bool continuous = round % 3 == 2;
    Family f = family(g, continuous);
    // Presolve 0 first: the reference. Merges of a continuous and an
    // integer column run only with TORV_PAR_PREPARALLEL at 2.
    std::vector<Setting> settings = {{0, 1}, {-1, 1}};
    if (continuous) settings.push_back({-1, 2});
    double ref = 0;
    int refstatus = -1;
    for (Setting st : settings) {
      std::string at = "round " + std::to_string(round) + " presolve " + std::to_string(st.presolve) +
                       " parallel " + std::to_string(st.parallel);
      TVKmodel *h = load(f.m, f.n, f.a, f.sense.c_str(), f.rhs, f.obj, f.lb, f.ub, f.vtype.c_str());
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", st.presolve), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PREPARALLEL", st.parallel), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", 1), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = -1;
      double best = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      if (status == TVK_OPTIMAL) {
        ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &best), 0);
        std::vector<double> x(static_cast<size_t>(f.n));
        ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, f.n, x.data()), 0);
        tvktest::ModelData d = tvktest::modeldata(h);
        EXPECT_LE(tvktest::violation(d, x), 1e-6) << at;
        EXPECT_NEAR(tvktest::objectiveat(d, x), best, 1e-6) << at;
      }
      if (st.presolve == 0) {
        ref = best;
        refstatus = status;
        if (!continuous) {
          tvktest::Enumerated en = tvktest::enumerate(tvktest::modeldata(h));
          ASSERT_TRUE(en.enumerable);
          EXPECT_EQ(en.feasible, status == TVK_OPTIMAL) << at;
          if (en.feasible) {
            EXPECT_NEAR(best, en.obj, 1e-6) << at;
          }
        }
        continue;
      }
      EXPECT_EQ(status, refstatus) << at;
      EXPECT_NEAR(best, ref, 1e-6) << at;
    }
  }
}

}  // namespace
